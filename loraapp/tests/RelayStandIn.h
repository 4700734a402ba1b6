#pragma once
// A loopback UDP socket on a free port standing in for the local cloud relay.
#include <cstdint>
#include <string>
#include <vector>

namespace NRV {
namespace Testing {

class RelayStandIn {
public:
    RelayStandIn();
    ~RelayStandIn();
    RelayStandIn(const RelayStandIn&) = delete;
    RelayStandIn& operator=(const RelayStandIn&) = delete;

    uint16_t port() const { return m_port; }
    // The next datagram, or "" when none comes within `waitSeconds`.
    std::string receive(int waitSeconds = 10);
    // Every datagram that has arrived, without waiting.
    std::vector<std::string> received();

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

}  // namespace Testing
}  // namespace NRV
