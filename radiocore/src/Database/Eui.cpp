#include "Lora/EUI.h"

#include <cstring>

#include "Util/ByteOrder.h"
#include "Util/HexText.h"

namespace Lora {

EUI::EUI() {
    std::memset(data, 0xff, SIZE);
    refresh();
}

EUI::EUI(const std::string& text) { setFromText(text); }

EUI::EUI(const EUI& other) : DataRecordFL<unsigned short, 8>(), m_text(other.m_text), m_value(other.m_value) {
    std::memcpy(data, other.data, SIZE);
}

EUI& EUI::operator=(const EUI& other) {
    if (this != &other) {
        std::memcpy(data, other.data, SIZE);
        m_text = other.m_text;
        m_value = other.m_value;
    }
    return *this;
}

EUI EUI::fromBytes(const uint8_t* bytes) {
    EUI eui;
    std::memcpy(eui.data, bytes, SIZE);
    eui.refresh();
    return eui;
}

EUI EUI::fromValue(uint64_t value) {
    EUI eui;
    uint64ToBytesBE(value, SIZE, eui.data);
    eui.refresh();
    return eui;
}

void EUI::setFromText(const std::string& text) {
    // Malformed text is not an error here: the EUI keeps what was read.
    hexToBytes(text, data, SIZE, true);
    refresh();
}

void EUI::refresh() {
    m_text = bytesToHex(data, SIZE, true, '-');
    m_value = bytesToUint64BE(data, SIZE);
}

std::string EUI::plainText() const { return bytesToHex(data, SIZE, true); }

}  // namespace Lora
