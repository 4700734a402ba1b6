/*
 * Computes a reflected, table-driven CRC-64 without a final inversion and turns it into an
 * eight-byte identifier derived from a name.
 */
#include "Util/Crc64.h"

#include <array>

#include "Util/ByteOrder.h"
#include "Util/HexText.h"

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

// The table is built once, on first use; the initialisation of a static local is thread-safe.
const std::array<uint64_t, 256>& table() {
    static const std::array<uint64_t, 256> instance = buildTable();
    return instance;
}

}  // namespace

// The running value is passed back in, so data given in pieces yields the same result as in one
// call; euiFromName starts from 0.
uint64_t crc64Update(uint64_t crc, const uint8_t* bytes, std::size_t count) {
    const std::array<uint64_t, 256>& entries = table();
    for (std::size_t i = 0; i < count; ++i) crc = entries[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

std::string euiFromName(const std::string& name, uint8_t* output) {
    uint64_t crc = crc64Update(0, reinterpret_cast<const uint8_t*>(name.data()), name.size());
    uint64ToBytesBE(crc, 8, output);
    return bytesToHex(output, 8, true);
}
