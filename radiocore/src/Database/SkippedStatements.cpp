/*
 * Logs, once per distinct statement text, why that statement was not sent, using a process-wide
 * set guarded by a mutex.
 */
#include "Database/SkippedStatements.h"

#include <mutex>
#include <set>

#include "nrv/Logger.h"

bool noteSkippedStatement(const std::string& statement, const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::string> noted;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Keyed on the statement text alone, so a later, different reason is not logged; the set
        // only grows.
        if (!noted.insert(statement).second) return false;
    }
    NRV_LOG_DEBUG("Statement '%s' not sent: %s", statement.c_str(), reason.c_str());
    return true;
}
