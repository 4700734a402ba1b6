#pragma once
// The event log ring file that the board's system logger writes
// ("/var/config/events.log"): `count` slots of `size` bytes, then a 16-byte
// trailer of four little-endian 32-bit words: the slot written next, the slot
// size, the slot count and the magic 0x4649464F. A slot holds the record text
// (zero-terminated unless it fills all but the last byte; a zero first byte
// marks an empty slot) and, in its last byte, the acknowledgement flag.
//
// The logger and the alert daemon use the file at the same time without a
// lock: the trailer is read once, the slots as the walk reaches them. Only
// flag bytes inside the slots are ever written here.
#include <cstdint>
#include <string>
#include <vector>

namespace NRV {

class EventLogRing {
public:
    // The board path.
    static const char* const PATH;
    static const uint32_t TRAILER_SIZE = 16;
    static const uint32_t TRAILER_MAGIC = 0x4649464F;
    static const uint32_t MAX_SLOT_SIZE = 1024;

    EventLogRing() = default;
    ~EventLogRing();
    EventLogRing(const EventLogRing&) = delete;
    EventLogRing& operator=(const EventLogRing&) = delete;

    // Opens the file (path used as given) and checks its trailer, including
    // that every slot lies inside the file. False when it cannot be opened
    // or the trailer is not valid: the file counts as missing.
    bool open(const std::string& path, bool writable);
    void close();

    uint32_t getNext() const { return m_next; }
    uint32_t getSlotSize() const { return m_slotSize; }
    uint32_t getSlotCount() const { return m_slotCount; }

    // Walk over the occupied slots, newest first: from the slot before
    // `next` down to 0, then from the last slot down, each at most once,
    // ending at the first empty slot. The slots are read in blocks of many
    // (one system call per block, not per slot).
    void startWalk();
    // Moves to the next occupied slot. With `readRecord` its text and flag
    // are taken (text() and isAcknowledged() then hold); without, only its
    // first byte is looked at. False at the end of the walk or when a read
    // fails (failed()).
    bool nextSlot(bool readRecord);
    // Takes the text and flag of the current slot (after nextSlot(false)).
    void readSlot();
    bool failed() const { return m_failed; }
    // The record identifier of the current slot: its index + 1.
    uint32_t id() const { return m_cursor + 1; }
    const std::string& text() const { return m_text; }
    bool isAcknowledged() const { return m_acknowledged; }

    // Writes the flag byte of record `id` (1 to getSlotCount()); false for
    // another identifier or when the write fails.
    bool setAcknowledged(uint32_t id, bool acknowledged);

private:
    bool checkTrailer();
    // The current slot's bytes, reading its block first when needed; null
    // when the read fails.
    const char* currentSlot();

    int m_fd = -1;
    uint32_t m_next = 0;
    uint32_t m_slotSize = 0;
    uint32_t m_slotCount = 0;
    // Walk state.
    uint32_t m_cursor = 0;
    uint32_t m_remaining = 0;
    bool m_failed = false;
    // The block of slots in the buffer: [m_blockFirst, m_blockFirst + m_blockSlots).
    std::vector<char> m_buffer;
    uint32_t m_blockFirst = 0;
    uint32_t m_blockSlots = 0;
    std::string m_text;
    bool m_acknowledged = false;
};

}  // namespace NRV
