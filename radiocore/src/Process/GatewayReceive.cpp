// The upstream port: the main thread receives each datagram and queues it
// for the packet workers, going straight back to the socket.
#include <exception>
#include <vector>

#include "Database/Exception.h"
#include "Forwarder/MessageProtocol.h"
#include "Process/ForwarderPorts.h"
#include "Process/ForwarderRelay.h"
#include "Process/ProcessSignals.h"
#include "Process/ProcessSockets.h"
#include "Process/ReceivePool.h"
#include "Redundancy/Redundancy.h"
#include "Process/RuntimeSettings.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/WorkerThreads.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

const uint64_t REBIND_PAUSE_MS = 1000;

void receiveUpstream(UdpSocket& socket, std::vector<uint8_t>& buffer) {
    while (!isProcessStopping()) {
        // The main thread answers for the signals' deferred work.
        serviceProcessSignals();
        sockaddr_in from{};
        const ssize_t received = socket.receive(from, buffer.data(), MAX_DATAGRAM_SIZE);
        if (received <= 0) continue;
        const std::size_t length = static_cast<std::size_t>(received);
        buffer[length] = 0;
        if (isRedundancyActive()) receivePool().handOver(buffer.data(), length, from);
        else relayDatagram(RelayPort::UPSTREAM, socket, buffer.data(), length, from);
    }
}

// However the receive loop is left, the workers finish the queue and end.
struct QueueCloser {
    ~QueueCloser() { receivePool().close(); }
};

}  // namespace

int GatewayReceive() {
    const uint16_t port = configuredUpstreamPort();
    const QueueCloser closer;
    receivePool().start(handleUpstreamDatagram);
    UdpSocket& socket = upstreamSocket();
    for (;;) {
        std::vector<uint8_t> buffer(MAX_DATAGRAM_SIZE + 1);
        try {
            bindForwarderSocket(socket, port, "Cannot open Upstream UDP socket.  ");
            applyReceiveBufferSize(socket, runtimeSettings().upstreamReceiveBuffer);
            receiveUpstream(socket, buffer);
        } catch (const Exception& exception) {
            logThreadException("Rx Msg exception : ", exception);
        }
        socket.close();
        if (isProcessStopping() || !sleepUnlessStopping(REBIND_PAUSE_MS)) {
            serviceProcessSignals();
            return 0;
        }
    }
}

void handleUpstreamDatagram(const ReceivedDatagram& datagram) {
    if (datagram.data.empty()) return;
    try {
        // The parser sees the datagram with the zero byte after it, which
        // ends its text: a PUSH_DATA of header and EUI alone, short of that
        // byte, still carries an (empty) JSON text.
        const uint8_t* begin = datagram.data.data();
        ParseMessage(MessageProtocol(begin, begin + datagram.data.size(), datagram.source, datagram.receivedAtMs));
    } catch (const MessageProtocol::SyntaxError& error) {
        NRV_LOG_INFO("Message Protocol syntax error %s", error.text.c_str());
    } catch (const Exception& exception) {
        logThreadException("Rx Msg exception : ", exception);
    } catch (const std::exception& error) {
        NRV_LOG_ERROR("Packet thread exception: %s", error.what());
    } catch (...) {
        NRV_LOG_ERROR("Catch-all packet thread exception");
    }
}
