#pragma once
// Sends cloud relay requests as UDP datagrams to the local relay on
// 127.0.0.1. Send only: answers come back over MQTT ("lora/kelp").
#include <cstddef>
#include <cstdint>
#include <string>

#include <netinet/in.h>

namespace NRV {
namespace LoRa {

class KelpUdpClient {
public:
    static constexpr uint16_t DEFAULT_PORT = 1790;

    // A port of 0 takes NetworkSettings' kelpPort, and DEFAULT_PORT when
    // that is 0 too.
    explicit KelpUdpClient(uint16_t relayPort = 0);
    ~KelpUdpClient();
    KelpUdpClient(const KelpUdpClient&) = delete;
    KelpUdpClient& operator=(const KelpUdpClient&) = delete;

    // Throws std::runtime_error("Could not create UDP socket for KELP
    // communication.") on any failure.
    void open();
    bool isOpen() const { return m_socket != -1; }
    // One datagram; true when all of it was sent. False when closed.
    bool send(const uint8_t* bytes, std::size_t length);
    bool send(const std::string& bytes);
    void close();

    uint16_t relayPort() const { return m_relayPort; }

private:
    int m_socket = -1;
    sockaddr_in m_destination{};
    uint16_t m_relayPort = 0;
};

}  // namespace LoRa
}  // namespace NRV
