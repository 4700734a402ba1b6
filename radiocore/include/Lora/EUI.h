#pragma once
// A 64-bit EUI: eight bytes, most significant first, with its text
// ("00-80-00-00-00-00-e1-9c") and its 64-bit value kept ready next to them.
//
// Code that writes `data` directly calls refresh() before the EUI is read
// again; every other operation keeps text and value in step with the bytes.
#include <cstdint>
#include <string>

#include "Lora/DataRecord.h"

namespace Lora {

class EUI : public DataRecordFL<unsigned short, 8> {
public:
    static constexpr std::size_t SIZE = 8;

    // The unset EUI: all bytes 0xFF.
    EUI();
    // Parsed from text by the hex reading rules (see setFromText).
    explicit EUI(const std::string& text);
    EUI(const EUI& other);
    EUI& operator=(const EUI& other);

    // Eight bytes, most significant first.
    static EUI fromBytes(const uint8_t* bytes);
    static EUI fromValue(uint64_t value);

    // Zeroes the bytes and reads them from text right-aligned: hex digits of
    // either case, "-" and ":" allowed between them, reading stops at white
    // space; malformed text keeps what was read and is not reported.
    void setFromText(const std::string& text);
    // Rebuilds text and value after `data` was written directly.
    void refresh();

    const std::string& text() const { return m_text; }
    uint64_t value() const { return m_value; }
    // 16 lower-case hex digits without separators, as stored in the database.
    std::string plainText() const;

    bool operator==(const EUI& other) const { return m_value == other.m_value; }
    bool operator!=(const EUI& other) const { return m_value != other.m_value; }
    bool operator<(const EUI& other) const { return m_value < other.m_value; }

private:
    std::string m_text;
    uint64_t m_value = 0;
};

}  // namespace Lora
