/*
 * Completes an accepted join request: it counts the request, restarts the device session from
 * zero, plans the RX1 and RX2 join-accept windows, and queues a "joined" MQTT event. Each window
 * gets a gateway reservation when the plan allows a downlink there. RX1 is booked into the shared
 * transmit schedule if it is reserved and still ahead; otherwise RX2 is booked. If no window can
 * be booked, the device's frame is unscheduled. Counter persistence is switched on only after a
 * booking succeeds.
 */
#include "Lora/JoinCompletion.h"

#include <rapidjson/document.h>

#include <string>
#include <utility>

#include "ConfigValues.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Device/ReceiveWindows.h"
#include "Lora/ChannelPlan.h"
#include "Lora/EventQueue.h"
#include "Lora/MacLinks.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/ScheduleTiming.h"
#include "Lora/TimeOnAir.h"
#include "Lora/TransmitSchedule.h"
#include "Process/ProcessIdentity.h"
#include "Util/StatisticsCount.h"
#include "UplinkEvent.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "Util/InlineJsonDocument.h"

namespace {

constexpr uint64_t SECOND_WINDOW_AFTER_FIRST_MS = 1000;
constexpr uint64_t SECOND_WINDOW_AFTER_FIRST_US = 1000000;
constexpr double HZ_PER_MHZ = 1000000.0;
constexpr uint8_t JOIN_ACCEPT_PRIORITY = 0;

// start is the monotonic time by which sending must begin and tmst the gateway's microsecond
// counter for the same moment. gateway holds the reserved gateway EUI, or 0 while none is
// reserved.
struct JoinAcceptWindow {
    uint8_t kind = 0;
    uint64_t start = 0;  // monotonic ms
    uint64_t tmst = 0;   // gateway µs
    Lora::RxWindowParameters radio;
    uint32_t duration = 0;
    uint64_t gateway = 0;
};

// The session starts from nothing: counters 0, the join request is its
// first uplink, and the gateway that heard it answers.
void restartSession(Device& device, Lora::ReceivedFrame& joinRequest) {
    DeviceSession& session = device.session();
    session.up_counter = 0;
    // The stored up counter is reset only for devices that persist their counters.
    if (device.isPersistingCounters()) device.storeUpCounter(0);
    session.nwk_down_counter = 0;
    device.saveDownlinkState();

    DeviceTransmitController& controller = device.transmitController();
    controller.NewFrame(joinRequest, false);
    controller.setConfirmedDownlink(false);
    device.setUplinkAccepted(false);
    device.setLastUplinkTime(monotonicMs());
    UtcTimeRecord now;
    currentUtcTime(now);
    device.setLastUplinkUtc(now);

    if (ILoraDatabase* database = currentDatabase()) {
        // The join request is stored as an uplink with counter 0, matching the reset session.
        database->insertUplinkPacket(joinRequest, device.getDevAddr(), 0);
        database->updateUpCounter(device.getDevAddr(), 0);
    }
}

uint64_t firstWindowStart(const Lora::ReceivedFrame& joinRequest) {
    // The window start is reception time plus the join-accept delay, minus the network lead time:
    // 10000 + 5000 - 100 gives 14900 ms.
    return joinRequest.reception.receivedAt + receiveDelays.joinAcceptDelayMs - Lora::networkLeadTimeMs();
}

JoinAcceptWindow prepareWindow(Device& device, const Lora::ReceivedFrame& joinRequest, uint8_t kind) {
    const Lora::ChannelPlan& plan = *Lora::currentChannelPlan;
    const uint64_t delayMs = receiveDelays.joinAcceptDelayMs;
    const bool second = kind == Lora::TransmitWindow::RX2;
    JoinAcceptWindow window;
    window.kind = kind;
    // RX2 lies one second after RX1 on both clocks, kept in step. With tmst 2000000 and a 5000 ms
    // delay, RX1 falls at 7000000 µs and RX2 at 8000000 µs.
    window.start = firstWindowStart(joinRequest) + (second ? SECOND_WINDOW_AFTER_FIRST_MS : 0);
    window.tmst = joinRequest.reception.tmst + delayMs * 1000 + (second ? SECOND_WINDOW_AFTER_FIRST_US : 0);
    window.radio = plan.getRxWindowParameters(&device, true, joinRequest.reception.frequency,
                                              joinRequest.reception.datarate.toDatarate(true),
                                              second ? Lora::WINDOW_RX2 : Lora::WINDOW_RX1);
    // The plan's length, whether or not this accept carries a channel list.
    window.duration = Lora::computeTimeOnAirPadded(window.radio.spreadingFactor, plan.getJoinAcceptLength(),
                                                   window.radio.bandwidth);
    return window;
}

void book(Device& device, const JoinAcceptWindow& window) {
    NRV_LOG_INFO("ED:%s|SCHED-TX|Use RX%d TOA:%d ms", device.session().deveui.text().c_str(), window.kind,
                 static_cast<int>(window.duration));
    Lora::TransmitWindow booked;
    booked.devAddr = device.getDevAddr();
    booked.gatewayEui = window.gateway;
    booked.start = window.start;
    booked.tmst = window.tmst;
    booked.kind = window.kind;
    booked.duration = window.duration;
    booked.priority = JOIN_ACCEPT_PRIORITY;
    Lora::transmitSchedule().add(booked);
    DeviceTransmitController::Queue& queue = device.transmitController().queue();
    // The device's first queued frame learns when its window opens.
    if (!queue.empty()) queue.front().windowStart = window.start;
}

// True when the join accept got a window.
bool bookJoinAccept(Device& device, const Lora::ReceivedFrame& joinRequest, JoinAcceptWindow& first,
                    JoinAcceptWindow& second) {
    BestGatewayChannel& gateways = device.transmitController().bestGateways();
    const uint32_t key = joinRequest.micKey();
    for (JoinAcceptWindow* window : {&first, &second})
        if (isPlanDownlinkWindow(device, window->kind, window->radio.frequency))
            window->gateway = gateways.reserveWindow(key, window->start, window->tmst, window->duration,
                                                     window->radio.frequency / HZ_PER_MHZ, JOIN_ACCEPT_PRIORITY);
    NetworkStatistics& statistics = networkStatistics();
    // RX1 is used only if a gateway was reserved, the test switch does not disable it, and its
    // start is still in the future.
    if (first.gateway != 0 && !ConfigValues::isTrue("test", "disableRxJoin1") && monotonicMs() < first.start) {
        book(device, first);
        addCount(statistics.tx_joins_1st_wnd);
        addCount(statistics.pkts_1st_wnd);
        return true;
    }
    const std::string devAddrText = uint64ToHex(device.getDevAddr(), 8, '-');
    // Once the RX2 start has passed, or the test switch disables RX2, the accept is dropped.
    if (ConfigValues::isTrue("test", "disableRxJoin2") || isPastJoinAcceptWindows(joinRequest)) {
        addCount(statistics.tx_joins_dropped);
        addCount(statistics.pkts_dropped);
        NRV_LOG_WARNING("Response packet dropped, could not schedule, too late : %s", devAddrText.c_str());
        return false;
    }
    // RX2 is still ahead but no gateway could be reserved for it.
    if (second.gateway == 0) {
        addCount(statistics.tx_joins_dropped);
        NRV_LOG_WARNING("Response packet dropped, could not schedule : %s", devAddrText.c_str());
        return false;
    }
    book(device, second);
    addCount(statistics.tx_joins_2nd_wnd);
    addCount(statistics.pkts_2nd_wnd);
    return true;
}

void addText(rapidjson::Document& event, const char* name, const std::string& value) {
    rapidjson::Document::AllocatorType& allocator = event.GetAllocator();
    // The member name is stored as a reference, not copied, so it must outlive the document; every
    // caller passes a string literal. The value is copied into the document's allocator.
    event.AddMember(rapidjson::StringRef(name), rapidjson::Value(value.c_str(), allocator), allocator);
}

}  // namespace

bool isPastJoinAcceptWindows(const Lora::ReceivedFrame& joinRequest) {
    // True from the moment the RX2 window should have started.
    return monotonicMs() >= firstWindowStart(joinRequest) + SECOND_WINDOW_AFTER_FIRST_MS;
}

std::string joinedEventText(const Device& device, bool remote) {
    InlineJsonDocument event;
    event.SetObject();
    addText(event, "joineui", device.session().joineui.text());
    const Device::Information& information = device.information();
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &information.name},
        {"product_id", &information.product_id},
        {"serial_number", &information.serial_number},
        {"hardware_version", &information.hardware_version},
        {"firmware_version", &information.firmware_version},
    };
    // Device information fields are added only when non-empty.
    for (const auto& text : texts)
        if (!text.second->empty()) addText(event, text.first, *text.second);
    addText(event, "appeui", device.session().appeui.text());
    // This gateway's own EUI, not that of the gateway that heard the request.
    addText(event, "gweui", euiText(processIdentity().cardEui));
    event.AddMember("remote", remote, event.GetAllocator());
    return UplinkEvent::compactText(event);
}

void completeJoin(Device& device, Lora::ReceivedFrame& joinRequest, bool remote) {
    const std::string deviceEui = device.session().deveui.text();
    NetworkStatistics& statistics = networkStatistics();
    addCount(statistics.rx_joins_ok);
    addCount(statistics.rx_pkts);
    device.setTransmitPending(true);
    NRV_LOG_INFO("ED:%s|JOINREQ-OK|JOINS: %lu UP: %lu", deviceEui.c_str(),
                 static_cast<unsigned long>(statistics.rx_joins), static_cast<unsigned long>(statistics.rx_pkts));

    ++device.transmitController().uplinkStatistics().accepted;
    if (GatewayView* gateways = macLinks().gateways)
        gateways->count(joinRequest.reception.gatewayEui, GatewayView::UPLINKS_OK);
    // The frame is marked as a join request before restartSession hands it to the transmit
    // controller and the database.
    joinRequest.joinRequest = true;
    restartSession(device, joinRequest);

    // prepareWindow dereferences the channel plan, so a missing plan has to stop the join here.
    if (Lora::currentChannelPlan == nullptr) {
        NRV_LOG_ERROR("ED:%s|JOIN-ACCEPT|No channel plan", deviceEui.c_str());
        device.transmitController().unscheduleFrame();
        return;
    }
    JoinAcceptWindow first = prepareWindow(device, joinRequest, Lora::TransmitWindow::RX1);
    JoinAcceptWindow second = prepareWindow(device, joinRequest, Lora::TransmitWindow::RX2);
    NRV_LOG_INFO("ED:%s|JOIN-ACCEPT|DevAddr: %08X", deviceEui.c_str(), device.getDevAddr());
    // The event is queued before booking, so it goes out even if the join accept is then dropped.
    queueMqttText(deviceEui, "joined", joinedEventText(device, remote));

    if (!bookJoinAccept(device, joinRequest, first, second)) {
        device.transmitController().unscheduleFrame();
        return;
    }
    // Reached only when a window was booked.
    device.enableCounterPersistence();
}
