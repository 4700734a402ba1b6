/*
 * Opens a UDP socket on the loopback address with port 0, so the kernel picks a free port, which
 * getsockname reads back for port(). receive() waits up to a timeout for one datagram; received()
 * drains whatever is already queued without blocking. Bind failures show up as failed test
 * expectations, not exceptions.
 */
#include "RelayStandIn.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace NRV {
namespace Testing {

RelayStandIn::RelayStandIn() {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(0, ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(0, ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length));
    m_port = ntohs(address.sin_port);
}

RelayStandIn::~RelayStandIn() { ::close(m_socket); }

std::string RelayStandIn::receive(int waitSeconds) {
    // The timeout stays set on the socket after this call; received() is unaffected because
    // MSG_DONTWAIT makes each of its reads return at once.
    timeval timeout{waitSeconds, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[65536];
    const ssize_t received = ::recv(m_socket, buffer, sizeof buffer, 0);
    // A timeout or an error gives "", so a zero-length datagram cannot be told apart from no
    // datagram here.
    return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
}

std::vector<std::string> RelayStandIn::received() {
    std::vector<std::string> datagrams;
    char buffer[65536];
    for (;;) {
        const ssize_t length = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        // A negative result means nothing more is queued or the read failed; zero-length datagrams
        // still pass and become "" entries.
        if (length < 0) break;
        datagrams.emplace_back(buffer, static_cast<std::size_t>(length));
    }
    return datagrams;
}

}  // namespace Testing
}  // namespace NRV
