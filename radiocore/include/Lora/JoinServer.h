#pragma once
// Joins answered by a remote join server: the join request goes out as a
// JSON JoinReq over HTTPS, and a timely "Success" answer brings the session
// keys and the join accept (encrypted and signed by the join server), which
// this server installs, queues and completes like a local join.
#include <json/json.h>

#include <string>
#include <vector>

#include "Lora/CypherKey.h"
#include "Lora/EUI.h"

struct JoinServerHandOver;

// Sends the request and handles the answer on the calling packet thread.
// Never throws: every outcome is logged, counted and, once the join server
// has answered in time, recorded in the join-server exchange log.
void JoinServerRequest(JoinServerHandOver& handOver);

// The X-API-HASH of a request: SHA-256, as lower-case hex, of the gateway
// credential, the request's timestamp and the URL's part from its first
// "/api/" on (nothing when it has none).
std::string joinServerToken(const std::string& credential, const std::string& timestamp, const std::string& url);

// What a "Success" answer gives the new session.
struct JoinServerSession {
    Lora::CypherKey networkKey;
    Lora::CypherKey applicationKey;
    // The complete join-accept PHYPayload, 17 or 33 bytes.
    std::vector<uint8_t> joinAccept;
};

// "Result"."ResultCode" and "Result"."Description" (empty when absent);
// false when the answer carries no result code text.
bool readJoinServerResult(const Json::Value& answer, std::string& code, std::string& description);
// The keys ("NwkSKey"/"AppSKey"."AESKey", 32 hex digits each) and the join
// accept ("PHYPayload", hex of 17 or 33 bytes). False, with the reason, when
// any of them is missing or malformed: such an answer makes no session.
bool readJoinServerSession(const Json::Value& answer, JoinServerSession& session, std::string& reason);
// The answer with its session keys replaced by key fingerprints, for logs
// and the exchange record.
Json::Value redactedJoinServerAnswer(const Json::Value& answer);

// The device information of the answer's "EndDevice": "serial_number",
// "product_id", "name", "hardware_version" and "firmware_version" from
// "SerialNumber", "ProductID", "Name", "HardwareVersion" and
// "FirmwareVersion" (texts without double quotes, else empty), and
// "class_type" "A" unless the information has one.
void convertEndDeviceInfo(const Json::Value& endDevice, Json::Value& deviceInfo);
