/*
 * Counts events and returns how many happened since the last report, at most once per interval,
 * with the first report immediate.
 */
#include "Util/ThrottledReport.h"

uint64_t ThrottledReport::count(uint64_t nowMs) {
    ++m_total;
    ++m_sinceReport;
    if (m_reported && nowMs - m_reportedAtMs < m_intervalMs) return 0;
    m_reported = true;
    m_reportedAtMs = nowMs;
    const uint64_t reported = m_sinceReport;
    m_sinceReport = 0;
    return reported;
}
