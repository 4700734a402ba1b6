#pragma once
// The handling of one received join request: filters, replay checks, the
// root key and its MIC, the device and its new session, the join accept and
// the events and reports of the join. Requests that no local key answers go
// to the remote join server.
#include <json/json.h>
#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>

#include "Lora/EUI.h"

namespace Lora {
class ReceivedFrame;
}

// What the remote join server's side gets of a join request that no local
// key answers. The DevAddr is reserved on the device list while it runs.
struct JoinServerHandOver {
    Lora::ReceivedFrame& frame;
    Json::Value& request;
    Json::Value& response;
    // The "join_request" event payload, compact JSON.
    const std::string& eventPayload;
    uint32_t devAddr;
    Lora::EUI devEui;
    Lora::EUI joinEui;
    uint16_t devNonce;
    uint64_t startMs;  // monotonic, when the request was taken up
    uint64_t& elapsedMs;
};

// Never throws on the paths of a join: every refusal is logged, counted and
// recorded in the join-server exchange log.
void ProcessJoinRequest(Lora::ReceivedFrame& frame, const rapidjson::Value& rxpk);
