/*
 * Sends datagrams from a loopback UDP socket on an ephemeral port to a relay port on the loopback
 * interface. open must come before send, which returns false while no socket is open. close, also
 * run by the destructor, can be repeated.
 */
#include "LoraApp/KelpUdpClient.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include "LoraApp/NetworkSettings.h"

namespace NRV {
namespace LoRa {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// The port falls back from the argument to the network settings and then to DEFAULT_PORT, each
// step only when the earlier value is zero.
KelpUdpClient::KelpUdpClient(uint16_t relayPort) : m_relayPort(relayPort) {
    if (m_relayPort == 0) m_relayPort = NetworkSettings::instance().kelpPort;
    if (m_relayPort == 0) m_relayPort = DEFAULT_PORT;
}

KelpUdpClient::~KelpUdpClient() { close(); }

void KelpUdpClient::open() {
    close();
    // Each step runs only if the previous one succeeded. On any failure the descriptor is closed
    // and an exception thrown, and because close ran first the client is left closed.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ready = fd >= 0;
    if (ready) {
        const sockaddr_in local = loopback(0);
        ready = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    if (ready) {
        timeval timeout{};
        timeout.tv_usec = 100 * 1000;
        ready = ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
    }
    if (!ready) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("Could not create UDP socket for KELP communication.");
    }
    m_socket = fd;
    m_destination = loopback(m_relayPort);
}

bool KelpUdpClient::send(const uint8_t* bytes, std::size_t length) {
    if (!isOpen()) return false;
    const ssize_t sent = ::sendto(m_socket, bytes, length, 0, reinterpret_cast<const sockaddr*>(&m_destination),
                                  sizeof m_destination);
    // A partial send counts as failure.
    return sent >= 0 && static_cast<std::size_t>(sent) == length;
}

bool KelpUdpClient::send(const std::string& bytes) {
    return send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void KelpUdpClient::close() {
    if (!isOpen()) return;
    ::shutdown(m_socket, SHUT_RDWR);
    ::close(m_socket);  // shutting down alone would leak the descriptor
    m_socket = -1;
}

}  // namespace LoRa
}  // namespace NRV
