// The cloud-service sender thread.
#include <atomic>
#include <algorithm>
#include <exception>
#include <string>

#include "Cloud/CloudClient.h"
#include "Database/Exception.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

const uint64_t BIND_RETRY_MS = 6000;
const uint64_t REBIND_PAUSE_MS = 1000;
// The longest the queue is left alone: the stop flag and the check-in
// time are looked at this often.
const uint64_t IDLE_WAIT_MS = 100;
const uint64_t DEFAULT_CHECKIN_SECONDS = 3600;
const uint64_t MINIMUM_CHECKIN_SECONDS = 60;

std::atomic<uint64_t> checkInInterval{DEFAULT_CHECKIN_SECONDS * 1000};

// Sends the queued requests until the stop flag is set, checking in right
// away and then once per interval.
void serveQueue() {
    bool checkedIn = false;
    uint64_t lastCheckIn = 0;
    while (!isProcessStopping()) {
        const uint64_t now = monotonicMs();
        if (!checkedIn || now - lastCheckIn > checkInIntervalMs()) {
            kelpCheckIn();
            checkedIn = true;
            lastCheckIn = now;
        }
        std::string text;
        if (!KelpSender::takeQueued(text)) {
            KelpSender::waitForQueued(IDLE_WAIT_MS);
            continue;
        }
        if (text.empty()) {
            NRV_LOG_WARNING("NULL message pulled from mqtt queue");
            sleepUnlessStopping(IDLE_WAIT_MS);
            continue;
        }
        KelpSender::sendNow(text);
    }
}

}  // namespace

uint64_t checkInIntervalMs() { return checkInInterval.load(); }

void setCheckInIntervalMs(uint64_t milliseconds) { checkInInterval.store(milliseconds); }

void resetCheckInInterval() {
    uint64_t seconds = DEFAULT_CHECKIN_SECONDS;
    const Json::Value& config = networkServerConfig();
    if (config.isObject() && config.isMember("network") && config["network"].isObject()) {
        const Json::Value& value = config["network"]["kelpCheckinInterval"];
        if (value.isUInt64()) seconds = std::max<uint64_t>(value.asUInt64(), MINIMUM_CHECKIN_SECONDS);
    }
    setCheckInIntervalMs(seconds * 1000);
}

void* KelpThread(void*) {
    while (!isProcessStopping()) {
        if (!KelpSender::bindSocket()) {
            sleepUnlessStopping(BIND_RETRY_MS);
            continue;
        }
        resetCheckInInterval();
        try {
            serveQueue();
        } catch (const Exception& exception) {
            logThreadException("Kelp Thread Msg exception : ", exception);
        } catch (const std::exception& exception) {
            NRV_LOG_ERROR("Kelp Thread Msg exception : %s", exception.what());
        }
        // Bound again after a pause, which also checks in again at once.
        KelpSender::closeSocket();
        sleepUnlessStopping(REBIND_PAUSE_MS);
    }
    return nullptr;
}
