#include "Lora/EUI.h"

#include <cstring>

#include "Util/ByteOrder.h"
#include "Util/HexText.h"

namespace Lora {

EUI::EUI() { std::memset(data, 0xff, SIZE); }

EUI::EUI(const std::string& text) { setFromText(text); }

EUI EUI::fromBytes(const uint8_t* bytes) {
    EUI eui;
    std::memcpy(eui.data, bytes, SIZE);
    return eui;
}

EUI EUI::fromValue(uint64_t value) {
    EUI eui;
    uint64ToBytesBE(value, SIZE, eui.data);
    return eui;
}

void EUI::setFromText(const std::string& text) {
    // Malformed text is not an error here: the EUI keeps what was read.
    hexToBytes(text, data, SIZE, true);
}

std::string EUI::text() const { return bytesToHex(data, SIZE, true, '-'); }

std::string EUI::plainText() const { return bytesToHex(data, SIZE, true); }

}  // namespace Lora
