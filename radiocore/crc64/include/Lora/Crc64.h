#pragma once
// CRC-64 (the Redis variant), shared by the network server and the
// application-layer tools that checksum firmware images.
#include <cstddef>
#include <cstdint>

// Continues `crc` over the bytes: polynomial 0xAD93D23594C935A9, reflected,
// initial value 0, no final XOR ("123456789" gives 0xe9c6d914c4b8d9ca).
uint64_t crc64Update(uint64_t crc, const uint8_t* bytes, std::size_t count);
