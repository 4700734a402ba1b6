#pragma once
// Carries out operations scheduled in the cloud network-server service. The
// network server's check-in answers, which the cloud relay publishes on
// "lora/kelp", list the pending operations; each one not handled yet is
// asked for through the relay, and its answer becomes a schedule file in the
// schedule directory, where the daemon's directory watch picks it up. A
// firmware image is downloaded on the daemon's main thread, which the
// handler wakes through the event counter before the schedule file exists.
//
// Threads: `handle` runs on the message queue's network thread, the queued
// downloads on the main thread; the lock guards the handled ids and the
// download queue (taken after the queue lock).
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "LoraApp/KelpUdpClient.h"
#include "LoraApp/MessageQueue.h"
#include "nrv/Lock.h"

namespace NRV {

// The largest firmware image the fragmentation sends (as many fragments as a
// session counts, each of at most 255 bytes): a download that brings more
// is stopped there and not kept.
constexpr uint64_t LARGEST_FIRMWARE_IMAGE = 65535ull * 255;

class KelpService : public NRV::MessageQueue::Handler {
public:
    // Only the most recently handled operation ids are remembered.
    static constexpr std::size_t HANDLED_IDS_KEPT = 10;

    // `scheduleDirectory` is a board path; `eventDescriptor` the daemon's
    // eventfd (not written when it is not greater than 0).
    KelpService(NRV::LoRa::KelpUdpClient& relay, const std::string& scheduleDirectory, int eventDescriptor);
    ~KelpService() override;

    void handle(const std::vector<std::string>& topic, const rapidjson::Document& document) override;

    // Runs every queued download in order (main thread).
    void runQueuedCommands();
    bool hasQueuedCommands();
    bool isHandled(const std::string& id);

    // The clock that names the files (tests hold it).
    void setClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

private:
    struct Download {
        std::string imagePath;  // board path
        std::string link;
    };

    void onCheckIn(const std::vector<std::string>& path, const rapidjson::Value& attributes);
    void onOperation(const std::string& path, const rapidjson::Value& attributes);
    // Marks the id handled; false when it was already.
    bool markHandled(const std::string& id);
    void queueDownload(const std::string& imagePath, const std::string& link);

    NRV::LoRa::KelpUdpClient& m_relay;
    const std::string m_scheduleDirectory;
    const int m_eventDescriptor;
    std::function<std::time_t()> m_clock;

    NRV::Lock m_lock;
    std::deque<std::string> m_handledIds;  // newest first
    std::deque<Download> m_downloads;
    std::time_t m_namingSecond = 0;
    int32_t m_namingCount = 0;
};

}  // namespace NRV
