/*
 * Counts present and acknowledged records with the library's ring walker instead of reading the
 * file directly, and maps an unacknowledged share to an event code.
 */
#include "EventLogTally.h"

#include <nrv/EventLogRing.h>
#include <nrv/Logger.h>

bool tallyEventLog(const std::string& path, EventLogTally& tally) {
    NRV::EventLogRing ring;
    if (!ring.open(path, false)) return false;
    NRV_LOG_DEBUG("Syslog event info recNext: %i recSize: %i recCount: %i", static_cast<int>(ring.getNext()),
                  static_cast<int>(ring.getSlotSize()), static_cast<int>(ring.getSlotCount()));
    EventLogTally counted;
    ring.startWalk();
    while (ring.nextSlot(true)) {
        ++counted.present;
        if (ring.isAcknowledged()) ++counted.acknowledged;
    }
    // A failure reported after the walk drops the counts and leaves the caller's tally as it was.
    if (ring.failed()) return false;
    tally = counted;
    return true;
}

int32_t eventLogLevelCode(uint32_t unacknowledgedPercent) {
    if (unacknowledgedPercent >= 90) return 17;
    if (unacknowledgedPercent >= 75) return 20;
    if (unacknowledgedPercent >= 66) return 19;
    return 18;
}
