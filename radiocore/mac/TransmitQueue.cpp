// The transmit controller's queue and the state that ties downlinks to the
// device's uplinks: readiness, the per-uplink update, acknowledgements,
// giving up attempts and the periodic class B/C retries.
#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "ConfigValues.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Device/DeviceTransmitController.h"
#include "Device/DownlinkLinks.h"
#include "DownlinkEvents.h"
#include "Lora/ChannelPlan.h"
#include "Lora/EventQueue.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/TimeOnAir.h"
#include "Util/StatisticsCount.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/DefaultJson.h"

namespace {

// This is the interval between the calls periodicCheck makes to reviewSettings.
constexpr uint64_t REVIEW_INTERVAL_MS = 5000;
// After an uplink the class A windows keep the device for rx1_delay plus this.
constexpr uint64_t CLASS_A_HOLD_MS = 4000;
constexpr uint32_t PREAMBLE_SYMBOLS = 8;
constexpr uint8_t JOIN_ACCEPT_MHDR = 0x20;

// Returns zero instead of wrapping when the clock reads earlier than then.
uint64_t millisecondsSince(uint64_t then, uint64_t now) { return now > then ? now - then : 0; }

// -500 to 499 ms, so that devices do not retry in step.
int retryJitterMs() {
    // Each thread has its own generator, seeded once; generator() % 1000 gives 0 to 999 before the
    // shift.
    thread_local std::minstd_rand generator{std::random_device{}()};
    return static_cast<int>(generator() % 1000) - 500;
}

bool isDataUplink(const Lora::ReceivedFrame& frame) {
    const uint8_t type = frame.messageType();
    return type == Lora::MTYPE_UNCONFIRMED_UP || type == Lora::MTYPE_CONFIRMED_UP;
}

}  // namespace

// This order is also the index order of Outgoing::pendingBeforeFrame, which abandonFrame walks in
// parallel with it.
std::array<OptionController*, MacCommandControllers::COUNT> MacCommandControllers::all() {
    return {&adr,          &linkCheck,     &ping,          &deviceStatus,  &deviceTime,
            &dutyCycle,    &rxParamSetup,  &rxTimingSetup, &txParamSetup,  &downlinkChannel,
            &uplinkChannel, &pingSlotInfo, &pingSlotChannel, &beaconFrequency};
}

bool parseJsonString(const std::string& text, Json::Value& value) { return NRV::parseJson(text, value); }

// Falls back to DEFAULT_QUEUE_SIZE when the setting cannot be read; a configured 0 makes
// queueFrame refuse every data entry.
uint16_t DeviceTransmitController::queueLimit() {
    uint64_t size = 0;
    if (!ConfigValues::readUnsigned("lora", "deviceQueueSize", size)) return DEFAULT_QUEUE_SIZE;
    return static_cast<uint16_t>(size);
}

// Oversized payloads are refused first. When the queue is full, a data entry is refused, while a
// join response evicts the newest entry from the back. Join responses always go in at the front
// and data entries at the back.
bool DeviceTransmitController::queueFrame(const Entry& entry) {
    if (entry.length > MAX_QUEUED_PAYLOAD) {
        NRV_LOG_ERROR("Cannot queue packet of %d bytes, too long", static_cast<int>(entry.length));
        return false;
    }
    const Lora::EUI& deviceEui = m_device.session().deveui;
    if (m_queue.size() >= queueLimit()) {
        if (!entry.joinResponse) {
            NRV_LOG_WARNING("Application Data Queue at max capacity");
            return false;
        }
        // A join starts a new session: its answer matters more than the
        // newest application downlink.
        if (!m_queue.empty()) {
            const Entry evicted = m_queue.back();
            m_queue.pop_back();
            DownlinkEvents::discard(evicted, deviceEui);
            clearFrame();
        }
    }
    if (entry.joinResponse) {
        m_queue.push_front(entry);
        NRV_LOG_INFO("ED:%s|QUEUE-TX|JOIN SIZE: %d", deviceEui.text().c_str(), static_cast<int>(entry.length));
    } else {
        m_queue.push_back(entry);
        NRV_LOG_INFO("ED:%s|QUEUE-TX|DATA SIZE: %d", deviceEui.text().c_str(), static_cast<int>(entry.length));
    }
    return true;
}

// Removes only the first entry with that id and returns false when none matches.
bool DeviceTransmitController::removeQueuedFrame(int32_t queueId) {
    auto found = std::find_if(m_queue.begin(), m_queue.end(),
                              [queueId](const Entry& entry) { return entry.queueId == queueId; });
    if (found == m_queue.end()) return false;
    m_queue.erase(found);
    return true;
}

void DeviceTransmitController::clearQueue() {
    m_queue.clear();
    // The frame in flight belongs to an entry that is gone.
    clearInFlight();
    m_retryCounter = 0;
}

void DeviceTransmitController::tickAdr() { m_macCommands.adr.countTransmitOpportunity(); }

// Returns true at the first reason it finds: a frame already built, a requested response or
// acknowledgement, queued entries, ADR wanting a LinkADRReq while checkUplinkChannels is false,
// any pending MAC command, an ADR command sequence, or an applied MAC answer.
bool DeviceTransmitController::IsFrameReadyToTransmit() {
    NRV_LOG_TRACE("IsFrameReadyToTransmit?");
    if (hasFrame()) {
        NRV_LOG_TRACE("IsFrameReadyToTransmit: AwaitingLoraAcknowledgement");
        return true;
    }
    if (m_deviceResponseRequested || m_acknowledgementPending) {
        NRV_LOG_DEBUG("Device response requested %d ACK %d", m_deviceResponseRequested, m_acknowledgementPending);
        return true;
    }
    if (!m_queue.empty()) {
        NRV_LOG_TRACE("IsFrameReadyToTransmit: queue not empty");
        return true;
    }
    MacCommandControllers& c = m_macCommands;
    if (!m_device.checkUplinkChannels() && c.adr.shouldSendLinkAdrReq()) {
        NRV_LOG_TRACE("IsFrameReadyToTransmit: adr");
        return true;
    }
    // The order only decides which reason the trace names, because any pending controller makes
    // the result true.
    const std::pair<const OptionController&, const char*> pendingChecks[] = {
        {c.deviceTime, "device time"},
        {c.linkCheck, "link check"},
        {c.ping, "ping"},
        {c.pingSlotChannel, "pingslot channel"},
        {c.beaconFrequency, "beacon frequency"},
        {c.dutyCycle, "duty cycle"},
        {c.rxParamSetup, "rx param"},
        {c.txParamSetup, "tx param"},
        {c.rxTimingSetup, "rx timing"},
        {c.deviceStatus, "device status"},
        {c.uplinkChannel, "uplink channels"},
    };
    for (const auto& check : pendingChecks) {
        if (check.first.isPending()) {
            NRV_LOG_TRACE("IsFrameReadyToTransmit: %s", check.second);
            return true;
        }
    }
    if (c.adr.hasCommandSequence()) {
        NRV_LOG_TRACE("IsFrameReadyToTransmit: adr controller");
        return true;
    }
    if (m_device.isMacAnswerApplied()) return true;
    NRV_LOG_INFO("ED:%s|FRAME-TX|Nothing to transmit", m_device.session().deveui.text().c_str());
    return false;
}

// A join request drops whatever was in flight. For other uplinks with a frame in flight, an ACK
// bit on a non-repeated uplink completes it; otherwise the frame is dropped but its entry stays
// queued. Both response flags are then rebuilt from this uplink alone, and FOpts are processed
// only for non-repeated, non-join frames.
void DeviceTransmitController::NewFrame(const Lora::ReceivedFrame& frame, bool repeat) {
    const std::string deviceEui = m_device.session().deveui.text();
    NRV_LOG_DEBUG("ED:%s|PACKET-RX|GW:%s Time_us:%llu", deviceEui.c_str(),
                  euiText(frame.reception.gatewayEui).c_str(), static_cast<unsigned long long>(frame.reception.tmst));
    NRV_LOG_DEBUG("ED:%s|PACKET-RX|Downlink Packets Queued: %d", deviceEui.c_str(), static_cast<int>(m_queue.size()));
    m_bestGateways.NewFrame(frame);

    const bool joinRequest = frame.messageType() == Lora::MTYPE_JOIN_REQUEST;
    const bool data = isDataUplink(frame);
    if (joinRequest) {
        NRV_LOG_DEBUG("ReceivedFrame ID: %d", m_inFlightId);
        clearInFlight();
    } else {
        // While the network downlink counter is still 0, the first data uplink runs
        // setUpFirstUplink before the acknowledgement is examined.
        if (data && m_device.getNwkDownCounter() == 0) setUpFirstUplink(frame);
        if (hasFrame()) {
            if ((frame.fCtrl() & Lora::FCTRL_ACK) != 0 && !repeat) {
                // The reported id is that of the queue head, or 0 on an empty queue.
                const int32_t headId = m_queue.empty() ? 0 : m_queue.front().queueId;
                queueMqttText(deviceEui, "packet_ack",
                              "{\"seqn\":" + std::to_string(m_device.getNwkDownCounter()) +
                                  ", \"id\": " + std::to_string(headId) + "}");
                LoraAcknowledgeReceived();
            } else {
                // The entry stays queued and goes out again in the next window.
                NRV_LOG_DEBUG("ReceivedFrame ID: %d", m_inFlightId);
                clearInFlight();
            }
        }
    }

    // ADR sees the ADR bit only on data uplinks; any other frame records it as false.
    const bool adrBit = data && (frame.fCtrl() & Lora::FCTRL_ADR) != 0;
    m_macCommands.adr.recordUplink(frame.frameCounter(), adrBit, frame.reception.datarate.toDatarate(true),
                                   frame.reception.snr);
    m_deviceResponseRequested = data && (frame.fCtrl() & Lora::FCTRL_ADR_ACK_REQ) != 0;
    m_acknowledgementPending = frame.isConfirmedUp();
    if (!repeat && !joinRequest && frame.fOptsLength() != 0)
        ReceiveOption(frame, frame.options(), frame.fOptsLength());
}

// Marks the acknowledgement and, unless the frame in flight was a join accept, removes the
// matching non-join entry. That removal deletes the database copy when the id is nonzero and
// publishes a cleared event when the queue empties. The in-flight state is reset in every case.
void DeviceTransmitController::LoraAcknowledgeReceived() {
    NRV_LOG_DEBUG("DeviceTransmitController::LoraAcknowledgeReceived ID: %d", m_inFlightId);
    m_acknowledgementReceived = true;
    // The entry that was in flight is completed, even when a join accept
    // went in front of it meanwhile.
    const auto inFlight = std::find_if(m_queue.begin(), m_queue.end(), [this](const Entry& entry) {
        return entry.queueId == m_inFlightId && !entry.joinResponse;
    });
    if (!m_joinAccept && inFlight != m_queue.end()) {
        const Lora::EUI& deviceEui = m_device.session().deveui;
        if (inFlight->queueId != 0)
            if (ILoraDatabase* database = currentDatabase()) database->deleteQueuedDownlink(inFlight->queueId, deviceEui);
        m_queue.erase(inFlight);
        if (m_queue.empty()) DownlinkEvents::publishCleared(deviceEui);
    }
    clearInFlight();
}

// A join response at the head cannot be rescheduled and is discarded, while a data head loses its
// window and one repeat so it is tried again. The retry counter steps back without going below
// zero, both response flags clear, and the result is always 0.
int DeviceTransmitController::unscheduleFrame() {
    if (!m_queue.empty()) {
        Entry& head = m_queue.front();
        if (head.joinResponse) {
            NRV_LOG_WARNING("Cannot unschedule join response, tossing packet");
            m_queue.pop_front();
        } else {
            NRV_LOG_WARNING("Unschedule frame");
            head.windowStart = 0;
            if (head.repeatCount != 0) --head.repeatCount;
        }
        clearFrame();
    }
    if (m_retryCounter != 0) --m_retryCounter;
    m_deviceResponseRequested = false;
    m_acknowledgementPending = false;
    return 0;
}

// Builds the outgoing frame from the head entry and removes that entry from the queue. With an
// empty queue, or a head of length 0 or 1, the frame is just the MHDR byte.
void DeviceTransmitController::loadJoinAccept() {
    Outgoing& out = outgoing();
    out.frame.data[0] = JOIN_ACCEPT_MHDR;
    out.frame.length = 1;
    m_joinAccept = true;
    out.carriesHead = false;
    out.macCommandHex.clear();
    if (m_queue.empty()) return;
    const Entry& head = m_queue.front();
    // The entry holds the whole PHYPayload; its MHDR is written above.
    if (head.length > 1) {
        std::copy(head.data + 1, head.data + head.length, out.frame.data + 1);
        out.frame.length = head.length;
    }
    m_queue.pop_front();
}

// An empty frame shared by all callers stands in when nothing is in flight, so callers always get
// a reference.
const Lora::Frame& DeviceTransmitController::frame() const {
    static const Lora::Frame none;
    return m_outgoing ? m_outgoing->frame : none;
}

const std::string& DeviceTransmitController::payloadText() const {
    static const std::string none;
    return m_outgoing ? m_outgoing->payloadText : none;
}

// The Outgoing record is created on first use and destroyed by clearInFlight.
DeviceTransmitController::Outgoing& DeviceTransmitController::outgoing() {
    if (!m_outgoing) m_outgoing.reset(new Outgoing());
    return *m_outgoing;
}

// Resets everything tied to the frame in flight, but leaves the queue and the retry counter alone.
void DeviceTransmitController::clearInFlight() {
    m_outgoing.reset();
    m_joinAccept = false;
    m_scheduledTime = 0;
    m_transmitTime = 0;
    m_inFlightId = 0;
    m_gpsTime = false;
}

// Re-enables each MAC command controller that was pending when the frame was built and no longer
// is, so commands carried in the abandoned frame are sent again. It then unschedules the head and
// clears the in-flight state.
int DeviceTransmitController::abandonFrame() {
    if (m_outgoing) {
        std::array<OptionController*, MacCommandControllers::COUNT> controllers = m_macCommands.all();
        for (std::size_t i = 0; i < controllers.size(); ++i)
            if (m_outgoing->pendingBeforeFrame[i] && !controllers[i]->isPending()) controllers[i]->enable();
    }
    const int result = unscheduleFrame();
    clearInFlight();
    return result;
}

// The queue must not be empty, since front() on an empty deque is undefined; the database copy is
// deleted only for a nonzero id.
void DeviceTransmitController::dropHead() {
    const Entry& head = m_queue.front();
    if (head.queueId != 0)
        if (ILoraDatabase* database = currentDatabase())
            database->deleteQueuedDownlink(head.queueId, m_device.session().deveui);
    m_queue.pop_front();
}

// Runs in this order: a settings review at most every 5 s or after the clock goes back, then
// nothing while class A windows may still be open, then expiry of a stale schedule, then the class
// B/C retry. The drop check runs only when the retry step returns false.
void DeviceTransmitController::periodicCheck() {
    const uint64_t now = monotonicMs();
    if (now - m_lastReview > REVIEW_INTERVAL_MS || now < m_lastReview) {
        reviewSettings();
        m_lastReview = now;
    }
    if (m_device.isTransmitPending()) {
        // With an RX1 delay of 1 s, the device is left alone until 5000 ms after its last uplink.
        const uint64_t hold = m_device.getRx1Delay() * 1000ull + CLASS_A_HOLD_MS;
        if (millisecondsSince(m_device.getLastUplinkTime(), now) <= hold) return;
        m_device.setTransmitPending(false);
    }
    const int jitter = retryJitterMs();
    const uint64_t ackTimeout = std::max(m_device.getClassCAckTimeout(), m_device.getClassBAckTimeout());
    // A head scheduled longer ago than the larger of the two ack timeouts loses its window, so it
    // can be scheduled again.
    if (!m_queue.empty() && m_queue.front().windowStart != 0 &&
        millisecondsSince(m_queue.front().windowStart, now) > ackTimeout) {
        NRV_LOG_WARNING("ED:%s|SCHED|Resetting downlink expired schedule time",
                        m_device.session().deveui.text().c_str());
        m_queue.front().windowStart = 0;
    }
    if (retryClassBc(now, jitter)) return;
    dropUnacknowledged(now, jitter);
}

// Returns true when this tick was spent on class B/C handling, which stops periodicCheck from also
// running the drop check. Attempts are spaced by the backoff plus two longest frames at the
// device's downlink datarate: a 1000 ms backoff with a 400 ms longest frame waits more than 1800
// ms.
bool DeviceTransmitController::retryClassBc(uint64_t now, int jitter) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr || m_device.getUpCounter() == 0) return false;
    const uint8_t datarate =
        m_device.isClassB() ? m_device.session().ping_slot_datarate : m_device.session().rx2_datarate_index;
    const Lora::DatarateSpec radio = plan->getDatarateParameters(datarate);
    const uint32_t longestFrameMs = Lora::computeTimeOnAir(radio.spreadingFactor, radio.bandwidth, PREAMBLE_SYMBOLS,
                                                           plan->getMaxPayloadSize(datarate));
    if (millisecondsSince(m_lastAttempt, now) <= static_cast<uint64_t>(m_backoffMs) + 2ull * longestFrameMs)
        return false;
    if (m_queue.empty()) return true;

    Entry& head = m_queue.front();
    const bool classC = m_device.isClassCDevice();
    const bool classB = m_device.isClassB();
    const auto ackTimeoutPassed = [&](uint32_t timeout) {
        return static_cast<int64_t>(millisecondsSince(m_lastAttempt, now)) > static_cast<int64_t>(timeout) + jitter;
    };
    bool scheduleNow = false;
    if (m_device.isMulticast() && head.repeatCount != 0) return false;
    // An unscheduled head that may use any window is sent right away for every device except a
    // pure class A one.
    if (head.windowStart == 0 && !(m_device.isClassA() && !classB) && head.receiveWindow == Entry::ANY_WINDOW) {
        scheduleNow = true;
    } else if (!classC && !classB) {
        return false;
    } else if (!head.confirmed) {
        return true;
    } else if (head.receiveWindow != Entry::ANY_WINDOW) {
        return false;
    } else if (classC && ackTimeoutPassed(m_device.getClassCAckTimeout())) {
        scheduleNow = m_retryCounter < head.retryMaximum;
    } else if (classB && ackTimeoutPassed(m_device.getClassBAckTimeout())) {
        scheduleNow = m_retryCounter < head.retryMaximum;
    }
    if (!scheduleNow) return false;

    // A head that already had a window counts as a further retry, while a fresh head starts the
    // count at 1.
    m_retryCounter = head.windowStart != 0 ? static_cast<uint8_t>(m_retryCounter + 1) : 1;
    head.windowStart = 0;
    const DownlinkLinks& links = downlinkLinks();
    // Success resets the backoff, and failure doubles it while it is below MAX_BACKOFF_MS;
    // m_lastAttempt is updated either way.
    if (links.scheduleClassBcDownlink && links.scheduleClassBcDownlink(m_device, head)) {
        m_backoffMs = INITIAL_BACKOFF_MS;
        m_gpsTime = false;
        m_scheduledTime = head.scheduledTime;
    } else if (m_backoffMs < MAX_BACKOFF_MS) {
        m_backoffMs *= 2;
    }
    m_lastAttempt = now;
    return true;
}

// Drops a confirmed head only after retryMaximum attempts and a further class C ack timeout plus
// jitter since the last attempt; a retryMaximum of 0 never drops. A drop deletes the database
// copy, counts it, publishes packet_drop and resets the retry counter.
void DeviceTransmitController::dropUnacknowledged(uint64_t now, int jitter) {
    if (m_queue.empty()) return;
    const Entry& head = m_queue.front();
    if (!head.confirmed || head.retryMaximum == 0 || m_retryCounter < head.retryMaximum) return;
    if (static_cast<int64_t>(millisecondsSince(m_lastAttempt, now)) <=
        static_cast<int64_t>(m_device.getClassCAckTimeout()) + jitter)
        return;
    const std::string deviceEui = m_device.session().deveui.text();
    dropHead();
    clearInFlight();
    NRV_LOG_WARNING("ED:%s|NO-ACK|Dropping downstream message, attempts exceeded", deviceEui.c_str());
    addCount(networkStatistics().pkts_dropped);
    queueMqttText(deviceEui, "packet_drop", "{\"code\":102,\"message\":\"Max retries exceeded for packet\"}");
    m_retryCounter = 0;
}
