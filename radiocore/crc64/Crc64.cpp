/*
 * Computes a reflected, table-driven CRC-64 one byte at a time. The 256-entry table is built on
 * first use, and each update step indexes it with the low byte of the running CRC XORed with the
 * next input byte.
 */
#include "Lora/Crc64.h"

#include <array>

namespace {

// The reflected form of the polynomial 0xAD93D23594C935A9.
constexpr uint64_t REFLECTED_POLYNOMIAL = 0x95AC9329AC4BC9B5ULL;

std::array<uint64_t, 256> buildTable() {
    std::array<uint64_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        uint64_t crc = n;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ REFLECTED_POLYNOMIAL : crc >> 1;
        table[n] = crc;
    }
    return table;
}

const std::array<uint64_t, 256>& table() {
    // Built once, on the first call; initialising a function-local static is thread-safe since
    // C++11.
    static const std::array<uint64_t, 256> instance = buildTable();
    return instance;
}

}  // namespace

uint64_t crc64Update(uint64_t crc, const uint8_t* bytes, std::size_t count) {
    const std::array<uint64_t, 256>& entries = table();
    for (std::size_t i = 0; i < count; ++i) crc = entries[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return crc;
}
