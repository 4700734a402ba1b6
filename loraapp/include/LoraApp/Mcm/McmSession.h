#pragma once
// The multicast session: sets a multicast group up on its end devices over
// FPort 200, has the network server open the matching multicast device and
// session for the group's time window, sends the queued payloads to the
// group and removes what it created at the end.
//
// Driven by tick() from the tool's main thread: start(), tick() until
// isActive() (setup over), until isReady() (the network server's side is
// open), then requestFinish() and tick() while isFinishRequested(). The
// destructor does not touch the network server: close the session first.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "LoraApp/AesKey.h"
#include "LoraApp/ApplicationEndpoint.h"
#include "LoraApp/Eui64.h"
#include "LoraApp/Mcm/McGroup.h"

class ToolSettings;
class RunReport;

namespace NRV {
namespace LoRa {
namespace ClkSync {
class Service;
}
namespace MCM {

class Session : private ApplicationEndpoint {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    enum State : uint16_t {
        STATE_NONE = 0,
        STATE_GROUP_SETUP = 1,
        STATE_INACTIVE = 2,
        STATE_ACTIVE = 4,
        STATE_ACTIVE_READY = 5,
        STATE_ACTIVE_SENDING = 6,
        STATE_ACTIVE_SENDING_AWAIT_PACKET_SENT = 7,
        STATE_DONE = 8,
    };
    enum SetupState : uint16_t {
        SETUP_IDLE = 0,
        SETUP_SENDING_REQS = 1,
        SETUP_AWAIT_SEND = 2,
        SETUP_AWAIT_ANS = 3,
        SETUP_AWAIT_CLOCK_SYNC = 4,
    };

    // Throws std::out_of_range "Invalid session type" unless the settings'
    // multicastSessionType is 'B' or 'C'.
    Session(McGroup& group, ToolSettings& settings, ClkSync::Service& clockSync, RunReport& report);
    // No message meets the session half destroyed.
    ~Session() override { unregister(); }

    // One payload (Base64 text) to send to the group; call before start().
    void queuePayload(const std::string& base64);
    std::size_t queuedPayloads() const { return m_payloads.size(); }

    // Works out the session window and begins the group setup.
    void start();
    // One step of the state machine; answers whether the session finished.
    bool tick();

    bool isActive() const { return m_state >= STATE_INACTIVE && m_state <= STATE_ACTIVE_SENDING_AWAIT_PACKET_SENT; }
    bool isReady() const { return m_state >= STATE_ACTIVE_READY && m_state <= STATE_ACTIVE_SENDING_AWAIT_PACKET_SENT; }
    bool isSending() const { return m_sending; }
    bool isFinished() const { return m_finished; }
    void requestFinish() { m_finishRequested = true; }
    bool isFinishRequested() const { return m_finishRequested; }
    State state() const { return m_state; }
    SetupState setupState() const { return m_setupState; }
    uint16_t retryRound() const { return m_retryRound; }
    int64_t roundTimeoutSeconds() const { return m_roundTimeoutSeconds; }
    TimePoint sessionStart() const { return m_sessionStart; }
    TimePoint sessionStartLocal() const { return m_sessionStartLocal; }
    TimePoint sessionEnd() const { return m_sessionEnd; }

    // The endpoint side, for the tool's tests and diagnostics.
    ApplicationEndpoint& endpoint() { return *this; }

private:
    // The group's messages go out on the settings' message port, not on
    // this endpoint's: their "down_queued" and "packet_sent" events are
    // taken as this endpoint's own, or the downlinks would never count as
    // queued or sent.
    // A device may answer before the network server's "packet_sent" for
    // the request has arrived; such an answer is kept and offered again
    // once the next "packet_sent" has been taken.
    void handle(const std::vector<std::string>& topic, const rapidjson::Document& document) override;
    void offerEarlyAnswersAgain();
    uint32_t onUplinkRequest(const Eui64& device, const uint8_t* data, uint32_t length, time_t uplinkTime) override;
    void onAnswer(Messages::DownlinkMessage& message) override;

    void enterState(State state);
    void enterSetupState(SetupState state);
    void tickGroupSetup(TimePoint now);
    void tickActive(TimePoint now);
    void tickSending(TimePoint now);
    void tickAwaitPacketSent(TimePoint now);
    void tickDone();
    void openNetworkServerSide();
    bool stageMember(McGroupMember& member);
    void sendSetupRequests(TimePoint now);
    void endGroupSetup();
    bool clockSyncDone();
    // Hands the answered setup requests to onAnswer, then sends the forced
    // resyncs that the answers asked for (never from inside onAnswer, where
    // the endpoint lock is held).
    void processAnswers(TimePoint deadline, bool dropExpired);
    void onGroupSetupAnswer(McGroupMember& member, Messages::DownlinkMessage& message);
    void onSessionSetupAnswer(McGroupMember& member, Messages::DownlinkMessage& message);
    void completeIfBothDone(McGroupMember& member);

    McGroup& m_group;
    ToolSettings& m_settings;
    ClkSync::Service& m_clockSync;
    RunReport& m_report;
    const char m_sessionClass;

    State m_state = STATE_NONE;
    SetupState m_setupState = SETUP_IDLE;
    std::deque<std::string> m_payloads;
    bool m_finishRequested = false;
    bool m_finished = false;
    bool m_multicastDeviceCreated = false;
    bool m_multicastSessionCreated = false;
    bool m_sending = false;
    TimePoint m_sessionStart;
    TimePoint m_sessionStartLocal;
    TimePoint m_sessionEnd;
    TimePoint m_setupDeadline;
    TimePoint m_roundEnd;
    int64_t m_roundTimeoutSeconds = 0;
    uint16_t m_retryRound = 0;
    // Devices whose answers asked for a forced resync (filled under the
    // endpoint lock, drained after it).
    std::vector<Eui64> m_resyncsDue;

    struct EarlyAnswer {
        Eui64 device;
        std::vector<uint8_t> bytes;
        time_t uplinkTime = 0;
    };
    // Touched on the message queue's thread only; the lock keeps it so.
    std::mutex m_earlyAnswersLock;
    std::vector<EarlyAnswer> m_earlyAnswers;
    bool m_offeringAgain = false;
};

}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
