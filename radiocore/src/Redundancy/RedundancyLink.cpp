/*
 * Carries the pair's datagrams and acknowledgements over one UDP socket, filtering arrivals by
 * their source. receiveOne is the single place that reads the socket. It drops datagrams from
 * other senders, counting them through a throttled report, and drops those of wrong lengths. It
 * also remembers the sender of each datagram it accepts, so that send and sendAck answer there.
 * receive and receiveAck sit on top of it, each discarding the other kind of message until its
 * deadline.
 */
#include "Redundancy/RedundancyLink.h"

#include <arpa/inet.h>

#include "Util/Clock.h"
#include "nrv/Logger.h"

namespace {

const uint64_t STRANGER_REPORT_INTERVAL_MS = 60000;

std::string addressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

// The buffer is one byte larger than the largest accepted message, so that an oversized datagram
// cannot pass for a whole one and is dropped.
RedundancyLink::RedundancyLink()
    : m_buffer(RedundancyProtocol::DATAGRAM_SIZE + 1), m_strangers(STRANGER_REPORT_INTERVAL_MS) {}

bool RedundancyLink::open(in_addr_t localAddress, uint16_t port) {
    in_addr address{};
    address.s_addr = localAddress;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    // A failed bind to the configured address falls back to every address; with no configured
    // address (0) it goes there directly, without a warning.
    if (localAddress != 0 && m_socket.bind(port, false, text)) return true;
    // The configured address may be one the host does not hold (behind
    // address translation); the peer check still applies.
    if (localAddress != 0) NRV_LOG_WARNING("Redundancy socket not bound to %s, using every address", text);
    return m_socket.bind(port, true, "");
}

void RedundancyLink::close() { m_socket.close(); }

// The port is kept in network order so isPeer can compare it with sin_port directly, and 0 stays
// 0, meaning any port. m_peer is reset, so answers go to the configured port until a datagram is
// accepted.
void RedundancyLink::acceptPeer(in_addr_t address, uint16_t peerPort) {
    m_acceptedAddress = address;
    m_acceptedPort = htons(peerPort);
    m_peer = sockaddr_in{};
    m_peer.sin_family = AF_INET;
    m_peer.sin_addr.s_addr = address;
    m_peer.sin_port = htons(peerPort);
}

bool RedundancyLink::send(const RedundancyProtocol::Datagram& datagram) {
    RedundancyProtocol::encode(datagram, m_buffer.data());
    return m_socket.sendTo(m_peer, m_buffer.data(), RedundancyProtocol::DATAGRAM_SIZE);
}

bool RedundancyLink::sendAck(uint64_t number) {
    uint8_t ack[RedundancyProtocol::ACK_SIZE];
    RedundancyProtocol::encodeAck(number, ack);
    return m_socket.sendTo(m_peer, ack, sizeof ack);
}

// The address must always match exactly; the port only when one was configured.
bool RedundancyLink::isPeer(const sockaddr_in& from) const {
    return from.sin_addr.s_addr == m_acceptedAddress && (m_acceptedPort == 0 || from.sin_port == m_acceptedPort);
}

RedundancyLink::Kind RedundancyLink::receiveOne(uint64_t deadlineMs, std::size_t& length) {
    for (;;) {
        sockaddr_in from{};
        const ssize_t received = m_socket.receive(from, m_buffer.data(), m_buffer.size());
        if (received > 0) {
            if (!isPeer(from)) {
                // Arrivals from other senders are counted, and the warning is written only when
                // the throttled counter hands back a non-zero count.
                const uint64_t count = m_strangers.count(monotonicMs());
                if (count > 0) {
                    NRV_LOG_WARNING("Redundancy datagrams from %s dropped, not the configured peer (%llu)",
                                    addressText(from).c_str(), static_cast<unsigned long long>(count));
                }
            } else if (static_cast<std::size_t>(received) == RedundancyProtocol::DATAGRAM_SIZE ||
                       static_cast<std::size_t>(received) == RedundancyProtocol::ACK_SIZE) {
                // Each accepted message moves the answer address to its sender, so a peer whose
                // source port changes is still answered.
                m_peer = from;
                length = static_cast<std::size_t>(received);
                return length == RedundancyProtocol::ACK_SIZE ? Kind::ACK : Kind::DATAGRAM;
            } else {
                NRV_LOG_WARNING("Redundancy datagram of %zd bytes from %s dropped", received,
                                addressText(from).c_str());
            }
        }
        // The deadline is checked after each read, accepted or not, so dropped traffic does not
        // stop the wait from ending.
        if (monotonicMs() >= deadlineMs) return Kind::NOTHING;
    }
}

bool RedundancyLink::receive(RedundancyProtocol::Datagram& datagram, uint64_t timeoutMs) {
    const uint64_t deadline = monotonicMs() + timeoutMs;
    std::size_t length = 0;
    for (;;) {
        const Kind kind = receiveOne(deadline, length);
        if (kind == Kind::NOTHING) return false;
        // An acknowledgement, or a datagram-sized message whose reserved word is non-zero, is
        // dropped and the wait goes on.
        if (kind == Kind::DATAGRAM && RedundancyProtocol::decode(m_buffer.data(), length, datagram)) return true;
    }
}

bool RedundancyLink::receiveAck(uint64_t& number, uint64_t timeoutMs) {
    const uint64_t deadline = monotonicMs() + timeoutMs;
    std::size_t length = 0;
    for (;;) {
        const Kind kind = receiveOne(deadline, length);
        if (kind == Kind::NOTHING) return false;
        // Whole datagrams that arrive while an acknowledgement is awaited are dropped.
        if (kind == Kind::ACK && RedundancyProtocol::decodeAck(m_buffer.data(), length, number)) return true;
    }
}

std::string RedundancyLink::peerText() const { return addressText(m_peer); }
