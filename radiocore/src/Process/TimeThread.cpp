// The 10 ms scheduler tick: session expiry and the one-second, five-minute
// and daily jobs (all of which also run on the very first tick). Between
// ticks the thread also wakes when a booked downlink window starts, and every
// window due then goes out at once; the rows and events of what was sent are
// left to a follow-up thread.
#include <exception>

#include "Database/Exception.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkFollowUp.h"
#include "Forwarder/ForwarderActivity.h"
#include "Lora/JoinServerLog.h"
#include "Lora/TransmitSchedule.h"
#include "Process/ConfigJson.h"
#include "Process/LeapSeconds.h"
#include "Process/ConsoleService.h"
#include "Cloud/CloudClient.h"
#include "Process/TransmitScheduleTasks.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/ThreadTable.h"
#include "Process/WorkerThreads.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

const uint64_t TICK_MS = 10;
const uint64_t SECOND_TICKS = 100;
const uint64_t FIVE_MINUTE_TICKS = 30000;
const uint64_t DAY_TICKS = 8640000;
const std::size_t SESSIONS_CHECKED_PER_TICK = 10;
const std::size_t RECENT_RXPK_KEPT = 30;
const std::size_t RECENT_JOINS_KEPT = 20;

void runTick(uint64_t tick, uint64_t now, bool gpsDisabled) {
    if (DeviceMemoryList* devices = currentDeviceList()) devices->expireSessions(SESSIONS_CHECKED_PER_TICK);
    dispatchDownlinkSchedule(now);
    if (tick % SECOND_TICKS == 0) {
        refreshGatewayDutyCycle();
        recentRxpkList().trimToNewest(RECENT_RXPK_KEPT);
        Lora::trimJoinServerExchanges(RECENT_JOINS_KEPT);
    }
    if (tick % FIVE_MINUTE_TICKS == 0) reportNetworkStatistics();
    if (tick % DAY_TICKS == 0 && !gpsDisabled) updateLeapSeconds();
}

void* followUpThread(void*) {
    downlinkFollowUp().run();
    return nullptr;
}

// The follow-up thread takes over the time thread's record keeping for as
// long as the time thread runs, and finishes it after.
class FollowUpThread {
public:
    FollowUpThread() {
        m_descriptor.entry = followUpThread;
        downlinkFollowUp().open();
        const int result = startDetachedThread(m_descriptor);
        if (result == 0) return;
        downlinkFollowUp().close();
        NRV_LOG_ERROR("Unable to create downlink follow-up thread (%d): the time thread records its downlinks itself",
                      result);
    }
    ~FollowUpThread() { downlinkFollowUp().close(); }

private:
    ThreadDescriptor m_descriptor;
};

}  // namespace

void* TimeThread(void*) {
    const Json::Value& disableGps = ConfigJson::member(ConfigJson::member(networkServerConfig(), "test"), "disableGPS");
    const bool gpsDisabled = disableGps.isBool() && disableGps.asBool();
    const FollowUpThread followUps;
    Lora::TransmitSchedule& schedule = Lora::transmitSchedule();
    uint64_t nextTickAt = monotonicMs() + TICK_MS;
    for (uint64_t tick = 0;;) {
        schedule.waitForDueWindow(nextTickAt);
        if (isProcessStopping()) break;
        const uint64_t now = monotonicMs();
        try {
            if (now < nextTickAt) {
                dispatchDownlinkSchedule(now);
                continue;
            }
            // Ticks keep their pace; one held up for a whole tick or more is
            // not made up for in a burst.
            nextTickAt += TICK_MS;
            if (nextTickAt <= now) nextTickAt = now + TICK_MS;
            runTick(tick++, now, gpsDisabled);
        } catch (const Exception& exception) {
            consoleWrite(logThreadExceptionAtItsLevel("Time thread exception : ", exception) + "\n");
            sleepUnlessStopping(1000);
        } catch (const std::exception& exception) {
            NRV_LOG_ERROR("Time thread exception : %s", exception.what());
            sleepUnlessStopping(1000);
        }
    }
    return nullptr;
}
