// Reserves the air time of every gateway's class B beacon in the downlink
// schedule, one beacon period ahead. The packet forwarder sends the beacon.
#include "Database/Exception.h"
#include "Lora/ChannelPlan.h"
#include "Lora/TimeOnAir.h"
#include "Process/ConfigJson.h"
#include "Process/TransmitScheduleTasks.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/WorkerThreads.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

// Used only to compute the beacon's time on air.
const uint32_t BEACON_PREAMBLE_SYMBOLS = 10;

// Milliseconds since the start of the current beacon period, on GPS time.
uint64_t intoBeaconPeriodMs(uint64_t intervalSeconds) {
    uint32_t seconds = 0;
    uint8_t fraction = 0;
    getGpsTime(seconds, fraction, 0);
    // Each unit of the fraction counts as 4 ms. For example, interval 128, seconds 1000 and
    // fraction 50 give (1000 % 128) * 1000 + 200 = 104200.
    return (seconds % intervalSeconds) * 1000 + static_cast<uint64_t>(fraction) * 4;
}

}  // namespace

void* BeaconThread(void*) {
    const Json::Value& lora = ConfigJson::member(networkServerConfig(), "lora");
    const uint64_t interval = ConfigJson::unsignedOr(ConfigJson::member(lora, "beaconInterval"), 128);
    const uint8_t datarate = static_cast<uint8_t>(ConfigJson::unsignedOr(ConfigJson::member(lora, "beaconDatarate"), 0));
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // Without a channel plan, the thread ends before reserving anything.
    if (plan == nullptr) return nullptr;
    const Lora::DatarateSpec modulation = plan->getDatarateParameters(datarate);
    const uint32_t timeOnAir = Lora::computeTimeOnAir(modulation.spreadingFactor, modulation.bandwidth,
                                                      BEACON_PREAMBLE_SYMBOLS, plan->getBeaconPayloadLength());
    // This check must come before the first intoBeaconPeriodMs call, because an interval of 0
    // would be a modulo by zero there.
    if (interval == 0) {
        NRV_LOG_INFO("Beacon is disabled");
        return nullptr;
    }
    const uint64_t periodMs = interval * 1000;

    const uint64_t offset = intoBeaconPeriodMs(interval);
    const uint64_t now = monotonicMs();
    // The current period's start on the monotonic clock, clamped to 0 when the clock is smaller
    // than the offset.
    const uint64_t periodStart = now > offset ? now - offset : 0;
    reserveBeaconAirTime(periodStart, timeOnAir);
    // Reserves both the current and the next beacon before the first wait.
    reserveBeaconAirTime(periodStart + periodMs, timeOnAir);
    NRV_LOG_DEBUG("BEACON| Waiting %lu ms for next beacon", static_cast<unsigned long>(periodMs - offset));
    // Wakes at the next period boundary; a stop during the wait ends the thread.
    if (!sleepUnlessStopping(periodMs - offset)) return nullptr;

    while (!isProcessStopping()) {
        try {
            const uint64_t start = monotonicMs();
            // Each turn derives the next boundary from GPS time again, so late wakeups do not pile
            // up. Waking 5 ms late with a 128 s interval gives next = start + 127995.
            const uint64_t next = start + periodMs - intoBeaconPeriodMs(interval);
            reserveBeaconAirTime(next, timeOnAir);
            NRV_LOG_DEBUG("BEACON| Waiting %lu ms for next beacon", static_cast<unsigned long>(next - start));
            if (!sleepUnlessStopping(next - start)) break;
            NRV_LOG_DEBUG("BEACON| Update LastBeacon %lu ms", static_cast<unsigned long>(next));
        } catch (const Exception& exception) {
            // The exception is logged and the loop goes on with the next period.
            logThreadException("Beacon Thread exception : ", exception);
        }
    }
    return nullptr;
}
