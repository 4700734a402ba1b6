#pragma once
// CRC-64 (the Redis variant) and the network EUI derived from a name.
#include <cstdint>
#include <string>

#include "Lora/Crc64.h"

// The CRC-64 of the name written to `output` (8 bytes, most significant
// first) and returned as 16 lower-case hex digits.
std::string euiFromName(const std::string& name, uint8_t* output);
