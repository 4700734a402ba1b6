#pragma once
// The JSON body of a PUSH_DATA datagram: an object with any of "rxpk" (the
// received packets), "stat" (the gateway status), "spectral_scan" (a scan
// result) and "command" (always refused), handled in that order.
#include <netinet/in.h>
#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>

namespace JSON {
namespace Receive {

// Refuses a JSON object. Deliberately not derived from any exception base:
// ReceivePushData catches it by this type and logs it.
struct MessageRejectException {
    std::string detail;  // as a rule the compact JSON text of the object at fault
    std::string reason;
    int code = -1;       // -1: none
};

// The compact JSON text of a value.
std::string compactText(const rapidjson::Value& value);

}  // namespace Receive
}  // namespace JSON

// Handles one PUSH_DATA body. A rejection is logged and ends the handling of
// the datagram; nothing is thrown to the caller for it. Exceptions of the
// MAC layer pass through. `receivedAtMs` (monotonic) is the datagram's
// reception time.
void ReceivePushData(const std::string& text, const sockaddr_in& from, uint64_t gatewayEui, uint64_t receivedAtMs);
