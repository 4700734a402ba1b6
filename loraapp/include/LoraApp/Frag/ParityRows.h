#pragma once
// Parity row generators. A parity fragment is the XOR of a subset of a
// slice's data fragments; the subset of parity fragment N (1-based) is row
// N of a parity matrix: a bitmap over the slice's M data fragments, bit j
// (fragment j + 1) being bit j % 8 of byte j / 8.
//
// SimpleForwardErrorCorrection is the generator published with the
// fragmented data block transport package, so that standard devices can
// rebuild; the others are experimental matrices kept for tests.
#include <cstdint>
#include <vector>

namespace NRV {
namespace LoRa {
namespace Frag {
namespace Ldpc {

class Algorithm {
public:
    explicit Algorithm(uint32_t matrixCode) : matrixCode(matrixCode) {}
    virtual ~Algorithm() = default;

    // Fills `row` with the row of parity fragment `n` of a slice of `m`
    // data fragments (m at least 1).
    virtual void fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const = 0;

    // Sent to the devices as the fragmentation matrix of the setup request.
    const uint32_t matrixCode;
};

// The published generator. The row keeps the caller's size (at least
// (m + 7) / 8 bytes; a shorter one is grown to that).
class SimpleForwardErrorCorrection : public Algorithm {
public:
    SimpleForwardErrorCorrection() : Algorithm(0) {}
    void fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const override;

    // The pseudo-random step of the generator.
    static uint32_t prbs23(uint32_t x);
};

// Alternating runs of n / 2 + 1 set and clear bits; the first run is set
// for even n.
class NrviAlternating : public Algorithm {
public:
    NrviAlternating() : Algorithm(4) {}
    void fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const override;
};

// No bit set: an all-zero parity fragment.
class NrviFeedback : public Algorithm {
public:
    NrviFeedback() : Algorithm(5) {}
    void fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const override;
};

// Bits n % m and (n + 1) % m.
class NrviPairs : public Algorithm {
public:
    NrviPairs() : Algorithm(6) {}
    void fillRow(std::vector<uint8_t>& row, uint32_t m, uint32_t n) const override;
};

// Bit j of a row.
inline bool rowBit(const std::vector<uint8_t>& row, uint32_t j) {
    return j / 8 < row.size() && ((row[j / 8] >> (j % 8)) & 1) != 0;
}

}  // namespace Ldpc
}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
