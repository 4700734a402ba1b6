// Parity row generators: the published generator's rows and the
// experimental matrices.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "LoraApp/Frag/ParityRows.h"

using namespace NRV::LoRa::Frag::Ldpc;

namespace {

std::set<uint32_t> setBits(const std::vector<uint8_t>& row) {
    std::set<uint32_t> bits;
    for (uint32_t j = 0; j < row.size() * 8; ++j)
        if (rowBit(row, j)) bits.insert(j);
    return bits;
}

struct RowCase {
    const Algorithm& generator;
    uint32_t m;
    uint32_t n;
    std::set<uint32_t> bits;
};

TEST(ParityRows, KnownRows) {
    const SimpleForwardErrorCorrection published;
    const NrviAlternating alternating;
    const NrviPairs pairs;
    const NrviFeedback feedback;
    const RowCase cases[] = {
        // m a power of two: the draws are taken modulo m + 1 (4, 6, 1, 0).
        {published, 8, 1, {0, 1, 4, 6}},
        // Draws 5, 2, 5, 2, 5: repeated draws leave fewer bits.
        {published, 10, 1, {2, 5}},
        {published, 1, 1, {}},
        {alternating, 8, 0, {0, 2, 4, 6}},
        {alternating, 8, 2, {0, 1, 4, 5}},
        {alternating, 8, 3, {2, 3, 6, 7}},
        {pairs, 5, 4, {4, 0}},
        {pairs, 5, 1, {1, 2}},
        {feedback, 9, 3, {}},
    };
    for (const RowCase& c : cases) {
        // Left-over bits from an earlier row must not survive.
        std::vector<uint8_t> row(2048, 0xFF);
        c.generator.fillRow(row, c.m, c.n);
        std::vector<uint8_t> used(row.begin(), row.begin() + (c.m + 7) / 8);
        EXPECT_EQ(c.bits, setBits(used)) << "matrix " << c.generator.matrixCode << ", m " << c.m << ", n " << c.n;
    }
}

TEST(ParityRows, PublishedGeneratorKeepsTheRowSizeAndStaysInRange) {
    const SimpleForwardErrorCorrection published;
    EXPECT_EQ(0u, published.matrixCode);
    std::vector<uint8_t> row(2048, 0xFF);
    for (uint32_t n = 1; n <= 50; ++n) {
        published.fillRow(row, 4388, n);
        ASSERT_EQ(2048u, row.size());
        const std::set<uint32_t> bits = setBits(row);
        ASSERT_FALSE(bits.empty());
        EXPECT_LT(*bits.rbegin(), 4388u);
        EXPECT_LE(bits.size(), 4388u / 2);
    }
    // A row too short for m bits is grown.
    std::vector<uint8_t> small;
    published.fillRow(small, 20, 3);
    EXPECT_EQ(3u, small.size());
}

TEST(ParityRows, MatrixCodesDiffer) {
    const std::set<uint32_t> codes{SimpleForwardErrorCorrection().matrixCode, NrviAlternating().matrixCode,
                                   NrviFeedback().matrixCode, NrviPairs().matrixCode};
    EXPECT_EQ(4u, codes.size());
}

}  // namespace
