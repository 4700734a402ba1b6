#pragma once
// The working values of one join request, shared by the steps of its
// handling (JoinRequest.cpp and the Join*.cpp files beside it).
#include <json/json.h>
#include <rapidjson/fwd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Device/DeviceMemoryList.h"
#include "Lora/CypherKey.h"
#include "Lora/EUI.h"
#include "Lora/Frame.h"
#include "Lora/NetworkServerConstants.h"

namespace Lora {
class ReceivedFrame;
}

struct JoinContext {
    JoinContext(Lora::ReceivedFrame& frame, const rapidjson::Value& rxpk);

    // Appends the exchange-log record of this request's outcome.
    void record(const char* outcome) const;
    std::string deviceText() const { return devEui.text(); }

    Lora::ReceivedFrame& frame;
    const rapidjson::Value& rxpk;
    uint64_t startMs = 0;
    uint64_t elapsedMs = 0;
    std::string gatewayText;
    Lora::EUI joinEui;
    Lora::EUI devEui;
    Lora::EUI appEui;
    uint16_t devNonce = 0;
    std::string deviceClass;
    std::string deviceProfileId;
    std::string networkProfileId;
    Lora::CypherKey rootKey = Lora::UnsetKey;
    // The NetID, as its 24-bit number and as three bytes most significant
    // first.
    uint32_t netId = 0;
    uint8_t netIdBytes[3] = {};
    uint32_t devAddr = 0;
    AddressReservation reservation;
    std::shared_ptr<Device> device;
    // The join accept, encrypted once it is queued.
    Lora::Frame joinAccept;
    // What a join server was asked and answered; null for local decisions.
    Json::Value request;
    Json::Value response;
    // The "join_request" event payload, compact JSON.
    std::string eventPayload;
};

namespace JoinSteps {

enum class RootKey { FOUND, STOPPED };
// Finds the root key whose MIC fits (local join server, allow-list,
// zero-touch), or refuses the request, or hands it to the join server.
RootKey findRootKey(JoinContext& join);

// Finds or makes the device and brings its DevNonce and AppEUI up to date.
// False when the join stops here.
bool setUpDevice(JoinContext& join);
// Derives and stores the new session; the caller holds the device's
// transmit lock.
void setUpSession(JoinContext& join);

// The join-accept PHYPayload with its channel list and MIC, not encrypted.
void buildJoinAccept(JoinContext& join);
void encryptJoinAccept(JoinContext& join);
// The DLSettings byte of the join accept.
uint8_t downlinkSettings();
// The RxDelay of the join accept ("lora"."rx1Delay", seconds).
uint32_t receiveDelay();

// The cloud relay request that reports a local join.
std::string cloudReport(const JoinContext& join);

}  // namespace JoinSteps
