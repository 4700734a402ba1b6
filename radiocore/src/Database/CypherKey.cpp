#include "Lora/CypherKey.h"

#include <cstring>

#include "Util/HexText.h"

namespace Lora {

CypherKey::CypherKey() = default;

CypherKey::CypherKey(const uint8_t* bytes) { std::memcpy(data, bytes, SIZE); }

CypherKey::CypherKey(const std::string& text) { setFromText(text); }

void CypherKey::setFromText(const std::string& text) {
    // Malformed text is not an error here: the key keeps what was read.
    hexToBytes(text, data, SIZE, true);
}

bool CypherKey::isNotSet() const {
    for (std::size_t i = 0; i < SIZE; ++i)
        if (data[i] != 0xff) return false;
    return true;
}

bool CypherKey::operator==(const CypherKey& other) const { return std::memcmp(data, other.data, SIZE) == 0; }

std::string CypherKey::text() const { return bytesToHex(data, SIZE, true); }

}  // namespace Lora
