/*
 * Schedules class B ping-slot and class C downlinks. scheduleClassBcDownlink picks the path by
 * device class. Each path takes its radio settings from the current channel plan, refuses frames
 * longer than the plan allows on that datarate, and searches for a time at which a gateway can
 * send. Class B walks the device's ping slots over four beacon periods counted from the current
 * GPS time. Class C tries hand-over times from 750 ms to 5 s ahead, on one gateway for a unicast
 * device or on each seen gateway for a multicast group. Each booking is written into the frame by
 * stamp and entered into the shared transmit schedule by enterWindow.
 */
#include "Device/ClassBcSchedule.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ConfigValues.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Device/ReceiveWindows.h"
#include "Lora/Aes.h"
#include "Lora/ByteOrder.h"
#include "Lora/ChannelPlan.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/ScheduleTiming.h"
#include "Lora/TimeOnAir.h"
#include "Lora/TransmitSchedule.h"
#include "Util/StatisticsCount.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

constexpr double HZ_PER_MHZ = 1000000.0;
constexpr uint32_t PREAMBLE_SYMBOLS = 8;
constexpr uint8_t BOOKING_PRIORITY = 0;
constexpr uint64_t GATEWAY_COUNTER_RANGE = 1ull << 32;
// Gateway times this close to the counter's start are not trusted.
constexpr uint64_t MINIMUM_GATEWAY_TIME_US = 2500000;

// Ping slots: the beacon reserves the first 5120 ms of a period; slots are
// 30 ms long and the first one opens 2122 ms into the period.
constexpr uint32_t BEACON_RESERVED_MS = 5120;
constexpr uint32_t PING_SLOT_MS = 30;
constexpr int64_t FIRST_SLOT_MS = 2122;
constexpr uint8_t MAX_PERIODICITY = 7;
constexpr uint32_t BEACON_PERIODS_SEARCHED = 4;
constexpr uint32_t DEFAULT_BEACON_INTERVAL_S = 128;
// The ping-slot hand-over leaves three lead times, less two milliseconds.
constexpr int64_t PING_SLOT_LEAD_FACTOR = 3;
constexpr int64_t PING_SLOT_HANDOVER_MARGIN_MS = 2;

// Class C: hand-over times from 750 ms to 5 s ahead in 250 ms steps; the
// gateway sends a lead time plus one second after the hand-over.
constexpr uint64_t CLASS_C_FIRST_MS = 750;
constexpr uint64_t CLASS_C_LAST_MS = 5000;
constexpr uint64_t CLASS_C_STEP_MS = 250;
constexpr uint64_t CLASS_C_HANDOVER_TO_AIR_MS = 1000;
constexpr uint8_t MULTICAST_CLASS_C = 2;
const char* const LOCAL_FORWARDER_ADDRESS = "127.0.0.1";

// Time on air of a downlink with an 8-symbol preamble; DOWNLINK_FRAME_OVERHEAD is added to the
// payload length first.
uint32_t frameTimeOnAir(const Lora::DatarateSpec& radio, uint16_t payloadLength) {
    return Lora::computeTimeOnAir(radio.spreadingFactor, radio.bandwidth, PREAMBLE_SYMBOLS,
                                  payloadLength + DOWNLINK_FRAME_OVERHEAD);
}

// Gateway counter value for a time in microseconds. Anything below 2.5 s becomes 0, so an unknown
// counter (0) stays 0. Larger values wrap to 32 bits, so 2^32 + 5 becomes 5.
uint64_t gatewayCounter(uint64_t time) {
    return time < MINIMUM_GATEWAY_TIME_US ? 0 : time % GATEWAY_COUNTER_RANGE;
}

// Books a window for the device's address on the shared transmit schedule. start is on the local
// monotonic clock, tmst is on the gateway's side, and gpsTime is 1 when tmst is GPS milliseconds
// rather than the gateway's counter.
void enterWindow(Device& device, uint64_t gatewayEui, uint64_t start, uint64_t tmst, uint8_t kind,
                 uint32_t duration, uint8_t gpsTime) {
    Lora::TransmitWindow window;
    window.devAddr = device.getDevAddr();
    window.gatewayEui = gatewayEui;
    window.start = start;
    window.tmst = tmst;
    window.kind = kind;
    window.duration = duration;
    window.priority = BOOKING_PRIORITY;
    window.gpsTime = gpsTime;
    Lora::transmitSchedule().add(window);
}

// Records in the frame when it must leave the gateway, when its window opens locally, and whether
// the gateway time is GPS time.
void stamp(Lora::FrameApplicationData& frame, uint64_t gatewayTime, uint64_t localTime, uint8_t gpsTime) {
    frame.scheduledTime = gatewayTime;
    frame.windowStart = localTime;
    frame.gpsTime = gpsTime;
}

// --- Class B --------------------------------------------------------------

struct PingSlotSearch {
    // Every slot tried for one frame shares these values, all fixed before the search starts, so
    // each slot is measured from the same now.
    Device& device;
    Lora::FrameApplicationData& frame;
    const char* deviceEui;
    uint32_t periodStart;  // GPS seconds
    int64_t sinceStartMs;  // now, in ms from the period start
    uint64_t now;          // monotonic ms
    uint64_t leadTimeMs;
    // Time on air at the ping-slot datarate, booked as the window duration.
    uint32_t timeOnAir;
    double frequencyMhz;
};

enum class SlotResult { TAKEN, NEXT, FAILED };

// The gateway time of a slot at GPS time `slotGpsMs`: on the gateway's own
// counter when both its clocks are known, else as GPS time.
SlotResult trySlot(PingSlotSearch& search, uint16_t slot, int64_t slotMs) {
    const int64_t leadMs = PING_SLOT_LEAD_FACTOR * static_cast<int64_t>(search.leadTimeMs);
    // A slot less than three lead times away is skipped. slotMs and sinceStartMs both count from
    // the first period's start, so slots in later periods are compared the same way.
    if (slotMs - search.sinceStartMs <= leadMs) return SlotResult::NEXT;
    const uint64_t localTime =
        search.now + static_cast<uint64_t>(slotMs - search.sinceStartMs - leadMs - PING_SLOT_HANDOVER_MARGIN_MS);
    // Asks the device's best gateways for one that is free at that time; 0 means none is, and the
    // next slot is tried.
    const uint64_t gatewayEui = search.device.transmitController().bestGateways().reserveWindow(
        0, localTime, 0, search.timeOnAir, search.frequencyMhz, BOOKING_PRIORITY);
    if (gatewayEui == 0) {
        NRV_LOG_DEBUG("Ping slot %u is not available for scheduling", static_cast<unsigned>(slot));
        return SlotResult::NEXT;
    }

    // Absolute GPS time of the slot in ms. It is kept as the gateway time when the gateway's
    // clocks cannot be related.
    const uint64_t slotGpsMs = uint64_t(search.periodStart) * 1000 + static_cast<uint64_t>(slotMs);
    std::shared_ptr<GatewayMemoryList> list = currentGatewayList();
    std::shared_ptr<Gateway> gateway = list ? list->findGateway(gatewayEui) : nullptr;
    const ClockReference tmst = gateway ? gateway->tmstReference() : ClockReference();
    const ClockReference tmms = gateway ? gateway->tmmsReference() : ClockReference();
    uint64_t gatewayTime = slotGpsMs;
    uint8_t gpsTime = 1;
    // Only with both references known is the slot converted to the gateway's counter; otherwise
    // the frame keeps GPS time and gpsTime stays 1.
    if (tmst.isKnown() && tmms.isKnown()) {
        // Current GPS time in ms: the reference's GPS reading, moved on by the monotonic time
        // elapsed since that reading was taken.
        const int64_t gpsNowMs = static_cast<int64_t>(tmms.gatewayTime + (search.now - tmms.clockMs));
        const int64_t counterNow = static_cast<int64_t>(gateway->estimateTmst(search.now));
        // The counter runs in microseconds, so the ms distance to the slot is scaled by 1000. A
        // counter now at 1,000,000 and a slot 5000 ms ahead give 6,000,000, which is then wrapped
        // to 32 bits.
        const int64_t counter = counterNow + (static_cast<int64_t>(slotGpsMs) - gpsNowMs) * 1000;
        gatewayTime = static_cast<uint64_t>(counter) % GATEWAY_COUNTER_RANGE;
        gpsTime = 0;
        // A refusal of the converted time ends the whole search with FAILED, not only this slot.
        if (!gateway->canSchedule(localTime, gatewayTime, search.timeOnAir, search.frequencyMhz, BOOKING_PRIORITY)) {
            NRV_LOG_DEBUG("ED:%s|SCHED-FAIL|Device has not checked in or Tx slot was not found", search.deviceEui);
            return SlotResult::FAILED;
        }
    }
    stamp(search.frame, gatewayTime, localTime, gpsTime);
    NRV_LOG_DEBUG("ED:%s|Opportunity in     %lld ms", search.deviceEui,
                  static_cast<long long>(localTime) - static_cast<long long>(search.now));
    enterWindow(search.device, gatewayEui, localTime, gatewayTime, Lora::TransmitWindow::PING_SLOT, search.timeOnAir,
                gpsTime);
    // Counts only ping-slot bookings that succeeded.
    addCount(networkStatistics().pkts_ping_slot);
    return SlotResult::TAKEN;
}

// Returns true once a ping slot is booked. It returns false when the beacon interval leaves no
// slots, the payload is too long for the ping-slot datarate, a gateway refuses the converted time,
// or no slot in four periods is free.
bool scheduleClassB(Device& device, Lora::FrameApplicationData& frame, const Lora::ChannelPlan& plan) {
    const std::string deviceEui = device.session().deveui.text();
    uint64_t beaconInterval = DEFAULT_BEACON_INTERVAL_S;
    // Configuration overrides the default interval and the plan's ping-slot datarate and
    // frequency. readUnsigned leaves the default in place when a key is missing or not a whole
    // number.
    ConfigValues::readUnsigned("lora", "beaconInterval", beaconInterval);
    // An interval of 5 s or less leaves no room after the 5120 ms reserved for the beacon; for
    // example, 5 gives 5000 ≤ 5120.
    if (beaconInterval == 0 || beaconInterval * 1000 <= BEACON_RESERVED_MS) {
        NRV_LOG_DEBUG("ED:%s|SCHED-FAIL|No beacon period for ping slots", deviceEui.c_str());
        return false;
    }
    uint64_t datarate = plan.getSettings().pingSlotDatarate;
    ConfigValues::readUnsigned("lora", "pingSlotDatarate", datarate);
    uint64_t frequency = plan.getPingSlotFrequency();
    ConfigValues::readUnsigned("lora", "pingSlotFrequency", frequency);
    const uint8_t pingDatarate = static_cast<uint8_t>(datarate);
    // The payload limit is looked up for the datarate actually used, after any override.
    const uint8_t maxPayload = plan.getMaxPayloadSize(pingDatarate);
    if (maxPayload < frame.length) {
        NRV_LOG_WARNING("ED:%s|SCHED-FAIL|Plan restricts ping slot downlink on DR%d of size %d, max is %d",
                        deviceEui.c_str(), pingDatarate, static_cast<int>(frame.length), maxPayload);
        return false;
    }

    uint32_t gpsSeconds = 0;
    uint8_t fraction = 0;
    getGpsTime(gpsSeconds, fraction, 0);
    const uint32_t interval = static_cast<uint32_t>(beaconInterval);
    const PingSlotTiming timing = pingSlotTiming(interval, device.getPingSlotPeriodicity());
    // periodStart is the GPS second at which the current beacon period began. For example, GPS
    // second 1000 with a 128 s interval gives 896, and sinceStartMs then starts at 104000 ms
    // before the fraction term.
    PingSlotSearch search{device,
                          frame,
                          deviceEui.c_str(),
                          gpsSeconds - gpsSeconds % interval,
                          int64_t(gpsSeconds % interval) * 1000 + fraction * 4,
                          monotonicMs(),
                          Lora::networkLeadTimeMs(),
                          frameTimeOnAir(plan.getDatarateParameters(pingDatarate), frame.length),
                          static_cast<double>(frequency) / HZ_PER_MHZ};

    // Slots are tried in time order: every slot of one period before any of the next.
    for (uint32_t period = 0; period < BEACON_PERIODS_SEARCHED; ++period) {
        const int64_t periodOffsetMs = int64_t(period) * interval * 1000;
        // Each period's offset comes from that period's own start time, so the slot pattern shifts
        // from one period to the next.
        const uint16_t offset =
            pingSlotOffset(search.periodStart + period * interval, device.getDevAddr(), timing.pingPeriod);
        for (uint32_t i = 0; i < timing.pingNb; ++i) {
            const uint16_t slot = static_cast<uint16_t>(offset + i * timing.pingPeriod);
            // Slot time in ms from the first period's start; for example, period 1 of a 128 s
            // interval and slot 100 give 128000 + 2122 + 3000 = 133122.
            const int64_t slotMs = periodOffsetMs + FIRST_SLOT_MS + int64_t(slot) * PING_SLOT_MS;
            switch (trySlot(search, slot, slotMs)) {
                case SlotResult::TAKEN: return true;
                case SlotResult::FAILED: return false;
                case SlotResult::NEXT: break;
            }
        }
    }
    // Logging only. An empty queue, or a front frame without a window start, means no slot was
    // found; otherwise another frame already holds a window.
    const auto& queue = device.transmitController().queue();
    if (queue.empty() || queue.front().windowStart == 0)
        NRV_LOG_DEBUG("ED:%s|SCHED-FAIL|Device has not checked in or Tx slot was not found", deviceEui.c_str());
    else
        NRV_LOG_DEBUG("ED:%s|SCHED-FAIL|Packet is already scheduled, cannot schedule packet", deviceEui.c_str());
    return false;
}

// --- Class C --------------------------------------------------------------

struct ClassCRadio {
    // The plan's RX2 parameters, which supply bandwidth, spreading factor and frequency for every
    // class C downlink.
    Lora::RxWindowParameters window;
    uint8_t datarate = 0;
    uint32_t timeOnAir = 0;
    double frequencyMhz = 0;
};

// Converts the gateway's pull address to dotted text and compares it with the local forwarder
// address, under the list's lock.
bool isLocalForwarder(GatewayMemoryList& list, const Gateway& gateway) {
    NRV::LockGuard guard(list.lock());
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &gateway.pullAddress().sin_addr, text, sizeof text);
    return std::string(text) == LOCAL_FORWARDER_ADDRESS;
}

// A lastSeen of 0 means nothing has been heard from the gateway; the read is done under the list's
// lock.
bool seenSinceStart(GatewayMemoryList& list, const Gateway& gateway) {
    NRV::LockGuard guard(list.lock());
    return gateway.lastSeen() != 0;
}

// Every gateway sends the group's frame; of the gateways behind the local
// packet forwarder only one.
bool scheduleMulticast(Device& device, Lora::FrameApplicationData& frame, const ClassCRadio& radio) {
    const std::string deviceEui = device.session().deveui.text();
    std::shared_ptr<GatewayMemoryList> list = currentGatewayList();
    if (!list) return false;
    const std::size_t count = list->count();
    NRV_LOG_DEBUG("ED:%s|Schedule multicast downlink %d gateways", deviceEui.c_str(), static_cast<int>(count));
    const uint64_t leadTimeMs = Lora::networkLeadTimeMs();
    bool booked = false;
    bool localForwarderBooked = false;
    // Walks the list by position, and a missing entry ends the walk. Because each booking stamps
    // the frame, the frame ends up with the times of the last gateway booked.
    for (std::size_t position = 0; position < count; ++position) {
        std::shared_ptr<Gateway> gateway = list->gatewayAt(position);
        if (!gateway) break;
        if (!seenSinceStart(*list, *gateway)) {
            NRV_LOG_DEBUG("Gateway has not been seen since server start");
            continue;
        }
        const bool local = isLocalForwarder(*list, *gateway);
        // Once one gateway behind the local forwarder is booked, the others behind it are skipped.
        if (local && localForwarderBooked) continue;
        const uint64_t now = monotonicMs();
        uint64_t ahead = CLASS_C_FIRST_MS;
        // Probes hand-over times 250 ms apart, without a gateway time, until the gateway accepts
        // one. If none is accepted below 5000 ms, the loop stops at 5000 and that time is still
        // checked below.
        while (ahead < CLASS_C_LAST_MS &&
               !gateway->canSchedule(now + ahead, 0, radio.timeOnAir, radio.frequencyMhz, BOOKING_PRIORITY))
            ahead += CLASS_C_STEP_MS;
        const uint64_t localTime = now + ahead;
        // Example: 1000 ms ahead with a 200 ms lead time gives 2200 ms, added to the counter as
        // 2,200,000 µs. An unknown counter (0) leaves the gateway time at 0.
        const uint64_t adjustMs = ahead + leadTimeMs + CLASS_C_HANDOVER_TO_AIR_MS;
        const uint64_t counterNow = gateway->estimateTmst(now);
        const uint64_t gatewayTime = counterNow != 0 ? counterNow + adjustMs * 1000 : 0;
        // This second check uses the real gateway time, and a refusal skips only this gateway.
        if (!gateway->canSchedule(localTime, gatewayTime, radio.timeOnAir, radio.frequencyMhz, BOOKING_PRIORITY)) {
            NRV_LOG_DEBUG("ED:%s|SCHED-FAIL|Scheduled slot was not available", deviceEui.c_str());
            continue;
        }
        if (local) localForwarderBooked = true;
        NRV_LOG_INFO("ED:%s|SCHED-CLASS-C|GW:%s|NS TMST: %llu ADJ: %lu GW TMST: %llu DUR: %lu", deviceEui.c_str(),
                     euiText(gateway->eui()).c_str(), static_cast<unsigned long long>(counterNow),
                     static_cast<unsigned long>(adjustMs), static_cast<unsigned long long>(gatewayTime),
                     static_cast<unsigned long>(radio.timeOnAir));
        const uint64_t counter = gatewayCounter(gatewayTime);
        stamp(frame, counter, localTime, 0);
        // Counts the gateways booked; scheduleClassC refuses the group frame once this count is
        // nonzero.
        ++frame.repeatCount;
        enterWindow(device, gateway->eui(), localTime, counter, Lora::TransmitWindow::CLASS_C, radio.timeOnAir, 0);
        booked = true;
    }
    return booked;
}

bool scheduleUnicast(Device& device, Lora::FrameApplicationData& frame, const ClassCRadio& radio) {
    const uint64_t leadTimeMs = Lora::networkLeadTimeMs();
    const uint64_t now = monotonicMs();
    BestGatewayChannel& gateways = device.transmitController().bestGateways();
    // Tries 18 offsets from 750 to 5000 ms inclusive, and the first offset at which some best
    // gateway reserves a window wins.
    for (uint64_t ahead = CLASS_C_FIRST_MS; ahead <= CLASS_C_LAST_MS; ahead += CLASS_C_STEP_MS) {
        // Both the window start and the gateway delay add one extra step. At offset 750 with a 200
        // ms lead time, localTime is now + 1000 and delayMs is 200 + 750 + 250 + 1000 = 2200.
        const uint64_t localTime = now + ahead + CLASS_C_STEP_MS;
        const uint64_t delayMs = leadTimeMs + ahead + CLASS_C_STEP_MS + CLASS_C_HANDOVER_TO_AIR_MS;
        const uint64_t gatewayEui =
            gateways.reserveWindow(0, localTime, delayMs, radio.timeOnAir, radio.frequencyMhz, BOOKING_PRIORITY);
        if (gatewayEui == 0) continue;

        std::shared_ptr<GatewayMemoryList> list = currentGatewayList();
        std::shared_ptr<Gateway> gateway = list ? list->findGateway(gatewayEui) : nullptr;
        const uint64_t counterNow = gateway ? gateway->estimateTmst(now) : 0;
        // Send time on the gateway's microsecond counter. It is 0 when the gateway is not in the
        // list or its counter is unknown, and gatewayCounter keeps 0 as 0.
        const uint64_t gatewayTime = counterNow != 0 ? counterNow + delayMs * 1000 : 0;
        NRV_LOG_INFO("ED:%s|SCHED-CLASS-C|NS TMST: %llu ADJ: %lu GW TMST: %llu",
                     device.session().deveui.text().c_str(), static_cast<unsigned long long>(counterNow),
                     static_cast<unsigned long>(delayMs), static_cast<unsigned long long>(gatewayTime));
        NRV_LOG_DEBUG("Schedule Class C downlink packet %08x", device.getDevAddr());
        const uint64_t counter = gatewayCounter(gatewayTime);
        stamp(frame, counter, localTime, 0);
        enterWindow(device, gatewayEui, localTime, counter, Lora::TransmitWindow::CLASS_C, radio.timeOnAir, 0);
        return true;
    }
    NRV_LOG_DEBUG("ED:%s|SCHED-FAIL|No gateway for a class C downlink", device.session().deveui.text().c_str());
    return false;
}

bool scheduleClassC(Device& device, Lora::FrameApplicationData& frame, const Lora::ChannelPlan& plan) {
    // Multicast kind 2 is a class C group; every other device takes the unicast path.
    const bool multicast = device.session().multicast == MULTICAST_CLASS_C;
    // A group frame goes out once through every gateway, never again.
    if (multicast && frame.repeatCount != 0) return false;
    ClassCRadio radio;
    radio.window = plan.getRxWindowParameters(&device, false, 0, 0, Lora::WINDOW_RX2);
    // The datarate is mapped as a downlink, so with the US915 plan 500 kHz at spreading factor 12
    // becomes DR8.
    radio.datarate = Lora::DatarateSpec{radio.window.bandwidth, radio.window.spreadingFactor}.toDatarate(false);
    radio.timeOnAir = frameTimeOnAir({radio.window.bandwidth, radio.window.spreadingFactor}, frame.length);
    radio.frequencyMhz = radio.window.frequency / HZ_PER_MHZ;
    const uint8_t maxPayload = plan.getMaxPayloadSize(radio.datarate);
    if (maxPayload < frame.length) {
        NRV_LOG_WARNING("ED:%s|SCHED-FAIL|Plan restricts downlink on DR%d of size %d, max is %d",
                        device.session().deveui.text().c_str(), radio.datarate, static_cast<int>(frame.length),
                        maxPayload);
        return false;
    }
    return multicast ? scheduleMulticast(device, frame, radio) : scheduleUnicast(device, frame, radio);
}

}  // namespace

// pingNb is 2 to the power (7 minus the periodicity), with the periodicity capped at 7, so
// periodicity 3 gives 16. pingPeriod is the number of 30 ms slots after the reserved 5120 ms,
// divided by pingNb. A 128 s interval gives 4096 slots, so pingPeriod is 256.
PingSlotTiming pingSlotTiming(uint32_t beaconIntervalS, uint8_t periodicity) {
    PingSlotTiming timing;
    timing.pingNb = static_cast<uint16_t>(1u << (MAX_PERIODICITY - std::min(periodicity, MAX_PERIODICITY)));
    // Intervals of 5 s or less give no slots, and so a pingPeriod of 0.
    const uint32_t slots = beaconIntervalS * 1000 > BEACON_RESERVED_MS
                               ? (beaconIntervalS * 1000 - BEACON_RESERVED_MS) / PING_SLOT_MS
                               : 0;
    timing.pingPeriod = static_cast<uint16_t>(slots / timing.pingNb);
    return timing;
}

// Beacon time and device address are written little-endian into a zeroed block, and the block is
// AES-encrypted. Its first two bytes, read as a little-endian number, are then taken modulo
// pingPeriod.
uint16_t pingSlotOffset(uint32_t beaconTime, uint32_t devAddr, uint16_t pingPeriod) {
    static const uint8_t ZERO_KEY[Lora::AES_BLOCK_SIZE] = {};
    uint8_t block[Lora::AES_BLOCK_SIZE] = {};
    Lora::writeUint32LE(block, beaconTime);
    Lora::writeUint32LE(block + 4, devAddr);
    Lora::AesContext context;
    Lora::aesSetKey(ZERO_KEY, sizeof ZERO_KEY, context);
    Lora::aesEncryptBlock(block, block, context);
    // A zero period, from an interval without slots, gives offset 0 instead of a modulo by zero.
    if (pingPeriod == 0) return 0;
    return static_cast<uint16_t>((block[0] + block[1] * 256u) % pingPeriod);
}

// A frame that already has a window start, or a device with a transmission pending, is not booked
// again. Class B is checked before class C, and a device of neither class gets false.
bool scheduleClassBcDownlink(Device& device, Lora::FrameApplicationData& frame) {
    if (frame.windowStart != 0 || device.isTransmitPending()) return false;
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr) return false;
    if (device.isClassB()) return scheduleClassB(device, frame, *plan);
    if (device.isClassCDevice()) return scheduleClassC(device, frame, *plan);
    return false;
}
