/*
 * Relays datagrams while this server is not the active primary. A datagram from the primary's
 * address goes to wherever the local forwarder last sent from on that port. Any other datagram is
 * taken as the forwarder's: its sender is recorded, it is sent to the primary on this server's own
 * port number, and one answer is awaited and passed back. Each port keeps its own relay state,
 * chosen by relayOf. A failed send in either direction is logged and puts the redundancy role into
 * failover.
 */
#include "Process/ForwarderRelay.h"

#include <vector>

#include "Process/ConfigJson.h"
#include "Process/ReceivePool.h"
#include "Redundancy/Redundancy.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

struct PortRelay {
    const char* portKey;
    uint16_t defaultPort;
    const char* primarySendFailed;
    const char* forwarderSendFailed;
    // A failed send to the primary still waits for its answer upstream.
    bool awaitAnswerAfterFailedSend;
    // Where the local forwarder last sent from on this port; only this
    // port's receive loop touches it.
    sockaddr_in forwarder;
};

PortRelay& relayOf(RelayPort port) {
    // Function-local statics, so the recorded forwarder address persists between datagrams.
    // Upstream still awaits an answer after a failed send; downstream does not.
    static PortRelay upstream{"upstreamPort", 1780, "Secondary|Redundancy upstream send on socket failed",
                              "Secondary|Upstream send to packet forwarder failed", true, sockaddr_in{}};
    static PortRelay downstream{"downstreamPort", 1782, "Secondary|Downstream send on socket failed",
                                "Secondary|Downstream send to packet forwarder failed", false, sockaddr_in{}};
    return port == RelayPort::UPSTREAM ? upstream : downstream;
}

// The primary's address with this server's own port number.
sockaddr_in primaryAddressFor(const PortRelay& relay, const Redundancy& role) {
    const Json::Value& udp = ConfigJson::member(networkServerConfig(), "udp");
    sockaddr_in primary{};
    primary.sin_family = AF_INET;
    primary.sin_port = htons(static_cast<uint16_t>(ConfigJson::unsignedOr(ConfigJson::member(udp, relay.portKey),
                                                                          relay.defaultPort)));
    primary.sin_addr.s_addr = role.primaryAddress();
    return primary;
}

// Hands the primary's answer (if one comes within the receive time-out) to
// the forwarder.
void relayAnswer(UdpSocket& socket, const PortRelay& relay) {
    std::vector<uint8_t> answer(MAX_DATAGRAM_SIZE);
    sockaddr_in answerFrom{};
    // Waits no longer than the socket's receive time-out. Whatever arrives first on this socket is
    // passed on, without its sender being checked.
    const ssize_t length = socket.receive(answerFrom, answer.data(), answer.size());
    if (length > 0) socket.sendTo(relay.forwarder, answer.data(), static_cast<std::size_t>(length));
}

}  // namespace

void relayDatagram(RelayPort port, UdpSocket& socket, const uint8_t* datagram, std::size_t length,
                   const sockaddr_in& from) {
    Redundancy* role = redundancyRole();
    // With no role there is no primary address, so the datagram is dropped.
    if (role == nullptr) return;
    PortRelay& relay = relayOf(port);
    const sockaddr_in primary = primaryAddressFor(relay, *role);

    // Only the address is compared, not the port.
    if (from.sin_addr.s_addr == primary.sin_addr.s_addr) {
        if (!socket.sendTo(relay.forwarder, datagram, length)) {
            NRV_LOG_ERROR("%s", relay.forwarderSendFailed);
            role->enterFailover();
        }
        return;
    }

    // Recorded before sending, so the primary's answers, here or arriving later, go back to this
    // sender.
    relay.forwarder = from;
    if (socket.sendTo(primary, datagram, length)) {
        relayAnswer(socket, relay);
        return;
    }
    NRV_LOG_ERROR("%s", relay.primarySendFailed);
    role->enterFailover();
    if (relay.awaitAnswerAfterFailedSend) relayAnswer(socket, relay);
}
