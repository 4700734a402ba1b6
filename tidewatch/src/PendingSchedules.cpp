/*
 * Keeps the schedule file names waiting to run in arrival order, together with the time the daemon
 * should look at them next. Names come from the start-up scan (addFound) or from a file that has
 * just appeared (addNoticed); processDue hands each due name to the caller's action, logs the
 * outcome and rotates names that are not due to the back. Each name is parsed again with the
 * current time at every use, so a two-field name is due whenever it is looked at.
 */
#include "PendingSchedules.h"

#include <algorithm>

#include "nrv/Logger.h"

namespace Tidewatch {

bool PendingSchedules::contains(const std::string& name) const {
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

// Rejects names that do not parse and names already queued. The next check only ever moves earlier
// here, so a start time already past makes the first check immediate.
bool PendingSchedules::addFound(const std::string& name, std::time_t now) {
    ScheduleName parsed;
    if (!parseScheduleName(name, now, parsed) || contains(name)) return false;
    m_names.push_back(name);
    m_nextCheck = std::min<std::time_t>(m_nextCheck, parsed.startTime);
    return true;
}

bool PendingSchedules::addNoticed(const std::string& name, std::time_t now) {
    ScheduleName parsed;
    if (!parseScheduleName(name, now, parsed) || contains(name)) return false;
    m_names.push_back(name);
    // With an empty queue and now = 100, a start of 150 sets the next check to 150 and a start of
    // 90 sets it to 102. Later names only pull it earlier, except the first name, which replaces
    // the idle value even when it is later.
    if (parsed.startTime < m_nextCheck || m_names.size() == 1) {
        m_nextCheck = parsed.startTime > now ? parsed.startTime : now + NOTICE_DELAY_SECONDS;
    }
    NRV_LOG_INFO("Setup time: %d", static_cast<int>(parsed.startTime));
    NRV_LOG_INFO("Next time: %d", static_cast<int>(m_nextCheck));
    return true;
}

void PendingSchedules::idle(std::time_t now) {
    if (m_names.empty()) m_nextCheck = now + IDLE_SECONDS;
}

// Falls back to the current next check when no queued name parses; otherwise answers the smallest
// start time.
std::time_t PendingSchedules::earliestStart(std::time_t now) const {
    std::time_t earliest = m_nextCheck;
    bool any = false;
    for (const std::string& name : m_names) {
        ScheduleName parsed;
        if (!parseScheduleName(name, now, parsed)) continue;
        earliest = any ? std::min<std::time_t>(earliest, parsed.startTime) : parsed.startTime;
        any = true;
    }
    return earliest;
}

// Stops once as many names were found not due as remain. Example at now = 100 with [A start 200, B
// start 50]: A is rotated to give [B, A], then B runs, one name remains with notDue = 1, and the
// loop ends with the next check at 200.
void PendingSchedules::processDue(std::time_t now, const Action& act) {
    std::size_t notDue = 0;
    while (!m_names.empty()) {
        const std::string name = m_names.front();
        NRV_LOG_INFO("Considering file \"%s\"", name.c_str());
        ScheduleName parsed;
        if (!parseScheduleName(name, now, parsed)) {
            // A name that no longer parses is dropped without being acted on.
            m_names.pop_front();
            continue;
        }
        if (now >= parsed.startTime) {
            m_names.pop_front();
            logOutcome(act(name, parsed), name, parsed.token);
        } else {
            ++notDue;
            if (m_names.size() > 1) {
                m_names.pop_front();
                m_names.push_back(name);
            }
            m_nextCheck = earliestStart(now);
            NRV_LOG_INFO("File not run yet \"%s\"", name.c_str());
        }
        if (notDue >= m_names.size()) break;
    }
    // A due file taken off after the last estimate no longer counts.
    if (!m_names.empty()) m_nextCheck = earliestStart(now);
}

// Any code other than the five outcomes, for example 0, is logged as an unknown failure.
void logOutcome(int outcome, const std::string& name, int32_t token) {
    switch (outcome) {
        case STARTED:
            NRV_LOG_INFO("Operation for \"%s\" started", name.c_str());
            break;
        case SETTINGS_INVALID:
            NRV_LOG_WARNING("Settings file \"%s\" was invalid", name.c_str());
            break;
        case START_FAILED:
            NRV_LOG_WARNING("Failed to start process for \"%s\"", name.c_str());
            break;
        case CANCELLED:
            NRV_LOG_INFO("Operation with token %d canceled", static_cast<int>(token));
            break;
        case NOTHING_TO_CANCEL:
            NRV_LOG_INFO("Operation with token %d  was not running", static_cast<int>(token));
            break;
        default:
            NRV_LOG_ERROR("Unknown failure when processing \"%s\"", name.c_str());
            break;
    }
}

}  // namespace Tidewatch
