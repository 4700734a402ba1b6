#pragma once
// Counts occurrences of something that deserves a log line now and then, not
// one line each: the first is reported at once, later ones at most once per
// interval, each report telling how many came since the one before. Not
// locked: its owner guards it.
#include <cstdint>

class ThrottledReport {
public:
    explicit ThrottledReport(uint64_t intervalMs) : m_intervalMs(intervalMs) {}

    // Counts one occurrence at monotonic time `nowMs`. When a report is due,
    // returns the number to report (this one included) and counts anew from
    // 0; otherwise returns 0.
    uint64_t count(uint64_t nowMs);
    // Every occurrence counted so far.
    uint64_t total() const { return m_total; }

private:
    uint64_t m_intervalMs;
    uint64_t m_sinceReport = 0;
    uint64_t m_total = 0;
    uint64_t m_reportedAtMs = 0;
    bool m_reported = false;
};
