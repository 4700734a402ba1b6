#pragma once
// The handler base of every package session. An endpoint owns one FPort: it
// packs the session's requests into downlinks, follows each downlink from
// queued to sent to answered through the network server's events, matches
// answers in uplinks to the requests that wait for them and hands uplink
// requests to the session.
//
// Threads: the session's (main) thread queues, flushes, waits and processes;
// the message queue's network thread delivers events (queue lock held). The
// endpoint lock guards both request queues and is always taken after the
// queue lock. No lock is held while sleeping or publishing.
//
// A session class that derives from this calls unregister() first in its
// destructor: messages may still arrive while it is destroyed. Endpoints are
// built before the message queue starts, or while no event for their port
// can arrive: the handler is registered before the derived class is whole.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "LoraApp/Eui64.h"
#include "LoraApp/MessageQueue.h"
#include "LoraApp/Messages/Message.h"
#include "nrv/Lock.h"

namespace NRV {
namespace LoRa {

class ApplicationEndpoint : public NRV::MessageQueue::Handler {
public:
    using DownlinkPtr = std::unique_ptr<Messages::DownlinkMessage>;
    using Clock = std::chrono::steady_clock;

    // The largest packed payload and its Base64 text.
    static constexpr uint32_t PACK_BUFFER_SIZE = 380;
    // How often and how long flushDownlinks waits for "down_queued".
    static constexpr int QUEUED_POLL_MS = 100;
    static constexpr int QUEUED_POLLS = 159;

    ApplicationEndpoint(const std::string& name, int fport);
    ~ApplicationEndpoint() override;

    const std::string& name() const { return m_name; }
    int fport() const { return m_fport; }

    // Network-server events for this FPort ("up", "down_queued",
    // "packet_sent"); everything else is ignored.
    void handle(const std::vector<std::string>& topic, const rapidjson::Document& document) override;

    // Adds a request to the pending queue; it goes out with the next flush.
    void queueDownlink(DownlinkPtr message);
    // Packs the pending requests into as few downlinks to `destination` as
    // the network's RX2 payload allows, publishes them and waits (up to
    // 15.9 s) until the network server has queued them all. False when a
    // publish fails or the network server does not confirm in time; the
    // pending queue is then emptied. fport -1: the endpoint's own.
    bool flushDownlinks(const Eui64& destination, int fport = -1);
    // Encodes one message and publishes it at once, untracked.
    bool sendNow(const Eui64& destination, const Messages::DownlinkMessage& message, int fport = -1);
    // Publishes a downlink request with the given Base64 payload.
    bool publishDownlink(const Eui64& destination, const std::string& base64, int fport = -1);

    // Every awaited downlink has been sent.
    bool allSent();
    // No sent downlink still waits for its answer.
    bool allAnswered();
    // Waits the whole time and answers the last allSent.
    bool waitAllSent(int milliseconds);
    // Waits until allAnswered or the time is up; answers the last result.
    bool waitAllAnswered(int milliseconds);

    // Drops the device's sent, unanswered downlinks (with a warning) and
    // answers whether downlinks for it remain (not yet sent).
    bool hasUnsentFor(const Eui64& device);
    // Hands answered (or answer-less, sent) downlinks at the front of the
    // awaiting queue to onAnswer. Past the deadline and with `dropExpired`,
    // drops what is left and clears the network-server queues of devices
    // whose downlinks never went out. True when nothing awaits any more.
    bool processAwaiting(Clock::time_point deadline, bool dropExpired);
    // Drops every awaited downlink; clears the network-server queues of
    // devices whose downlinks never went out.
    void clearAwaiting();
    // Empties the device's downlink queue at the network server.
    void clearDownlinks(const Eui64& device);

    // Offered the uplink's bytes that no awaited answer took; answers the
    // bytes consumed (0: not a request of this package).
    virtual uint32_t onUplinkRequest(const Eui64& device, const uint8_t* data, uint32_t length,
                                     time_t uplinkTime) = 0;
    // Called (endpoint lock held) for a downlink whose answer arrived or
    // that needs none; the message is deleted right after.
    virtual void onAnswer(Messages::DownlinkMessage& message) = 0;

    // Counts for the session and for tests.
    std::size_t pendingCount();
    std::size_t awaitingCount();

private:
    struct Pending {
        DownlinkPtr message;
        // 0 until published; then the number of the downlink that carries
        // it, so that each "down_queued" moves only what it confirms.
        uint64_t batch = 0;
    };

    void onUplink(const Eui64& device, const std::string& data, const std::string& time);
    void onDownQueued(const Eui64& device, uint32_t downlinkId);
    void onPacketSent(uint32_t downlinkId);
    bool matchAnswer(const Eui64& device, const uint8_t* data, uint32_t length, time_t uplinkTime,
                     uint32_t& consumed);
    void clearNeverSent(const std::vector<Eui64>& devices);
    int portOrOwn(int fport) const { return fport < 0 ? m_fport : fport; }

    const std::string m_name;
    const int m_fport;
    NRV::Lock m_lock;
    std::deque<Pending> m_pending;
    std::deque<DownlinkPtr> m_awaiting;
    uint64_t m_lastBatch = 0;
};

}  // namespace LoRa
}  // namespace NRV
