/*
 * Counts the written and acknowledged records of a ring file of fixed-size slots by reading it
 * directly with pread. A 16-byte trailer at the end of the file is read in host byte order. It
 * gives the slot after the newest record, the slot size and the slot count, and the slots
 * themselves start at offset 0. The walk goes backwards from the newest record, and the caller's
 * tally is written only when the walk completes.
 */
#include "EventLogRing.h"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nrv/Logger.h>

namespace {

const uint32_t RING_MAGIC = 0x4649464F;
const off_t TRAILER_SIZE = 16;
const uint32_t MAX_RECORD_SIZE = 1024;

struct Trailer {
    uint32_t next;
    uint32_t recordSize;
    uint32_t recordCount;
    uint32_t magic;
};
static_assert(sizeof(Trailer) == TRAILER_SIZE, "ring trailer layout");

bool readExactly(int fd, void* buffer, size_t size, off_t offset) {
    return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

bool tallyOpenRing(int fd, EventLogTally& tally) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size <= TRAILER_SIZE) return false;
    Trailer trailer{};
    if (!readExactly(fd, &trailer, sizeof(trailer), status.st_size - TRAILER_SIZE)) return false;
    // next may equal recordCount; the first step then still lands on the last slot.
    if (trailer.magic != RING_MAGIC || trailer.next > trailer.recordCount || trailer.recordCount == 0 ||
        trailer.recordSize < 1 || trailer.recordSize > MAX_RECORD_SIZE)
        return false;
    NRV_LOG_DEBUG("Syslog event info recNext: %i recSize: %i recCount: %i", static_cast<int>(trailer.next),
                  static_cast<int>(trailer.recordSize), static_cast<int>(trailer.recordCount));

    std::vector<unsigned char> record(trailer.recordSize);
    uint32_t index = trailer.next;
    EventLogTally counted;
    for (uint32_t step = 0; step < trailer.recordCount; ++step) {
        // Example: with next 2 and 4 slots, the walk visits slots 1, 0, 3, 2.
        index = index == 0 ? trailer.recordCount - 1 : index - 1;
        const off_t offset = static_cast<off_t>(index) * trailer.recordSize;
        // A slot that reaches past the end of the file fails here and rejects the whole tally.
        if (!readExactly(fd, record.data(), record.size(), offset)) return false;
        if (record.front() == 0) break;  // older slots were never written
        ++counted.present;
        if (record.back() != 0) ++counted.acknowledged;
    }
    tally = counted;
    return true;
}

}  // namespace

bool tallyEventLog(const std::string& path, EventLogTally& tally) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool counted = tallyOpenRing(fd, tally);
    close(fd);
    return counted;
}

// The bounds are checked from the highest down, so 80 gives 20 and 70 gives 19.
int32_t eventLogLevelCode(uint32_t unacknowledgedPercent) {
    if (unacknowledgedPercent >= 90) return 17;
    if (unacknowledgedPercent >= 75) return 20;
    if (unacknowledgedPercent >= 66) return 19;
    return 18;
}
