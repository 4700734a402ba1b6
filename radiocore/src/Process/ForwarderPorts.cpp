/*
 * Reads the upstream and downstream port numbers from the udp section of the network server
 * configuration, falling back to 1780 and 1782. It binds forwarder sockets on the packet-forwarder
 * bind address and turns a failed bind into a thrown Exception carrying the socket's error text
 * and number. It also sizes the upstream receive buffer.
 */
#include "Process/ForwarderPorts.h"

#include "Database/Exception.h"
#include "Forwarder/ForwarderBindAddress.h"
#include "Process/ConfigJson.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

uint16_t udpPort(const char* key, uint16_t fallback) {
    const Json::Value& udp = ConfigJson::member(networkServerConfig(), "udp");
    // The cast keeps only the low 16 bits of whatever unsignedOr returns.
    return static_cast<uint16_t>(ConfigJson::unsignedOr(ConfigJson::member(udp, key), fallback));
}

}  // namespace

uint16_t configuredUpstreamPort() { return udpPort("upstreamPort", 1780); }

uint16_t configuredDownstreamPort() { return udpPort("downstreamPort", 1782); }

void bindForwarderSocket(UdpSocket& socket, uint16_t port, const char* failureText) {
    const BindAddress where = packetForwarderBindAddress(ConfigJson::member(networkServerConfig(), "udp"));
    if (socket.bind(port, where.anyAddress, where.address)) return;
    const UdpSocket::Error error = socket.lastError();
    THROW_EXCEPTION(std::string(failureText) + error.text, error.number);
}

void applyReceiveBufferSize(UdpSocket& socket, std::size_t bytes) {
    if (bytes == 0) return;
    // The kernel may grant less than asked; a smaller grant only warns, and the socket is used as
    // it is.
    const std::size_t granted = socket.setReceiveBufferSize(bytes);
    if (granted < bytes)
        NRV_LOG_WARNING("Upstream UDP receive buffer is %zu bytes, %zu asked for", granted, bytes);
    else
        NRV_LOG_DEBUG("Upstream UDP receive buffer %zu bytes", granted);
}
