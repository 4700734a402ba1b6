/*
 * Each tick tallies the event log ring and turns the unacknowledged share, in percent, into a
 * level code. A system event with that code is raised only when the code differs from the one
 * raised last.
 */
#include "MonitorSyslogEvent.h"

#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "AlertServer.h"
#include "EventLogTally.h"
#include <nrv/EventLogRing.h>
#include "MonitorFactories.h"

const char* const MonitorSyslogEvent::EVENT_LOG_PATH = NRV::EventLogRing::PATH;

bool MonitorSyslogEvent::init() {
    NRV_LOG_DEBUG("Syslog event module init");
    server_.addTimer(this, TICK_MS, TICK_TIMER);
    return true;
}

void MonitorSyslogEvent::onAlarm(int32_t) {
    NRV_LOG_DEBUG("Syslog event onAlarm");
    // Rearmed before any early return, so a skipped tick still leaves the next one armed.
    server_.addTimer(this, TICK_MS, TICK_TIMER);

    // A missing, short or torn log only skips this tick.
    EventLogTally tally;
    if (!tallyEventLog(NRV::Paths::map(EVENT_LOG_PATH), tally)) return;
    // Also guarantees a nonzero divisor for the percentage below.
    if (tally.present < MIN_RECORDS) return;
    const uint64_t unacknowledged = tally.present - tally.acknowledged;
    // Example: 200 present and 50 acknowledged give 150 * 100 / 200 = 75 percent.
    const int32_t code = eventLogLevelCode(static_cast<uint32_t>(unacknowledged * 100 / tally.present));
    // A repeated code is dropped, so a band raises one event until the share moves to another
    // band.
    if (code == lastLevel_) return;
    lastLevel_ = code;
    const NRV::SecurityEvent event = NotifySystemEvent::makeRecord(code);
    server_.notify(NotifySystemEvent(&event));
}

void MonitorSyslogEvent::onMessage(const void*) { NRV_LOG_ERROR("Syslog event onMessage"); }

std::unique_ptr<Monitor> makeMonitorSyslogEvent(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorSyslogEvent(server));
}
