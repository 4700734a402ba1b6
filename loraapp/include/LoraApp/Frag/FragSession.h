#pragma once
// The fragmentation session: sends one slice of a file to a group of end
// devices over FPort 201. It sets a fragmentation session up on every
// device by unicast, broadcasts the data fragments and then parity to the
// group's multicast device, asks for the devices' status, sends more parity
// while devices still miss fragments, judges the checksum each device
// reports for the rebuilt file and records per device how the transfer
// ended.
//
// Driven by tick() from the tool's main thread: start(), tick() until
// isSetupOver(), until isSendingOver(), until isIdle(). The device records
// are read and written on the main thread and on the message queue's
// thread (status, checksum and completion reports): they have a lock of
// their own, taken after the endpoint lock and never held while calling
// into the endpoint.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoraApp/ApplicationEndpoint.h"
#include "LoraApp/Eui64.h"
#include "LoraApp/Frag/FragSessionTiming.h"

class ToolSettings;
class RunReport;

namespace NRV {
namespace LoRa {
namespace Frag {

class FragmentSlicer;
namespace Ldpc {
class Algorithm;
}

class Session : public ApplicationEndpoint {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    enum State : uint16_t {
        STATE_IDLE = 0,
        STATE_SETUP = 1,
        STATE_SEND_FRAGMENTS = 2,
        STATE_SEND_PARITY = 3,
        STATE_CHECK_STATUS = 4,
        STATE_WAIT_FOR_COMPLETION = 5,
        STATE_FINISH = 6,
    };
    enum Substate : uint16_t {
        SUBSTATE_NONE = 0,
        SUBSTATE_AWAIT_SEND = 1,
        SUBSTATE_AWAIT_ANS = 2,
    };
    enum DeviceFlag : uint8_t {
        AWAITING = 0x01,
        SETUP_COMPLETE = 0x02,
        SETUP_FAILED = 0x04,
        COMPLETE = 0x08,
        CHECKSUM_RECEIVED = 0x10,
        CHECKSUM_CORRECT = 0x20,
        REMOVED = 0x40,
        NOT_ENOUGH_MEMORY = 0x80,
    };
    struct DeviceRecord {
        Eui64 eui;
        uint8_t flags = 0;
        // From the device's last status answer.
        int16_t missing = 0;
        int16_t received = 0;

        bool has(uint8_t flag) const { return (flags & flag) != 0; }
    };

    // Parity fragments sent in one batch: after the data fragments and
    // after each status round in which a device still misses fragments.
    static constexpr int16_t PARITY_BATCH = 7;
    // Setup rounds before a silent device is given up.
    static constexpr uint16_t SETUP_ROUNDS = 3;

    Session();
    // `generator`, `settings` and `report` are not owned and must outlive
    // the session. `sessionEnd`: the end of the multicast window.
    Session(const Eui64& multicastEui, bool unicast, uint8_t groupId, const std::vector<Eui64>& devices,
            const Ldpc::Algorithm* generator, TimePoint sessionEnd, ToolSettings* settings, RunReport* report);
    // No message meets the session half destroyed.
    ~Session() override { unregister(); }

    // Begins the setup of the slicer's current slice (not owned). A null
    // slicer throws std::invalid_argument.
    void start(FragmentSlicer* slicer);
    // One step of the state machine; answers whether the session is busy.
    bool tick();
    // Runs the finish step at once (unless idle).
    void abort();
    // The device takes no further part (the tool reported it already).
    void removeDevice(const Eui64& device);

    bool isSetupOver() const { return m_state >= STATE_SEND_FRAGMENTS && m_state <= STATE_WAIT_FOR_COMPLETION; }
    bool isSendingOver() const { return m_state == STATE_WAIT_FOR_COMPLETION || m_state == STATE_FINISH; }
    bool isIdle() const { return m_state == STATE_IDLE; }

    // Seconds a whole transfer of `fragmentCount` fragments to
    // `deviceCount` devices may take, with margins.
    static uint32_t estimateDuration(uint32_t fragmentCount, const ToolSettings& settings, uint32_t deviceCount);

    // Counts over the device records.
    bool anyAwaiting() const;
    std::size_t activeCount() const;      // neither removed nor complete
    std::size_t notRemovedCount() const;
    bool anyMissingFragments() const;     // active and missing at least one
    bool setupOutcomeKnown() const;       // every device removed, set up or failed

    State state() const { return m_state; }
    Substate substate() const { return m_substate; }
    uint16_t retryRound() const { return m_retryRound; }
    uint16_t blockAckDelay() const { return m_blockAckDelay; }
    int16_t burstLimit() const { return m_burstLimit; }
    std::vector<DeviceRecord> records() const;

    uint32_t onUplinkRequest(const Eui64& device, const uint8_t* data, uint32_t length, time_t uplinkTime) override;
    void onAnswer(Messages::DownlinkMessage& message) override;

private:
    using Lock = std::lock_guard<std::mutex>;

    void enterState(State state);
    void enterSubstate(Substate substate);
    void tickSetup(TimePoint now);
    void sendSetupRequests(TimePoint now);
    void endSetup(TimePoint now);
    void tickSendFragments(TimePoint now);
    void tickSendParity(TimePoint now);
    void tickCheckStatus(TimePoint now);
    void endStatusRound(TimePoint now);
    void tickWaitForCompletion(TimePoint now);
    void finish();
    // The burst rule: true when the tick must end here.
    bool burstFull(TimePoint now);
    // A wait for "all sent" ends with the multicast window.
    bool windowClosed(TimePoint now);
    void sendFragment();
    void beginTeardown();

    // Record access under the records lock; the index comes from the map.
    bool findRecord(const Eui64& device, std::size_t& index) const;
    void changeFlags(std::size_t index, uint8_t set, uint8_t clear);
    bool anyRecord(bool (*test)(const DeviceRecord&)) const;
    std::size_t countRecords(bool (*test)(const DeviceRecord&)) const;

    void onStatusAnswer(std::size_t index, const uint8_t* data, uint32_t length, uint32_t& consumed);
    void onChecksumRequest(std::size_t index, const uint8_t* data, uint32_t length, uint32_t& consumed);
    void onCompleteRequest(std::size_t index, const uint8_t* data, uint32_t length, uint32_t& consumed);
    void onSetupAnswer(std::size_t index, Messages::DownlinkMessage& message);

    ToolSettings* m_settings = nullptr;
    RunReport* m_report = nullptr;
    bool m_unicast = false;
    uint8_t m_groupId = 0;
    Eui64 m_multicastEui;
    // Read by the reports on the message queue's thread as well.
    std::atomic<uint16_t> m_sessionIndex{0};
    std::atomic<uint64_t> m_fileChecksum{0};
    int16_t m_parityLeft = 0;
    uint16_t m_blockAckDelay = 0;
    int16_t m_burstLimit = 0;
    uint16_t m_burstCount = 0;
    TimePoint m_nextSend;
    State m_state = STATE_IDLE;
    Substate m_substate = SUBSTATE_NONE;
    TimePoint m_deadline;
    TimePoint m_roundEnd;
    TimePoint m_sessionEnd;
    uint16_t m_retryRound = 0;
    FragmentSlicer* m_slicer = nullptr;
    const Ldpc::Algorithm* m_generator = nullptr;

    mutable std::mutex m_recordsLock;
    std::vector<DeviceRecord> m_devices;
    std::map<Eui64, std::size_t> m_deviceIndex;
    std::vector<uint8_t> m_fragment;
};

}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
