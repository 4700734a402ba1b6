#pragma once
// The schedule files waiting for their start time, first come first
// considered, and the time at which the daemon looks at them next.
#include <ctime>
#include <deque>
#include <functional>
#include <string>

#include "ScheduleName.h"

namespace Tidewatch {

class PendingSchedules {
public:
    // How long the daemon waits when nothing is pending, and how long a
    // file that is already due waits after its notice.
    static constexpr std::time_t IDLE_SECONDS = 5;
    static constexpr std::time_t NOTICE_DELAY_SECONDS = 2;

    explicit PendingSchedules(std::time_t now) : m_nextCheck(now + IDLE_SECONDS) {}

    bool empty() const { return m_names.empty(); }
    std::size_t size() const { return m_names.size(); }
    std::time_t nextCheck() const { return m_nextCheck; }
    bool contains(const std::string& name) const;

    // A name found by the start-up scan: queued, and the next check moves
    // up to its start time.
    bool addFound(const std::string& name, std::time_t now);
    // A name whose file has just appeared: queued (once), and looked at by
    // its start time, or shortly when it is due already.
    bool addNoticed(const std::string& name, std::time_t now);
    // Nothing pending: the next check is an idle period away.
    void idle(std::time_t now);

    // Called for every due file with its name and parsed name; answers the
    // outcome code to log.
    using Action = std::function<int(const std::string& name, const ScheduleName& parsed)>;
    // Takes the due files off the list in order and acts on them; files
    // not yet due stay, and the next check becomes the earliest start.
    void processDue(std::time_t now, const Action& act);

private:
    std::time_t earliestStart(std::time_t now) const;

    std::deque<std::string> m_names;
    std::time_t m_nextCheck;
};

// Outcome codes of one schedule file.
enum Outcome { STARTED = 1, SETTINGS_INVALID = 2, START_FAILED = 3, CANCELLED = 4, NOTHING_TO_CANCEL = 5 };

// Logs the outcome of one file as the daemon reports it.
void logOutcome(int outcome, const std::string& name, int32_t token);

}  // namespace Tidewatch
