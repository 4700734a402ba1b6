#include "Payloads.h"

#include <cstdlib>

#include "LoraApp/Base64.h"

namespace Flockcast {

std::string hexToBase64(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const std::string piece = hex.substr(at, 2);
        bytes.push_back(static_cast<uint8_t>(std::strtoul(piece.c_str(), nullptr, 16) & 0xFF));
    }
    char text[MAX_MESSAGE_TEXT];
    const std::size_t length = NRV::LoRa::Base64::encode(text, bytes.data(), bytes.size(), sizeof text);
    return std::string(text, length);
}

bool isPayloadAcceptable(const std::string& base64, uint32_t maxPayload) {
    if (base64.size() > MAX_MESSAGE_TEXT) return false;
    // Room for one byte more than the limit tells "too long" from "fits".
    std::vector<uint8_t> bytes(static_cast<std::size_t>(maxPayload) + 1);
    const std::size_t length = NRV::LoRa::Base64::decode(bytes.data(), base64, bytes.size());
    return length >= 1 && length <= maxPayload;
}

}  // namespace Flockcast
