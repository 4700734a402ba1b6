#pragma once
// The downlink side of one end device: its queue of downlinks, the frame
// being transmitted, the MAC-command controllers, the best-gateway table,
// the device's uplink statistics, and the state that ties downlinks to the
// device's uplinks (acknowledgements both ways, class B/C retries, the drop
// of a confirmed downlink that was never acknowledged).
//
// Embedded in its Device. Every operation runs under the device's transmit
// lock; queue entries are only touched under it, so no entry is freed while
// another thread reads it.
#include <netinet/in.h>

#include <json/json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Device/BestGatewayChannel.h"
#include "Device/UplinkStatistics.h"
#include "Lora/AdaptiveDataRateController.h"
#include "Lora/Frame.h"
#include "Lora/OptionControllers.h"
#include "Lora/TransmitSchedule.h"

struct SentDownlink;

class Device;

namespace Lora {
class ReceivedFrame;
}

// The fourteen MAC-command controllers of a device, in the order the
// readiness test and the frame builder know them.
struct MacCommandControllers {
    static constexpr std::size_t COUNT = 14;

    AdaptiveDataRateController adr;
    LinkCheckController linkCheck;
    PingController ping;
    DeviceStatusRequester deviceStatus;
    DeviceTimeController deviceTime;
    DutyCycleController dutyCycle;
    RxParamSetupController rxParamSetup;
    RxTimingSetupController rxTimingSetup;
    TxParamSetupController txParamSetup;
    DownlinkChannelController downlinkChannel;
    UplinkChannelController uplinkChannel;
    PingSlotInfoController pingSlotInfo;
    PingSlotChannelController pingSlotChannel;
    BeaconFrequencyController beaconFrequency;

    std::array<OptionController*, COUNT> all();
};

class DeviceTransmitController {
public:
    using BestGatewayChannel = ::BestGatewayChannel;
    using Entry = Lora::FrameApplicationData;
    // A list, not a deque: most devices have nothing queued, and an empty
    // list allocates nothing.
    using Queue = std::list<Entry>;

    // Longest application payload a downlink may carry.
    static constexpr std::size_t MAX_QUEUED_PAYLOAD = 242;
    // Queue limit without a "deviceQueueSize" setting.
    static constexpr uint16_t DEFAULT_QUEUE_SIZE = 16;
    static constexpr int INITIAL_BACKOFF_MS = 1000;
    static constexpr int MAX_BACKOFF_MS = 16000;

    // Downlinks sent to the device, in total and per window kind.
    struct SentCounts {
        uint32_t total = 0;
        uint32_t rx1 = 0;
        uint32_t rx2 = 0;
        uint32_t pingSlot = 0;
        // Answers that could be scheduled in neither receive window.
        uint32_t dropped = 0;
    };

    explicit DeviceTransmitController(Device& device) : m_device(device) {}
    DeviceTransmitController(const DeviceTransmitController&) = delete;
    DeviceTransmitController& operator=(const DeviceTransmitController&) = delete;

    // "deviceQueueSize" of "lora".
    static uint16_t queueLimit();

    // --- Queue (TransmitQueue.cpp) ------------------------------------------

    // Appends an application downlink, or puts a join response first (a
    // full queue then gives up its newest entry, which is announced as
    // "down_dropped"). False when the entry is refused.
    bool queueFrame(const Entry& entry);
    // Erases the first entry with the queue id; false when none has it.
    bool removeQueuedFrame(int32_t queueId);
    // Empties the queue and forgets the frame in flight.
    void clearQueue();
    Queue& queue() { return m_queue; }
    const Queue& queue() const { return m_queue; }

    // --- Readiness and the uplink side (TransmitQueue.cpp) -------------------

    void tickAdr();
    bool IsFrameReadyToTransmit();
    // Per-uplink update; `repeat` marks a frame that repeats one handled.
    void NewFrame(const Lora::ReceivedFrame& frame, bool repeat);
    // Completes the confirmed downlink in flight.
    void LoraAcknowledgeReceived();
    // Gives up the current attempt; always 0.
    int unscheduleFrame();
    // Moves the queued join accept into the frame.
    void loadJoinAccept();
    // The per-device maintenance step of the expiry walk: the settings
    // review, class B/C retries and the drop of unacknowledged downlinks.
    void periodicCheck();

    // --- MAC-command exchange (MacExchange.cpp) -------------------------------

    // Handles the MAC commands of one uplink (FOpts or an FPort 0 payload).
    void ReceiveOption(const Lora::ReceivedFrame& frame, const uint8_t* bytes, std::size_t count);
    // Marks the setting commands pending that would bring the session in
    // line with the profiles.
    void reviewSettings();
    // The set-up of the first data uplink of a session.
    void setUpFirstUplink(const Lora::ReceivedFrame& frame);

    // --- Frame generation and transmission -----------------------------------

    // Builds the data frame for the window on the gateway (DownlinkFrame.cpp).
    // True when a data frame with its MIC is in the frame buffer; false when
    // nothing was built or a join accept was loaded instead.
    bool GenerateDataFrame(uint64_t gatewayEui, const Lora::TransmitWindow& window);
    // Generates, checks the duty cycle, sends and announces one downlink
    // (DownlinkTransmission.cpp). The result of GenerateDataFrame.
    bool TransmitFrame(uint64_t gatewayEui, const sockaddr_in& pullAddress, const Lora::TransmitWindow& window);
    // Adds "txpk" for the frame buffer; false when the gateway is not usable.
    bool FormJsonString(uint64_t gatewayEui, Json::Value& output, int8_t window);

    // --- State ------------------------------------------------------------------

    // The frame being sent; an empty one while there is none.
    const Lora::Frame& frame() const;
    bool hasFrame() const { return m_outgoing && m_outgoing->frame.length != 0; }
    bool isJoinAccept() const { return m_joinAccept; }
    int32_t inFlightId() const { return m_inFlightId; }
    uint64_t scheduledTime() const { return m_scheduledTime; }
    bool isGpsTime() const { return m_gpsTime; }
    bool isDeviceResponseRequested() const { return m_deviceResponseRequested; }
    bool isAcknowledgementPending() const { return m_acknowledgementPending; }
    bool isConfirmedDownlink() const { return m_confirmedDownlink; }
    void setConfirmedDownlink(bool confirmed) { m_confirmedDownlink = confirmed; }
    bool isAcknowledgementReceived() const { return m_acknowledgementReceived; }
    // Base64 of the plain payload of the frame being sent.
    const std::string& payloadText() const;
    uint8_t retryCounter() const { return m_retryCounter; }
    int backoffMs() const { return m_backoffMs; }
    uint64_t lastAttempt() const { return m_lastAttempt; }

    MacCommandControllers& macCommands() { return m_macCommands; }
    const MacCommandControllers& macCommands() const { return m_macCommands; }
    BestGatewayChannel& bestGateways() { return m_bestGateways; }
    const BestGatewayChannel& bestGateways() const { return m_bestGateways; }
    SentCounts& sentCounts() { return m_sentCounts; }
    UplinkStatistics& uplinkStatistics() { return m_uplinkStatistics; }
    const UplinkStatistics& uplinkStatistics() const { return m_uplinkStatistics; }

private:
    // A frame being sent and what it carries, for its announcement and for
    // giving the attempt up. Made when a frame is built and dropped with the
    // in-flight state: most devices have no downlink most of the time.
    struct Outgoing {
        Lora::Frame frame;
        std::string payloadText;
        std::string macCommandHex;  // the MAC commands sent (FOpts or port 0)
        bool carriesHead = false;   // the frame carries the head of the queue
        std::array<bool, MacCommandControllers::COUNT> pendingBeforeFrame{};
    };
    Outgoing& outgoing();
    void clearFrame() {
        if (m_outgoing) m_outgoing->frame.clear();
    }

    // Frame, join-accept flag, times, in-flight id and GPS flag.
    void clearInFlight();
    // A frame that was built and then not sent: the MAC commands it
    // carried are pending again and the attempt is given up.
    int abandonFrame();
    // Pops the head after its downlink_queue row is deleted.
    void dropHead();
    // What becomes of the frame and its queue entry once sent; notes in
    // `sent` what the follow-up is to do about the entry.
    void finishSent(SentDownlink& sent);
    // The retry step of periodicCheck; true when it decided (stop).
    bool retryClassBc(uint64_t now, int jitter);
    void dropUnacknowledged(uint64_t now, int jitter);
    // Puts the MAC commands that are pending and fit into the frame
    // (DownlinkFrame.cpp).
    struct CommandRoom;
    void addMacCommands(CommandRoom& room, const Lora::TransmitWindow& window);
    void addNewChannelRequests(CommandRoom& room);
    void addDownlinkChannelRequests(CommandRoom& room);

    Device& m_device;
    std::unique_ptr<Outgoing> m_outgoing;
    bool m_joinAccept = false;
    uint64_t m_scheduledTime = 0;
    uint64_t m_transmitTime = 0;
    int32_t m_inFlightId = 0;
    bool m_gpsTime = false;
    bool m_deviceResponseRequested = false;
    bool m_acknowledgementPending = false;
    bool m_confirmedDownlink = false;
    bool m_acknowledgementReceived = false;
    MacCommandControllers m_macCommands;
    BestGatewayChannel m_bestGateways;
    Queue m_queue;
    uint64_t m_lastAttempt = 0;
    uint8_t m_retryCounter = 0;
    uint64_t m_lastReview = 0;
    int m_backoffMs = INITIAL_BACKOFF_MS;
    SentCounts m_sentCounts;
    UplinkStatistics m_uplinkStatistics;
};

// Reads text as JSON with a default reader; false (the error text is
// dropped) when it is not JSON.
bool parseJsonString(const std::string& text, Json::Value& value);
