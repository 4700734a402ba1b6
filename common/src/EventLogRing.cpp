/*
 * Reads and flags records in a ring file of equal slots followed by a trailer. The trailer gives
 * the next slot index, the slot size, the slot count and a magic word, all little-endian. open
 * checks the trailer and sizes a read buffer. startWalk then resets the walk, and each nextSlot
 * call steps back one slot from the trailer's next index, reading whole blocks of slots at a time.
 * The walk stops when every slot is seen, a read fails or an empty slot is met. The last byte of
 * each slot is the acknowledged flag, which setAcknowledged rewrites in place.
 */
#include "nrv/EventLogRing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace NRV {

namespace {

uint32_t littleEndianWord(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// pread until `length` bytes are in, or false.
bool readAt(int fd, void* buffer, std::size_t length, uint64_t offset) {
    char* cursor = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd, cursor, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        cursor += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// About this much of the ring is read at a time.
const uint32_t BLOCK_BYTES = 256 * 1024;

}  // namespace

const char* const EventLogRing::PATH = "/var/config/events.log";

EventLogRing::~EventLogRing() { close(); }

bool EventLogRing::open(const std::string& path, bool writable) {
    close();
    m_fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (m_fd < 0) return false;
    if (!checkTrailer()) {
        close();
        return false;
    }
    // The buffer holds as many whole slots as fit in BLOCK_BYTES, and at least one. For example,
    // 1000-byte slots give 262 slots, or 262000 bytes.
    m_buffer.assign(static_cast<std::size_t>(std::max(1u, BLOCK_BYTES / m_slotSize)) * m_slotSize, '\0');
    return true;
}

void EventLogRing::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool EventLogRing::checkTrailer() {
    struct stat status {};
    // A file no larger than the trailer has no room for any slot.
    if (::fstat(m_fd, &status) != 0 || status.st_size <= static_cast<off_t>(TRAILER_SIZE)) return false;
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    unsigned char trailer[TRAILER_SIZE];
    if (!readAt(m_fd, trailer, TRAILER_SIZE, fileSize - TRAILER_SIZE)) return false;
    m_next = littleEndianWord(trailer);
    m_slotSize = littleEndianWord(trailer + 4);
    m_slotCount = littleEndianWord(trailer + 8);
    const uint32_t magic = littleEndianWord(trailer + 12);
    if (magic != TRAILER_MAGIC || m_slotCount == 0 || m_next > m_slotCount || m_slotSize == 0 ||
        m_slotSize > MAX_SLOT_SIZE) {
        return false;
    }
    // A trailer that claims more slots than the file holds would send reads
    // (and flag writes) past the ring.
    return static_cast<uint64_t>(m_slotCount) * m_slotSize + TRAILER_SIZE <= fileSize;
}

void EventLogRing::startWalk() {
    m_cursor = m_next;
    m_remaining = m_slotCount;
    m_failed = false;
    m_blockSlots = 0;
}

const char* EventLogRing::currentSlot() {
    if (m_blockSlots == 0 || m_cursor < m_blockFirst || m_cursor >= m_blockFirst + m_blockSlots) {
        // The walk goes down: the block ends at the current slot.
        const uint32_t perBlock = static_cast<uint32_t>(m_buffer.size() / m_slotSize);
        // For example, with 262 slots per block, cursor 5 loads slots 0 to 5 and cursor 600 loads
        // slots 339 to 600.
        m_blockSlots = std::min(perBlock, m_cursor + 1);
        m_blockFirst = m_cursor + 1 - m_blockSlots;
        if (!readAt(m_fd, m_buffer.data(), static_cast<std::size_t>(m_blockSlots) * m_slotSize,
                    static_cast<uint64_t>(m_blockFirst) * m_slotSize)) {
            m_blockSlots = 0;
            m_failed = true;
            return nullptr;
        }
    }
    return m_buffer.data() + static_cast<std::size_t>(m_cursor - m_blockFirst) * m_slotSize;
}

bool EventLogRing::nextSlot(bool readRecord) {
    if (m_remaining == 0 || m_failed) return false;
    --m_remaining;
    // Steps down one slot, wrapping from 0 to the last slot. With m_next at 0, the walk starts at
    // slot m_slotCount - 1.
    m_cursor = (m_cursor == 0 ? m_slotCount : m_cursor) - 1;
    const char* slot = currentSlot();
    if (slot == nullptr) return false;
    // A slot whose first byte is zero ends the whole walk, not just this slot, by clearing the
    // remaining count.
    if (slot[0] == '\0') {
        m_remaining = 0;
        return false;
    }
    if (readRecord) readSlot();
    return true;
}

void EventLogRing::readSlot() {
    // This relies on nextSlot having loaded the block that holds m_cursor through currentSlot.
    const char* slot = m_buffer.data() + static_cast<std::size_t>(m_cursor - m_blockFirst) * m_slotSize;
    // The text may fill every byte but the flag, without a terminator.
    m_text.assign(slot, ::strnlen(slot, m_slotSize - 1));
    m_acknowledged = slot[m_slotSize - 1] != '\0';
}

bool EventLogRing::setAcknowledged(uint32_t id, bool acknowledged) {
    if (id == 0 || id > m_slotCount) return false;
    const unsigned char flag = acknowledged ? 1 : 0;
    // id is 1-based: the flag of id n is the last byte of slot n - 1, at n * slotSize - 1. For
    // example, with 128-byte slots, id 1 writes byte 127. On a read-only open the write fails and
    // false is returned.
    const uint64_t offset = static_cast<uint64_t>(id) * m_slotSize - 1;
    ssize_t written = -1;
    do {
        written = ::pwrite(m_fd, &flag, 1, static_cast<off_t>(offset));
    } while (written < 0 && errno == EINTR);
    return written == 1;
}

}  // namespace NRV
