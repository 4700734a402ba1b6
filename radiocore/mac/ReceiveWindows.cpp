/*
 * Decides where a device's next downlink goes after an uplink. RX1 and RX2 are prepared from the
 * channel plan, and a gateway slot is reserved for each window on a plan downlink frequency.
 * Windows the frame cannot fit, or that the queued message, test settings or the choice rule
 * exclude, are then dropped. The window left is booked in the transmit schedule. When none is
 * left, a confirmed uplink's acknowledgement is counted and reported as dropped. Throughout, a
 * window's gateway set to 0 is the sign that it will not be used.
 */
#include "Device/ReceiveWindows.h"

#include <string>

#include "ConfigValues.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Lora/ChannelPlan.h"
#include "Lora/EventQueue.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/ScheduleTiming.h"
#include "Lora/TimeOnAir.h"
#include "Lora/TransmitSchedule.h"
#include "Util/StatisticsCount.h"
#include "nrv/Logger.h"

namespace {

// RX2 opens one second after RX1, stated in both clocks: monotonic milliseconds for the schedule
// and gateway microseconds for tmst.
constexpr uint64_t RX2_AFTER_RX1_MS = 1000;
constexpr uint64_t RX2_AFTER_RX1_US = 1000000;
constexpr double HZ_PER_MHZ = 1000000.0;
// A window that answers nothing but an empty poll may be displaced by any
// booking that matters more.
constexpr uint8_t PRIORITY_ANSWER = 0;
constexpr uint8_t PRIORITY_EMPTY_POLL = 1;

// One receive window's timing, radio settings, airtime and payload capacity. The gateway stays 0
// unless a slot was reserved.
struct ReceiveWindow {
    int8_t number = 0;
    uint64_t start = 0;  // monotonic ms
    uint64_t tmst = 0;   // gateway µs
    Lora::RxWindowParameters radio;
    uint8_t datarate = 0;
    uint32_t duration = 0;
    uint8_t maxPayload = 0;
    uint64_t gateway = 0;  // 0: no gateway takes it
};

// Join accepts left at the head belong to windows that have passed.
void dropStaleJoinResponses(DeviceTransmitController::Queue& queue) {
    while (!queue.empty() && queue.front().joinResponse) queue.pop_front();
}

// Bytes on air for the head of the queue. An empty queue still sends an overhead-only frame.
uint32_t frameSize(const DeviceTransmitController::Queue& queue) {
    return queue.empty() ? DOWNLINK_FRAME_OVERHEAD : queue.front().length + DOWNLINK_FRAME_OVERHEAD;
}

ReceiveWindow prepareWindow(Device& device, const Lora::ReceivedFrame& uplink, int8_t number, uint64_t start,
                            uint64_t tmst, uint32_t size) {
    // Callers rely on a loaded plan; openReceiveWindows returns early without one.
    const Lora::ChannelPlan& plan = *Lora::currentChannelPlan;
    ReceiveWindow window;
    window.number = number;
    window.start = start;
    window.tmst = tmst;
    // The plan maps the uplink's frequency and datarate to this window's frequency, bandwidth and
    // spreading factor.
    window.radio = plan.getRxWindowParameters(&device, false, uplink.reception.frequency,
                                              uplink.reception.datarate.toDatarate(true), number);
    // The downlink datarate index is recovered from bandwidth and spreading factor, then used to
    // look up the payload limit.
    window.datarate = Lora::DatarateSpec{window.radio.bandwidth, window.radio.spreadingFactor}.toDatarate(false);
    window.duration = Lora::computeTimeOnAirPadded(window.radio.spreadingFactor, size, window.radio.bandwidth);
    window.maxPayload = plan.getMaxPayloadSize(window.datarate);
    // A window outside the plan's downlink channels keeps gateway 0 and is never booked.
    if (!isPlanDownlinkWindow(device, number, window.radio.frequency)) return window;
    // Whatever reserveWindow returns becomes the window's gateway. The reservation is keyed by the
    // uplink's MIC.
    window.gateway = device.transmitController().bestGateways().reserveWindow(
        uplink.micKey(), window.start, window.tmst, window.duration, window.radio.frequency / HZ_PER_MHZ,
        PRIORITY_ANSWER);
    return window;
}

// A blank downlink goes first so that the acknowledgement and the MAC
// answers still reach the device when the queued one fits no window.
void putBlankDownlinkFirst(DeviceTransmitController::Queue& queue) {
    // Port 1, sent once with no retries.
    Lora::FrameApplicationData blank;
    blank.port = 1;
    blank.retryMaximum = 0;
    queue.push_front(blank);
}

// Compares the whole frame size with each window's maximum payload and excludes any window it
// exceeds. When it fits neither, both windows stay open and a blank frame goes ahead of the
// message.
void applyPayloadLimits(Device& device, DeviceTransmitController::Queue& queue, uint32_t size,
                        ReceiveWindow& rx1, ReceiveWindow& rx2) {
    const std::string deviceEui = device.session().deveui.text();
    const bool fitsRx1 = rx1.maxPayload >= size;
    const bool fitsRx2 = rx2.maxPayload >= size;
    if (!fitsRx1 && !fitsRx2) {
        NRV_LOG_WARNING("ED:%s|SCHED-FAIL|Plan restricts downlink on RX1 DR%d of size %d, max is %d", deviceEui.c_str(),
                        rx1.datarate, static_cast<int>(size), rx1.maxPayload);
        NRV_LOG_WARNING("ED:%s|SCHED-FAIL|Plan restricts downlink on RX2 DR%d of size %d, max is %d", deviceEui.c_str(),
                        rx2.datarate, static_cast<int>(size), rx2.maxPayload);
        putBlankDownlinkFirst(queue);
    } else if (!fitsRx1) {
        NRV_LOG_WARNING("Can only fit in RX2 size: %d Rx1: %d:%d Rx2: %d:%d", static_cast<int>(size), rx1.datarate,
                        rx1.maxPayload, rx2.datarate, rx2.maxPayload);
        // Too big for RX1 only, so RX1 drops out.
        rx1.gateway = 0;
    } else if (!fitsRx2) {
        // The frame would not fit the slower window either.
        NRV_LOG_WARNING("Can only fit in RX1 size: %d Rx1: %d:%d Rx2: %d:%d", static_cast<int>(size), rx1.datarate,
                        rx1.maxPayload, rx2.datarate, rx2.maxPayload);
        rx2.gateway = 0;
    }
}

// True while a RxParamSetup, RxTimingSetup or DlChannel request waits; each of these changes where
// or how the device listens.
bool settingCommandPending(Device& device) {
    MacCommandControllers& commands = device.transmitController().macCommands();
    return commands.rxParamSetup.isPending() || commands.rxTimingSetup.isPending() ||
           commands.downlinkChannel.isPending();
}

// The window that goes out, or null. The losing window's gateway is cleared.
ReceiveWindow* choose(Device& device, ReceiveWindow& rx1, ReceiveWindow& rx2) {
    if (rx1.gateway == 0 && rx2.gateway == 0) return nullptr;
    if (rx2.gateway == 0) return &rx1;
    if (rx1.gateway == 0) return &rx2;
    // A setting command must be answered where the device still listens
    // with its present settings.
    if (settingCommandPending(device) || rx1.datarate >= rx2.datarate) {
        // With a pending setting, or RX1 at least as fast, RX1 goes; for example, RX1 DR5 against
        // RX2 DR0.
        rx2.gateway = 0;
        return &rx1;
    }
    // Otherwise RX2 has the higher datarate, for example RX1 DR0 against RX2 DR3.
    rx1.gateway = 0;
    return &rx2;
}

// Adds the window to the shared transmit schedule for the device's address and gateway. It also
// notes the start on the queued message and counts the booking under first- or second-window
// statistics.
void book(Device& device, const ReceiveWindow& window, uint8_t priority) {
    NRV_LOG_INFO("ED:%s|SCHED-TX|Use RX%d TOA:%d ms", device.session().deveui.text().c_str(), window.number,
                 static_cast<int>(window.duration));
    Lora::TransmitWindow booked;
    booked.devAddr = device.getDevAddr();
    booked.gatewayEui = window.gateway;
    booked.start = window.start;
    booked.tmst = window.tmst;
    booked.kind = window.number == Lora::WINDOW_RX1 ? Lora::TransmitWindow::RX1 : Lora::TransmitWindow::RX2;
    booked.duration = window.duration;
    booked.priority = priority;
    Lora::transmitSchedule().add(booked);
    DeviceTransmitController::Queue& queue = device.transmitController().queue();
    // The queued head remembers when its window opens.
    if (!queue.empty()) queue.front().windowStart = window.start;
    NetworkStatistics& statistics = networkStatistics();
    addCount(window.number == Lora::WINDOW_RX1 ? statistics.pkts_1st_wnd : statistics.pkts_2nd_wnd);
}

// Handles a confirmed uplink whose acknowledgement no window can carry. It is counted in network
// and device statistics and published as MQTT event packet_drop with code 101. The device's
// transmit flag is cleared.
void dropUnanswerableAcknowledgement(Device& device) {
    const std::string deviceEui = device.session().deveui.text();
    NRV_LOG_WARNING("ED:%s|PKT-DROP|Rx1 and Rx2 could not be scheduled", deviceEui.c_str());
    addCount(networkStatistics().pkts_dropped);
    ++device.transmitController().sentCounts().dropped;
    queueMqttText(deviceEui, "packet_drop", R"({"code":101,"message":"Downlink ACK could not be scheduled"})");
    device.setTransmitPending(false);
}

}  // namespace

// Whether the plan lists the frequency as a downlink channel; a warning is logged when it does
// not.
bool isPlanDownlinkWindow(const Device& device, int window, uint32_t frequency) {
    if (Lora::currentChannelPlan->isDownlinkFrequency(frequency)) return true;
    NRV_LOG_WARNING("ED:%s|SCHED-FAIL|RX%d on %u Hz is outside the plan's downlink channels, not sent",
                    device.session().deveui.text().c_str(), window, static_cast<unsigned>(frequency));
    return false;
}

void openReceiveWindows(Device& device, const Lora::ReceivedFrame& uplink) {
    // Without a loaded channel plan no window is opened.
    if (Lora::currentChannelPlan == nullptr) return;
    DeviceTransmitController::Queue& queue = device.transmitController().queue();
    // Stale join accepts go first so that frameSize measures the message that really comes next.
    dropStaleJoinResponses(queue);
    const uint32_t size = frameSize(queue);

    // RX1 start on the monotonic clock is the reception time, less the network lead time, plus the
    // device's RX1 delay in seconds. Received at 50 000 ms with a 1 s delay and a 100 ms lead, RX1
    // is booked for 50 900 ms.
    const uint64_t rx1Start =
        uplink.reception.receivedAt - Lora::networkLeadTimeMs() + uint64_t(device.getRx1Delay()) * 1000;
    // The same instant on the gateway's microsecond counter, taken from the uplink's tmst.
    const uint64_t rx1Tmst = uplink.reception.tmst + receiveDelays.rx1DelayMicros;
    ReceiveWindow rx1 = prepareWindow(device, uplink, Lora::WINDOW_RX1, rx1Start, rx1Tmst, size);
    ReceiveWindow rx2 = prepareWindow(device, uplink, Lora::WINDOW_RX2, rx1Start + RX2_AFTER_RX1_MS,
                                      rx1Tmst + RX2_AFTER_RX1_US, size);
    applyPayloadLimits(device, queue, size, rx1, rx2);

    // The queued message may restrict itself to one window.
    if (!queue.empty()) {
        const uint8_t choice = queue.front().receiveWindow;
        if (choice == Lora::FrameApplicationData::RX2_ONLY) rx1.gateway = 0;
        if (choice == Lora::FrameApplicationData::RX1_ONLY) rx2.gateway = 0;
    }
    // A disabled window counts as one no gateway can take.
    if (ConfigValues::isTrue("test", "disableRxWindow1")) rx1.gateway = 0;
    if (ConfigValues::isTrue("test", "disableRxWindow2")) rx2.gateway = 0;

    const bool confirmed = uplink.isConfirmedUp();
    if (const ReceiveWindow* chosen = choose(device, rx1, rx2)) {
        // An overhead-only size after an unconfirmed uplink counts as an empty poll.
        const bool emptyPoll = size == DOWNLINK_FRAME_OVERHEAD && !confirmed;
        book(device, *chosen, emptyPoll ? PRIORITY_EMPTY_POLL : PRIORITY_ANSWER);
        return;
    }
    // With no window left, only a confirmed uplink is reported; an unconfirmed one simply gets no
    // downlink.
    if (confirmed) dropUnanswerableAcknowledgement(device);
}
