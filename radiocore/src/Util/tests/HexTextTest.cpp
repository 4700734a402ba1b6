/*
 * Tests the hex conversions. hexToBytes reads digits from the right end of the text into a fixed
 * buffer. bytesToHex and uint64ToHex write digits with optional separators and zero padding.
 * hexToUint64 and parseNetId read values back. hexOf is an independent two-digits-per-byte
 * rendering, so expected buffers can be written as plain strings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Util/HexText.h"

namespace {

// Each byte becomes two lowercase digits, high nibble first: {0x0f, 0xa1} gives 0fa1.
std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

struct HexReadCase {
    const char* text;
    std::size_t size;
    bool separatorsAllowed;
    bool expectedResult;
    const char* expectedBytes;
};

// A parameterised fixture, so each HexReadCase below runs and is reported as its own test.
class HexToBytesTest : public ::testing::TestWithParam<HexReadCase> {};

TEST_P(HexToBytesTest, readsFromTheRight) {
    const HexReadCase& c = GetParam();
    // The 0xaa fill shows that every byte is cleared, including those no digit reaches.
    std::vector<uint8_t> bytes(c.size, 0xaa);
    EXPECT_EQ(c.expectedResult, hexToBytes(c.text, bytes.data(), bytes.size(), c.separatorsAllowed)) << c.text;
    EXPECT_EQ(c.expectedBytes, hexOf(bytes)) << c.text;
}

// Digits fill from the last byte backwards. An odd leading digit becomes a low nibble ("123" gives
// 0123), and digits beyond the buffer are dropped ("12345" gives 2345). Separators are skipped
// only when allowed. On a bad character the result is false, but bytes already read from the right
// stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexToBytesTest,
    ::testing::Values(
        HexReadCase{"", 4, true, true, "00000000"},
        HexReadCase{"12:34", 4, true, true, "00001234"},
        HexReadCase{"12:34", 4, false, false, "00000034"},
        HexReadCase{"123", 2, true, true, "0123"},
        HexReadCase{"12345", 2, true, true, "2345"},
        HexReadCase{"E19c", 4, false, true, "0000e19c"},
        HexReadCase{"12  \t", 2, false, true, "0012"},
        HexReadCase{"12 34", 4, true, true, "00000034"},
        HexReadCase{"0x1234", 4, true, false, "00001234"},
        // A lone digit before a bad character is dropped.
        HexReadCase{"x123", 4, true, false, "00000023"},
        // A separator counts only once a digit has been read from the right.
        HexReadCase{"-12", 4, true, true, "00000012"},
        HexReadCase{"12-", 4, true, false, "00000000"},
        HexReadCase{"0-1-2", 2, true, true, "0012"},
        HexReadCase{"123456789abcdef01234", 8, true, true, "56789abcdef01234"}));

struct BytesToHexCase {
    std::vector<uint8_t> bytes;
    bool keepLeadingZeros;
    char separator;
    const char* expected;
};

// Without keepLeadingZeros, leading zero bytes vanish and the first kept byte loses its leading
// zero digit (0x05 0xa1 gives 5a1). An all-zero or empty input gives an empty string.
TEST(BytesToHexTest, writesTwoDigitsPerByteOrDropsLeadingZeros) {
    const BytesToHexCase cases[] = {
        {{0x00, 0x00, 0x0f}, false, NO_SEPARATOR, "f"},
        {{0x00, 0x00, 0x0f}, true, NO_SEPARATOR, "00000f"},
        {{0x00, 0x05, 0xa1}, false, NO_SEPARATOR, "5a1"},
        {{0x00, 0x05, 0xa1}, false, '-', "5-a1"},
        {{0x00, 0x00}, false, '-', ""},
        {{0x00, 0x80, 0xe1, 0x9c}, true, '-', "00-80-e1-9c"},
        {{0xAB, 0xCD}, true, NO_SEPARATOR, "abcd"},
        {{}, true, '-', ""},
    };
    for (const BytesToHexCase& c : cases)
        EXPECT_EQ(c.expected, bytesToHex(c.bytes.data(), c.bytes.size(), c.keepLeadingZeros, c.separator))
            << c.expected;
}

struct Uint64ToHexCase {
    uint64_t value;
    unsigned digits;
    char separator;
    const char* expected;
};

// The digit count is a minimum, never a limit: 0x1234 asked for 2 digits still prints in full.
// With 0 digits, zero prints as "0" but 5 prints as "05". A separator goes between every two
// digits.
TEST(Uint64ToHexTest, padsToTheDigitCountAndNeverCutsTheValue) {
    const Uint64ToHexCase cases[] = {
        {0x00800000a0001234ULL, 16, '-', "00-80-00-00-a0-00-12-34"},
        {0, 1, NO_SEPARATOR, "0"},
        {0, 0, NO_SEPARATOR, "0"},
        {0, 2, NO_SEPARATOR, "00"},
        {0x1234, 2, NO_SEPARATOR, "1234"},
        {0x5, 0, NO_SEPARATOR, "05"},
        {0x26011234, 8, NO_SEPARATOR, "26011234"},
        {0x13, 6, NO_SEPARATOR, "000013"},
        {0xffffffffffffffffULL, 16, ':', "ff:ff:ff:ff:ff:ff:ff:ff"},
    };
    for (const Uint64ToHexCase& c : cases) EXPECT_EQ(c.expected, uint64ToHex(c.value, c.digits, c.separator));
    // euiText prints all sixteen digits of a 64-bit value, split by dashes, so 1 keeps its leading
    // zeros.
    EXPECT_EQ("00-00-00-00-00-00-00-01", euiText(1));
}

TEST(HexToUint64Test, readsBigEndianAndKeepsWhatWasReadBeforeAnError) {
    EXPECT_EQ(0x00800000a0001234ULL, hexToUint64("00-80-00-00-a0-00-12-34", 8));
    // The read runs from the right and keeps what it got before the bad 'g', giving 0x1234.
    EXPECT_EQ(0x1234u, hexToUint64("g1234", 8));
    EXPECT_EQ(0x0000e19cu, hexToUint64("e19c", 4));
    // Only the last sixteen digits fit in 64 bits, so the leading 1234 is lost.
    EXPECT_EQ(0x56789abcdef01234ULL, hexToUint64("123456789abcdef01234", 12));
    EXPECT_EQ(0x000013u, parseNetId("00:00:13"));
    // Eight digits yield only the low three bytes, 0x345678.
    EXPECT_EQ(0x345678u, parseNetId("12345678"));
}

}  // namespace
