// Paces the spectral scans of the gateways: cycles over the configured
// frequency ranges until the stop criterion is met.
#include <tuple>

#include "Lora/SpectralScan.h"
#include "Process/StopFlag.h"
#include "Process/WorkerThreads.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"

namespace {

const uint64_t STEP_MS = 1000;
const uint64_t NOT_SCHEDULED_PAUSE_MS = 10000;
const uint8_t STOP_BY_DURATION = 1;
const uint8_t STOP_BY_COUNT = 2;

// Tuples compare lexicographically, so the fields are compared from year down to second. Equal
// times count as at or after.
bool isAtOrAfter(const TimeRecord& time, const TimeRecord& reference) {
    return std::tie(time.year, time.month, time.day, time.hour, time.minute, time.second) >=
           std::tie(reference.year, reference.month, reference.day, reference.hour, reference.minute, reference.second);
}

// Waits for the configured start time; false when the stop flag ends it.
bool waitForStart(const SpectralScan& scan) {
    TimeRecord now;
    currentUtcTime(now);
    // A start time already in the past gives a fixed 10-second pause, after which scanning begins.
    // Otherwise the thread sleeps until the start time.
    if (!isAtOrAfter(scan.startAt, now)) return sleepUnlessStopping(NOT_SCHEDULED_PAUSE_MS);
    const int64_t seconds = secondsUntil(scan.startAt);
    NRV_LOG_DEBUG("Spectral Scan set for future time, snoozing for %ld seconds", static_cast<long>(seconds));
    // A zero or negative count from secondsUntil means no sleep, only a check of the stop flag.
    return sleepUnlessStopping(seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0);
}

void startNextCycle(SpectralScan& scan) {
    // Clears the per-range progress so the next cycle starts again from the first range.
    scan.currentRange = 0;
    for (SpectralScan::Range& range : scan.ranges) {
        range.requested = 0;
        range.completed = 0;
    }
}

}  // namespace

void* SpectralScanThread(void*) {
    SpectralScan& scan = spectralScanSettings;
    if (!scan.enabled) return nullptr;
    if (scan.ranges.empty()) {
        NRV_LOG_DEBUG("Spectral Scan enabled without ranges, nothing to scan");
        return nullptr;
    }
    if (!waitForStart(scan)) return nullptr;

    uint64_t elapsedMs = 0;
    uint32_t completedCycles = 0;
    // Each pass sleeps one step; a stop request ends the thread here.
    while (sleepUnlessStopping(STEP_MS)) {
        // Only these steps count towards the duration, not the pauses.
        elapsedMs += STEP_MS;
        // A cycle counts as done only when the last range reports completion. Until then, every
        // step sends another request.
        if (!scan.ranges.back().completed) {
            scan.sendScanRequest();
            continue;
        }
        startNextCycle(scan);
        ++completedCycles;
        // A limit of 0 disables the count criterion. With a limit of 3, the loop breaks right
        // after the third completed cycle.
        const bool countReached = scan.stopCriteria == STOP_BY_COUNT && scan.limit != 0 && completedCycles >= scan.limit;
        // duration is compared with elapsedMs, which grows by 1000 per step, so it is taken in
        // milliseconds.
        const bool durationReached = scan.stopCriteria == STOP_BY_DURATION && elapsedMs >= scan.duration;
        if (countReached || durationReached) break;
        // This is the pause between cycles; a stop during it ends the thread.
        if (!sleepUnlessStopping(scan.interval)) break;
    }
    return nullptr;
}
