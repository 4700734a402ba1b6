#pragma once
// CRC-64 (the Redis variant) and the network EUI derived from a name.
#include <cstddef>
#include <cstdint>
#include <string>

// Continues `crc` over the bytes: polynomial 0xAD93D23594C935A9, reflected,
// initial value 0, no final XOR ("123456789" gives 0xe9c6d914c4b8d9ca).
uint64_t crc64Update(uint64_t crc, const uint8_t* bytes, std::size_t count);

// The CRC-64 of the name written to `output` (8 bytes, most significant
// first) and returned as 16 lower-case hex digits.
std::string euiFromName(const std::string& name, uint8_t* output);
