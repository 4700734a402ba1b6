#pragma once
// Reading the text columns of device, session, packet and queue rows.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Lora/EUI.h"
#include "Util/HexText.h"

namespace RowColumns {

// An EUI from its hex text; an empty column leaves the EUI unset.
inline Lora::EUI eui(const std::string& text) { return text.empty() ? Lora::EUI() : Lora::EUI(text); }

// Base-10 numbers; an empty or non-numeric column gives 0.
inline uint32_t unsignedNumber(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}
inline int32_t signedNumber(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}
inline float real(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// A 64-bit number stored as hex text (concentrator timestamps).
inline uint64_t hexNumber(const std::string& text) { return hexToUint64(text, 8); }

}  // namespace RowColumns
