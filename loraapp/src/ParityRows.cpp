/*
 * Fills one row of a binary parity matrix per call, for m columns and row index n, with bit j held
 * as bit j%8 of byte j/8. One generator scatters m/2 draws of a 23-bit shift register over the
 * row. The others give fixed patterns: alternating runs, an all-zero row, and two neighbouring
 * bits. Each fillRow resizes and clears the vector it is given, so a row from an earlier call can
 * be passed again.
 */
#include "LoraApp/Frag/ParityRows.h"

#include <algorithm>

namespace NRV {
namespace LoRa {
namespace Frag {
namespace Ldpc {

namespace {

void setBit(std::vector<uint8_t>& row, uint32_t j) { row[j / 8] = static_cast<uint8_t>(row[j / 8] | (1u << (j % 8))); }

// The experimental generators size the row to m bytes (more than the bits
// need) and clear the bytes that hold the m bits.
void resetRow(std::vector<uint8_t>& row, uint32_t m) {
    // For m = 10 the row gets 10 bytes and bytes 0 and 1 are cleared; m = 0 still leaves one byte
    // and clears none.
    row.resize(std::max<uint32_t>(m, 1));
    std::fill(row.begin(), row.begin() + (m == 0 ? 0 : (m - 1) / 8 + 1), uint8_t{0});
}

bool isPowerOfTwo(uint32_t m) { return m != 0 && (m & (m - 1)) == 0; }

}  // namespace

uint32_t SimpleForwardErrorCorrection::prbs23(uint32_t x) {
    const uint32_t b0 = x & 1;
    const uint32_t b5 = (x >> 5) & 1;
    // Shifts right and feeds bit 0 XOR bit 5 into bit 22, so x = 1 becomes 0x400000.
    return (x >> 1) + ((b0 ^ b5) << 22);
}

void SimpleForwardErrorCorrection::fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const {
    const std::size_t needed = (static_cast<std::size_t>(m) + 7) / 8;
    if (row.size() < needed) row.resize(needed);
    std::fill(row.begin(), row.end(), uint8_t{0});
    if (m == 0) return;
    const uint32_t modulus = m + (isPowerOfTwo(m) ? 1 : 0);
    uint32_t x = 1 + 1001 * n;
    // A repeated draw sets the same bit again, so a row holds at most m/2 ones; the seed depends
    // only on n, so the same n and m give the same row.
    for (uint32_t draw = 0; draw < m / 2; ++draw) {
        uint32_t r = 0;
        if (m > 65536) {
            r = 65536;
        } else {
            do {
                x = prbs23(x);
                r = x % modulus;
            } while (r >= m);
        }
        setBit(row, r);
    }
}

void NrviAlternating::fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const {
    resetRow(row, m);
    // Runs of n/2+1 bits alternate between set and clear: n = 2 sets bits 0-1, 4-5 and so on, and
    // n = 1 sets bits 1, 3, 5 and so on.
    const uint32_t run = n / 2 + 1;
    uint32_t b = n % 2;
    for (uint32_t j = 0; j < m; ++j) {
        if (j % run == 0) b = 1 - b;
        if (b == 1) setBit(row, j);
    }
}

void NrviFeedback::fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t) const { resetRow(row, m); }

void NrviPairs::fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const {
    resetRow(row, m);
    if (m == 0) return;
    // Wraps past the end: m = 4, n = 3 sets bits 3 and 0, and with m = 1 both land on bit 0.
    setBit(row, n % m);
    setBit(row, (n + 1) % m);
}

}  // namespace Ldpc
}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
