#include "Lora/CypherKey.h"

#include <cstring>

#include "Util/HexText.h"

namespace Lora {

CypherKey::CypherKey() { refresh(); }

CypherKey::CypherKey(const uint8_t* bytes) {
    std::memcpy(data, bytes, SIZE);
    refresh();
}

CypherKey::CypherKey(const std::string& text) { setFromText(text); }

CypherKey::CypherKey(const CypherKey& other) : DataRecordFL<unsigned short, 16>(), m_text(other.m_text) {
    std::memcpy(data, other.data, SIZE);
}

CypherKey& CypherKey::operator=(const CypherKey& other) {
    if (this != &other) {
        std::memcpy(data, other.data, SIZE);
        m_text = other.m_text;
    }
    return *this;
}

void CypherKey::setFromText(const std::string& text) {
    // Malformed text is not an error here: the key keeps what was read.
    hexToBytes(text, data, SIZE, true);
    refresh();
}

bool CypherKey::isNotSet() const {
    for (std::size_t i = 0; i < SIZE; ++i)
        if (data[i] != 0xff) return false;
    return true;
}

bool CypherKey::operator==(const CypherKey& other) const { return std::memcmp(data, other.data, SIZE) == 0; }

void CypherKey::refresh() { m_text = bytesToHex(data, SIZE, true); }

}  // namespace Lora
