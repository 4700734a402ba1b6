// The downstream port: PULL_DATA and TX_ACK, parsed on this thread.
#include <cstring>
#include <exception>
#include <vector>

#include "Database/Exception.h"
#include "Forwarder/ForwarderActivity.h"
#include "Forwarder/MessageProtocol.h"
#include "Process/ForwarderPorts.h"
#include "Process/ForwarderRelay.h"
#include "Process/ProcessSockets.h"
#include "Process/ReceivePool.h"
#include "Redundancy/Redundancy.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/WorkerThreads.h"
#include "Util/Clock.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

const uint64_t REBIND_PAUSE_MS = 1000;

// Parses one datagram stamped with the current monotonic time. Syntax errors and other standard
// exceptions are logged and dropped, so the receive loop goes on; the server's own Exception is
// passed up instead.
void parseDownstream(const uint8_t* datagram, std::size_t length, const sockaddr_in& from) {
    try {
        ParseMessage(MessageProtocol(datagram, datagram + length, from, monotonicMs()));
    } catch (const MessageProtocol::SyntaxError& error) {
        NRV_LOG_INFO("Message Protocol syntax error %s", error.text.c_str());
    } catch (const Exception&) {
        // Rethrown so that GatewayDownstreamReceive catches it, closes the socket and binds it
        // again after a pause.
        throw;
    } catch (const std::exception& error) {
        // Whatever the datagram held, it must not end the thread.
        NRV_LOG_ERROR("Downstream datagram dropped: %s", error.what());
    }
}

// Runs until the stop flag is set. Each datagram refreshes packetForwarderLastSeen, which
// MonitorThread reads to judge forwarder silence. The datagram is parsed here only while this
// server's redundancy role is active; otherwise it is relayed to the primary.
void receiveDownstream(UdpSocket& socket, std::vector<uint8_t>& buffer) {
    while (!isProcessStopping()) {
        // Cleared so that no bytes of an earlier, longer datagram remain past this one.
        std::memset(buffer.data(), 0, buffer.size());
        sockaddr_in from{};
        const ssize_t received = socket.receive(from, buffer.data(), MAX_DATAGRAM_SIZE);
        // A zero or negative result goes straight back to the stop check and the next receive.
        if (received <= 0) continue;
        const std::size_t length = static_cast<std::size_t>(received);
        packetForwarderLastSeen.store(monotonicMs());
        // The buffer holds MAX_DATAGRAM_SIZE + 1 bytes, so even a full-size datagram gets a zero
        // byte after it.
        buffer[length] = 0;
        if (isRedundancyActive()) parseDownstream(buffer.data(), length, from);
        else relayDatagram(RelayPort::DOWNSTREAM, socket, buffer.data(), length, from);
    }
}

}  // namespace

void* GatewayDownstreamReceive(void*) {
    UdpSocket& socket = downstreamSocket();
    while (!isProcessStopping()) {
        // Each pass makes a fresh buffer, binds the configured downstream port and receives until
        // an Exception or the stop. The socket is then closed and, after a one-second pause unless
        // stopping, bound again.
        std::vector<uint8_t> buffer(MAX_DATAGRAM_SIZE + 1);
        try {
            bindForwarderSocket(socket, configuredDownstreamPort(), "Cannot open Downstream UDP socket.  ");
            receiveDownstream(socket, buffer);
        } catch (const Exception& exception) {
            logThreadException("GatewayDownstreamReceive Msg exception : ", exception);
        }
        socket.close();
        sleepUnlessStopping(REBIND_PAUSE_MS);
    }
    return nullptr;
}
