#pragma once
// The floor radiocore's uplink path is measured against: a bare loop that
// does one datagram receive per PUSH_DATA and one QoS-1 publish per uplink in
// it, on the same broker, with the same client library. It reads no more of
// an uplink than the load generator needs to match the event to its
// uplink: the device address and frame counter from the frame's first bytes.
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Util/Base64.h"

namespace BareUplinkLoop {

// An "up" event the size of radiocore's, with the fields the load generator
// reads.
inline std::string upEvent(const uint8_t* frame) {
    const uint32_t devAddr = static_cast<uint32_t>(frame[1]) | static_cast<uint32_t>(frame[2]) << 8 |
                             static_cast<uint32_t>(frame[3]) << 16 | static_cast<uint32_t>(frame[4]) << 24;
    const unsigned frameCounter = static_cast<unsigned>(frame[6]) | static_cast<unsigned>(frame[7]) << 8;
    char text[96];
    std::snprintf(text, sizeof text, "{\"devaddr\":\"%08x\",\"fcnt\":%u,\"padding\":\"", devAddr, frameCounter);
    std::string event(text);
    event.append(430 - event.size(), 'x');
    return event + "\"}";
}

// Runs until `stop` is set. The socket is bound and has a receive time-out.
inline int run(int socket, int brokerPort, const std::atomic<bool>& stop) {
    mosquitto_lib_init();
    mosquitto* client = mosquitto_new(nullptr, true, nullptr);
    if (client == nullptr) return 1;
    mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
    if (mosquitto_connect(client, "127.0.0.1", brokerPort, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS)
        return 1;
    static char datagram[65536];
    const char* const DATA = "\"data\":\"";
    while (!stop.load()) {
        const ssize_t received = ::recv(socket, datagram, sizeof datagram - 1, 0);
        if (received <= 12) continue;
        datagram[received] = '\0';
        for (const char* at = std::strstr(datagram + 12, DATA); at != nullptr; at = std::strstr(at + 1, DATA)) {
            const char* const text = at + std::strlen(DATA);
            const char* const textEnd = std::strchr(text, '"');
            uint8_t frame[256];
            if (textEnd == nullptr || base64Decode(std::string(text, textEnd), frame, sizeof frame) < 8) continue;
            const std::string event = upEvent(frame);
            mosquitto_publish(client, nullptr, "lora/bare-loop/up", static_cast<int>(event.size()), event.data(), 1,
                              false);
        }
    }
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    return 0;
}

}  // namespace BareUplinkLoop
