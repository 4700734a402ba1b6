#pragma once
// A 64-bit EUI: eight bytes, most significant first. Its text
// ("00-80-00-00-00-00-e1-9c") and its 64-bit value are read from the bytes
// when asked for: every device keeps several EUIs, and a ready-made text
// would cost each of them a heap block.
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
    EUI(const EUI& other) = default;
    EUI& operator=(const EUI& other) = default;

    // Eight bytes, most significant first.
    static EUI fromBytes(const uint8_t* bytes);
    static EUI fromValue(uint64_t value);

    // Zeroes the bytes and reads them from text right-aligned: hex digits of
    // either case, "-" and ":" allowed between them, reading stops at white
    // space; malformed text keeps what was read and is not reported.
    void setFromText(const std::string& text);
    // Kept for code that writes `data` directly: text and value always
    // follow the bytes, so there is nothing to rebuild.
    void refresh() {}

    std::string text() const;
    uint64_t value() const {
        uint64_t result = 0;
        for (std::size_t index = 0; index < SIZE; ++index) result = (result << 8) | data[index];
        return result;
    }
    // 16 lower-case hex digits without separators, as stored in the database.
    std::string plainText() const;

    bool operator==(const EUI& other) const { return value() == other.value(); }
    bool operator!=(const EUI& other) const { return value() != other.value(); }
    bool operator<(const EUI& other) const { return value() < other.value(); }
};

}  // namespace Lora
