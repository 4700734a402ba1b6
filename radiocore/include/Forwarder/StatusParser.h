#pragma once
// The members of a PUSH_DATA body that are not received packets: the gateway
// "stat" object, the "spectral_scan" result and the refused "command".
#include <rapidjson/fwd.h>

#include <cstdint>

namespace JSON {
namespace Receive {

// Reads a status report into the gateway's statistics, channel count and
// averaged position. Throws MessageRejectException for a report that lacks a
// member of its list or carries one of the wrong type.
void parseStat(const rapidjson::Value& stat, uint64_t gatewayEui);
// Marks the current spectral-scan range done when the result matches it and
// posts the result to the cloud service; any other result is logged.
void parseSpectralScan(const rapidjson::Value& result, uint64_t gatewayEui);
// Commands are not part of this protocol: always throws.
[[noreturn]] void rejectCommand(const rapidjson::Value& command);

}  // namespace Receive
}  // namespace JSON
