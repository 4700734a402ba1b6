// One UDP datagram from a packet forwarder, handled as the receive loop
// does: header checks, acknowledgement, PUSH_DATA text (rxpk, stat) on to
// the MAC layer, PULL_DATA gateway update, TX_ACK report.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>

#include "Database/Exception.h"
#include "Forwarder/MessageProtocol.h"
#include "Util/Clock.h"
#include "support/RadiocoreWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::RadiocoreWorld::begin();
    const sockaddr_in from = FuzzSupport::forwarderAddress();
    try {
        ParseMessage(MessageProtocol(data, data + size, from, monotonicMs()));
    } catch (const MessageProtocol::SyntaxError&) {
        // A refused datagram: the receive loop logs it and goes on.
    } catch (const Exception&) {
        // The uplink road's own failures end in the receive loop's log too.
    }
    FuzzSupport::RadiocoreWorld::dropEvents();
    return 0;
}
