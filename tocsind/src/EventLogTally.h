#pragma once
// How much of the system logger's event-log ring is still unacknowledged,
// for the alert daemon's event-log monitor.
#include <cstdint>
#include <string>

struct EventLogTally {
    uint32_t present = 0;
    uint32_t acknowledged = 0;
};

// Walks the ring backwards from the newest record up to the first empty slot.
// False (tally unusable) when the file is missing, too short, has a bad
// trailer or a read fails: the writer may be half-way through a record.
bool tallyEventLog(const std::string& path, EventLogTally& tally);

// The system event code of an unacknowledged share in percent:
// 90 and above 17, 75 to 89 20, 66 to 74 19, up to 65 18.
int32_t eventLogLevelCode(uint32_t unacknowledgedPercent);
