// Local applications send downlink requests to the application-data port as
// "topic payload" datagrams, handled like MQTT messages on that topic.
#include <cstring>
#include <vector>

#include "Database/Exception.h"
#include "Device/DownlinkRequest.h"
#include "Process/ConfigJson.h"
#include "Process/PeriodicSettings.h"
#include "Process/ProcessSockets.h"
#include "Process/ReceivePool.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/WorkerThreads.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

// Reads datagrams until the process stops. One that does not split into topic and payload is
// dropped without a log. An exception leaves this loop and reaches AppDataReceive, which closes
// and rebinds the socket.
void receiveRequests(UdpSocket& socket, std::vector<uint8_t>& buffer) {
    while (!isProcessStopping()) {
        // Receives take at most MAX_DATAGRAM_SIZE bytes into a buffer one byte longer, so clearing
        // it keeps that last byte zero after every read.
        std::memset(buffer.data(), 0, buffer.size());
        sockaddr_in from{};
        const ssize_t received = socket.receive(from, buffer.data(), MAX_DATAGRAM_SIZE);
        // A failed or empty receive is skipped, and the stop flag is checked again.
        if (received <= 0) continue;
        std::string topic;
        std::string payload;
        // Built from the received count, so zero bytes inside the datagram stay in the text.
        const std::string datagram(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(received));
        if (splitAppDataDatagram(datagram, topic, payload)) handleDownstreamMessage(topic, payload);
    }
}

}  // namespace

void* AppDataReceive(void*) {
    const Json::Value& udp = ConfigJson::member(networkServerConfig(), "udp");
    // udp.appPortDown, or 1786 when it is not set.
    const uint16_t port = static_cast<uint16_t>(ConfigJson::unsignedOr(ConfigJson::member(udp, "appPortDown"), 1786));
    NRV_LOG_DEBUG("AppData thread started");
    UdpSocket& socket = appDataDownSocket();
    while (!isProcessStopping()) {
        // Binds to loopback only. A failed bind is retried every 5 seconds until the process
        // stops.
        if (!socket.bind(port, false, UdpSocket::LOOPBACK)) {
            NRV_LOG_ERROR("Failed to open appDataDown socket");
            sleepUnlessStopping(5000);
            continue;
        }
        std::vector<uint8_t> buffer(MAX_DATAGRAM_SIZE + 1);
        try {
            receiveRequests(socket, buffer);
        } catch (const Exception& exception) {
            logThreadException("AppDataReceive Msg exception : ", exception);
        }
        // After an exception, the socket is closed and bound again after a one-second pause.
        socket.close();
        sleepUnlessStopping(1000);
    }
    return nullptr;
}
