// The JSON text of a PUSH_DATA datagram from the gateway the server lists:
// rxpk entries (duplicates, antennas, every field) on to the MAC layer, and
// the stat report.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Database/Exception.h"
#include "Forwarder/PushData.h"
#include "Util/Clock.h"
#include "support/RadiocoreWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::RadiocoreWorld::begin();
    const sockaddr_in from = FuzzSupport::forwarderAddress();
    try {
        ReceivePushData(std::string(reinterpret_cast<const char*>(data), size), from, FuzzSupport::GATEWAY_EUI,
                        monotonicMs());
    } catch (const Exception&) {
        // The uplink road's own failures end in the receive loop's log.
    }
    FuzzSupport::RadiocoreWorld::dropEvents();
    return 0;
}
