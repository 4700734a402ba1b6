#pragma once
// The broker's own rate for radiocore's mix of events: a few clients publish,
// at QoS 1, the events radiocore publishes for each uplink (same topics,
// same payload sizes), each keeping a window of messages unacknowledged, for
// a given time. What the broker acknowledges per second is the most any
// publisher could get through it; the subscribers already connected (the
// load generator's) get their share as they would from radiocore.
#include <mosquitto.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceRig.h"

namespace BrokerRate {

// Enough publishers that the broker, not one client, sets the pace.
const int CLIENTS = 8;
const uint64_t WINDOW = 1000;

struct Event {
    std::string topic;
    std::size_t payloadBytes;
};

// What radiocore publishes for one uplink of the load generator's devices
// (their application EUI, port 10): "packet_recv" for the device and for
// gateway and device, "geolocation", and "up" for the device, for
// application and device, and for application, device and port.
inline std::vector<Event> uplinkEvents(uint32_t device) {
    char eui[24];
    std::snprintf(eui, sizeof eui, "00-11-22-33-%02x-%02x-%02x-%02x", device >> 24 & 0xff, device >> 16 & 0xff,
                  device >> 8 & 0xff, device & 0xff);
    const std::string deviceEui(eui);
    const std::string application = "00-99-99-99-a0-00-00-01/" + deviceEui;
    const std::string gateway = "00-80-00-00-00-b0-00-00/" + deviceEui;
    return {{"lora/" + deviceEui + "/packet_recv", 190}, {"lora/" + gateway + "/packet_recv", 190},
            {"lora/" + deviceEui + "/geolocation", 136}, {"lora/" + deviceEui + "/up", 432},
            {"lora/" + application + "/up", 432},         {"lora/" + application + "/10/up", 432}};
}

struct Result {
    uint64_t messages = 0;
    std::size_t eventsPerUplink = 0;
    double seconds = 0;
    double brokerCpuSeconds = 0;
};

class Publisher {
public:
    explicit Publisher(int port) {
        m_client = mosquitto_new(nullptr, true, this);
        if (m_client == nullptr) return;
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        // The window below bounds what is in flight, not the library.
        mosquitto_max_inflight_messages_set(m_client, 0);
        mosquitto_publish_callback_set(m_client, [](mosquitto*, void* self, int) {
            Publisher& publisher = *static_cast<Publisher*>(self);
            std::lock_guard<std::mutex> guard(publisher.m_mutex);
            ++publisher.m_acknowledged;
            publisher.m_changed.notify_one();
        });
        m_ready = mosquitto_connect(m_client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                  mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
    }
    ~Publisher() {
        if (m_client == nullptr) return;
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    bool ready() const { return m_ready; }

    // Publishes the mix, device after device, until `deadline`.
    void publishUntil(std::chrono::steady_clock::time_point deadline, uint32_t firstDevice) {
        const std::string payload(600, 'x');
        for (uint32_t device = firstDevice; std::chrono::steady_clock::now() < deadline; ++device) {
            for (const Event& event : uplinkEvents(device % 10000)) {
                {
                    std::unique_lock<std::mutex> guard(m_mutex);
                    m_changed.wait_for(guard, std::chrono::milliseconds(10),
                                       [this] { return m_published - m_acknowledged < WINDOW; });
                    ++m_published;
                }
                mosquitto_publish(m_client, nullptr, event.topic.c_str(), static_cast<int>(event.payloadBytes),
                                  payload.data(), 1, false);
            }
        }
    }

    uint64_t acknowledged() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_acknowledged;
    }

private:
    mosquitto* m_client = nullptr;
    bool m_ready = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_published = 0;
    uint64_t m_acknowledged = 0;
};

inline Result measure(int port, pid_t broker, int seconds) {
    mosquitto_lib_init();
    Result result;
    result.eventsPerUplink = uplinkEvents(0).size();
    {
        std::vector<std::unique_ptr<Publisher>> publishers;
        for (int index = 0; index < CLIENTS; ++index) {
            publishers.emplace_back(new Publisher(port));
            if (!publishers.back()->ready()) return result;
        }
        const double cpuBefore = NRV::Testing::processCpuSeconds(broker);
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        for (int index = 0; index < CLIENTS; ++index) {
            Publisher* publisher = publishers[static_cast<std::size_t>(index)].get();
            threads.emplace_back([publisher, deadline, index] {
                publisher->publishUntil(deadline, static_cast<uint32_t>(index) * 2500);
            });
        }
        for (std::thread& thread : threads) thread.join();
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.brokerCpuSeconds = NRV::Testing::processCpuSeconds(broker) - cpuBefore;
        for (const auto& publisher : publishers) result.messages += publisher->acknowledged();
    }
    mosquitto_lib_cleanup();
    return result;
}

inline void print(const Result& result) {
    if (result.seconds <= 0) {
        std::printf("broker rate         not measured (no connection)\n");
        return;
    }
    const double messages = static_cast<double>(result.messages) / result.seconds;
    std::printf("broker rate         %.0f events/s acknowledged by %d clients = %.0f uplinks/s at %zu events each\n",
                messages, CLIENTS, messages / static_cast<double>(result.eventsPerUplink), result.eventsPerUplink);
    std::printf("broker              %.1f s of CPU, %.2f cores, %.1f us per event\n", result.brokerCpuSeconds,
                result.brokerCpuSeconds / result.seconds,
                result.messages > 0 ? result.brokerCpuSeconds * 1e6 / static_cast<double>(result.messages) : 0.0);
}

}  // namespace BrokerRate
