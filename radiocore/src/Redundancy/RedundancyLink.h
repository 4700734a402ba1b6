#pragma once
// The UDP link between the two servers of a pair. It answers to one peer
// only: every datagram from another address (or, when a port is given,
// another port) is dropped, so that no other host can steer failovers or
// hand this server a database.
//
// One thread uses a link at a time (its role thread).
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Redundancy/RedundancyDatagram.h"
#include "Util/ThrottledReport.h"
#include "Util/UdpSocket.h"

class RedundancyLink {
public:
    RedundancyLink();
    RedundancyLink(const RedundancyLink&) = delete;
    RedundancyLink& operator=(const RedundancyLink&) = delete;

    // Binds to `localAddress` (network order) and `port` (0: any port). When
    // that address is not this host's, binds to every address instead. False
    // when no socket could be bound.
    bool open(in_addr_t localAddress, uint16_t port);
    void close();
    uint16_t localPort() const { return m_socket.localPort(); }

    // Only datagrams from this address, and from this port unless it is 0,
    // are taken. Answers go to the sender of the last one taken, or to
    // `peerPort` on that address before any arrived.
    void acceptPeer(in_addr_t address, uint16_t peerPort);

    bool send(const RedundancyProtocol::Datagram& datagram);
    bool send(uint32_t type) {
        RedundancyProtocol::Datagram datagram;
        datagram.type = type;
        return send(datagram);
    }
    bool sendAck(uint64_t number);

    // Waits up to `timeoutMs` for a whole datagram from the peer; anything
    // else that arrives meanwhile is dropped.
    bool receive(RedundancyProtocol::Datagram& datagram, uint64_t timeoutMs);
    // Waits up to `timeoutMs` for an acknowledgement from the peer.
    bool receiveAck(uint64_t& number, uint64_t timeoutMs);

    // "a.b.c.d:port" of the peer answers go to.
    std::string peerText() const;

private:
    enum class Kind { NOTHING, DATAGRAM, ACK };
    // One datagram from the peer within the time, or NOTHING; the bytes stay
    // in m_buffer.
    Kind receiveOne(uint64_t deadlineMs, std::size_t& length);
    bool isPeer(const sockaddr_in& from) const;

    UdpSocket m_socket;
    sockaddr_in m_peer{};
    in_addr_t m_acceptedAddress = 0;
    uint16_t m_acceptedPort = 0;  // network order; 0: any
    std::vector<uint8_t> m_buffer;
    ThrottledReport m_strangers;
};
