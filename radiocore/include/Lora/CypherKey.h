#pragma once
// A 16-byte AES-128 key. Its text (32 lower-case hex digits) is written from
// the bytes when asked for, so a key costs no heap block.
#include <cstdint>
#include <string>

#include "Lora/DataRecord.h"

namespace Lora {

class CypherKey : public DataRecordFL<unsigned short, 16> {
public:
    static constexpr std::size_t SIZE = 16;

    // The all-zero key.
    CypherKey();
    // Sixteen bytes.
    explicit CypherKey(const uint8_t* bytes);
    // Parsed from text as setFromText does.
    explicit CypherKey(const std::string& text);
    CypherKey(const CypherKey& other) = default;
    CypherKey& operator=(const CypherKey& other) = default;

    // Zeroes the bytes and reads them from text by the same rules as an EUI
    // (right-aligned, separators allowed); malformed text is not reported.
    void setFromText(const std::string& text);

    // True only for the "not set" marker, sixteen 0xFF bytes; the zero key
    // counts as set.
    bool isNotSet() const;

    std::string text() const;

    bool operator==(const CypherKey& other) const;
    bool operator!=(const CypherKey& other) const { return !(*this == other); }
};

}  // namespace Lora
