#pragma once
// Builds event log ring files as the system logger writes them, for the
// tests and benchmarks of the event log: `count` slots of `size` bytes (text,
// zero bytes, the acknowledgement flag in the last byte) and the trailer
// {next, size, count, magic}, little-endian.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace NRV {
namespace Testing {

class EventLogRingFile {
public:
    static const uint32_t MAGIC = 0x4649464F;

    EventLogRingFile(uint32_t slotCount, uint32_t slotSize)
        : m_count(slotCount), m_size(slotSize), m_slots(static_cast<std::size_t>(slotCount) * slotSize, '\0') {}

    // A record text: "<priority>timestamp host message".
    static std::string record(unsigned priority, const std::string& timestamp, const std::string& host,
                              const std::string& message) {
        return "<" + std::to_string(priority) + ">" + timestamp + " " + host + " " + message;
    }

    // Fills slot `index` (from 0); the text is cut to the slot's size less
    // the flag byte.
    EventLogRingFile& set(uint32_t index, const std::string& text, bool acknowledged = false) {
        char* slot = &m_slots[static_cast<std::size_t>(index) * m_size];
        std::memset(slot, 0, m_size);
        std::memcpy(slot, text.data(), std::min<std::size_t>(text.size(), m_size - 1));
        slot[m_size - 1] = acknowledged ? 1 : 0;
        return *this;
    }
    EventLogRingFile& setNext(uint32_t next) {
        m_next = next;
        return *this;
    }

    // The file's bytes; the trailer's words may be overridden for broken files.
    std::string bytes() const { return bytes(m_next, m_size, m_count, MAGIC); }
    std::string bytes(uint32_t next, uint32_t size, uint32_t count, uint32_t magic) const {
        std::string file = m_slots;
        for (const uint32_t word : {next, size, count, magic}) {
            for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>((word >> shift) & 0xFF);
        }
        return file;
    }

private:
    uint32_t m_count;
    uint32_t m_size;
    uint32_t m_next = 0;
    std::string m_slots;
};

}  // namespace Testing
}  // namespace NRV
