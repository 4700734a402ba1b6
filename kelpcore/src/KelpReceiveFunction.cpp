// The relay loop on the main thread: one datagram at a time from the relay
// port, handled by CloudRelay with the real HTTPS call, pauses that end
// when the process stops, and the MQTT send queue.
#include <netinet/in.h>

#include <cstdlib>
#include <vector>

#include "CloudRelay.h"
#include "Database/Exception.h"
#include "KelpServer.h"
#include "Lora/EventQueue.h"
#include "Process/ProcessSignals.h"
#include "Process/SharedHttp.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Util/Clock.h"
#include "Util/HttpJson.h"
#include "Util/NetworkServerConfig.h"
#include "Util/TimeRecord.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

const uint64_t REBIND_PAUSE_MS = 100;
const uint64_t REOPEN_MARGIN_MS = 500;

RelayServices realServices() {
    RelayServices services;
    services.call = [](const std::string& url, const Json::Value& body, Json::Value& answer,
                       const std::string& method) {
        return curlJsonRequest(sharedHttp(), url, body, answer, true, method);
    };
    services.pause = sleepUnlessStopping;
    services.randomAddendMs = [] { return static_cast<uint64_t>(std::rand() % 1000); };
    services.timestamp = [] {
        TimeRecord now;
        currentUtcTime(now);
        return formatIsoTimeMicros(now);
    };
    services.reply = [](const std::string& text) { queueMqttText("", "kelp", text); };
    return services;
}

// Takes datagrams until the stop flag is set.
void relayFrom(UdpSocket& socket, CloudRelay& relay) {
    // One byte more than a request may hold shows a request that was cut.
    std::vector<char> buffer(RELAY_REQUEST_MAXIMUM + 1);
    while (!isProcessStopping()) {
        serviceProcessSignals();
        const uint64_t now = monotonicMs();
        if (relay.breaker().state(now) == CircuitBreaker::State::OPEN) {
            const uint64_t openMs = relay.breaker().openFor(now);
            NRV_LOG_WARNING("Circuit is broken, too many failed requests, backoff %llu ms",
                            static_cast<unsigned long long>(openMs));
            sleepUnlessStopping(openMs + REOPEN_MARGIN_MS);
            continue;
        }
        sockaddr_in from{};
        // The socket's receive time-out brings the loop back to the stop flag.
        const ssize_t count = socket.receive(from, buffer.data(), buffer.size());
        if (count <= 0) continue;
        if (static_cast<std::size_t>(count) > RELAY_REQUEST_MAXIMUM) {
            NRV_LOG_ERROR("Relay request longer than %zu bytes dropped", RELAY_REQUEST_MAXIMUM);
            continue;
        }
        const std::string datagram(buffer.data(), static_cast<std::size_t>(count));
        NRV_LOG_TRACE("Parse upstream message %d bytes", static_cast<int>(count));
        NRV_LOG_TRACE("Parse upstream message [%s]", NRV::Text::forLog(datagram).c_str());
        relay.handle(datagram);
    }
}

}  // namespace

int KelpReceiveFunction() {
    std::vector<std::string> warnings;
    const RelaySettings settings = readRelaySettings(networkServerConfig(), warnings);
    for (const std::string& warning : warnings) NRV_LOG_WARNING("%s", warning.c_str());
    CloudRelay relay(settings, configText("network", "kelpServer"), gatewayIdentityText(), realServices(),
                     monotonicMs());

    UdpSocket socket;
    while (!isProcessStopping()) {
        try {
            if (!socket.bind(settings.port, false, UdpSocket::LOOPBACK)) {
                const UdpSocket::Error error = socket.lastError();
                throw Exception(Exception::KIND, __LINE__, "src/KelpServer", error.text, error.number);
            }
            relayFrom(socket, relay);
        } catch (const Exception& exception) {
            logThreadException("Rx Msg exception : ", exception);
            socket.close();
            sleepUnlessStopping(REBIND_PAUSE_MS);
        }
    }
    socket.close();
    serviceProcessSignals();
    return 0;
}
