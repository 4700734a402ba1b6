/*
 * Tests the base64 decoder and encoder. The decoder must accept standard-alphabet text with or
 * without padding, and must reject every malformed form or text too long for the buffer while
 * leaving the buffer zeroed. The encoder pads only when asked. A round trip over all 256 byte
 * values checks the two together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Util/Base64.h"

namespace {

// size is the length of the output buffer handed to the decoder, and expectedCount is the number
// of bytes it must report.
struct DecodeCase {
    const char* text;
    std::size_t size;
    uint16_t expectedCount;
    std::vector<uint8_t> expectedBytes;  // the whole output buffer
};

TEST(Base64DecodeTest, decodesOnlyWellFormedText) {
    // In "AR==", R is 010001; its top two bits complete the byte 0x01 and the remaining 0001 must
    // be zero, so the text is rejected.
    const DecodeCase cases[] = {
        {"AQID", 4, 3, {1, 2, 3, 0}},
        {"AQI=", 4, 2, {1, 2, 0, 0}},
        {"AQ==", 2, 1, {1, 0}},
        // Padding may be left out.
        {"AQ", 2, 1, {1, 0}},
        {"AQI", 2, 2, {1, 2}},
        {"+/8=", 2, 2, {0xfb, 0xff}},
        {"", 2, 0, {0, 0}},
        // Anything else decodes nothing and leaves the buffer zeroed.
        {"A", 2, 0, {0, 0}},
        {"AQIDB", 4, 0, {0, 0, 0, 0}},
        {"AQID!", 4, 0, {0, 0, 0, 0}},
        {"AQID\"BAUG", 8, 0, std::vector<uint8_t>(8)},
        {"AQ ID", 4, 0, {0, 0, 0, 0}},
        {"AQ-_", 4, 0, {0, 0, 0, 0}},  // the URL alphabet
        {"AA==AAAA", 8, 0, std::vector<uint8_t>(8)},
        {"AQ=", 4, 0, {0, 0, 0, 0}},
        {"AQ===", 4, 0, {0, 0, 0, 0}},
        {"A===", 4, 0, {0, 0, 0, 0}},
        {"====", 4, 0, {0, 0, 0, 0}},
        {"=AQI", 4, 0, {0, 0, 0, 0}},
        {"AQID=", 4, 0, {0, 0, 0, 0}},
        {"AR==", 2, 0, {0, 0}},  // spare bits set
        {"AQJ=", 2, 0, {0, 0}},
        // Too long for the buffer.
        {"AQIDBA", 3, 0, {0, 0, 0}},
        {"AQID", 2, 0, {0, 0}},
    };
    for (const DecodeCase& c : cases) {
        // The 0xee fill shows that the decoder zeroes the whole buffer, including bytes it never
        // decodes and after a failure.
        std::vector<uint8_t> output(c.size, 0xee);
        EXPECT_EQ(c.expectedCount, base64Decode(c.text, output.data(), output.size())) << c.text;
        EXPECT_EQ(c.expectedBytes, output) << c.text;
    }
}

TEST(Base64EncodeTest, padsOnlyWhenAsked) {
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ("AQI", base64Encode(bytes, 2, false));
    EXPECT_EQ("AQI=", base64Encode(bytes, 2, true));
    EXPECT_EQ("AQ==", base64Encode(bytes, 1, true));
    EXPECT_EQ("AQID", base64Encode(bytes, 3, true));
    // Zero bytes give an empty string even when padding is asked for.
    EXPECT_EQ("", base64Encode(bytes, 0, true));
}

TEST(Base64Test, everyByteValueSurvivesARoundTrip) {
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    // The lengths 254, 255 and 256 leave remainders 2, 0 and 1 modulo 3, covering two pad
    // characters, none and one.
    for (std::size_t length : {std::size_t(254), std::size_t(255), std::size_t(256)}) {
        std::vector<uint8_t> decoded(length);
        for (bool padding : {false, true}) {
            std::string text = base64Encode(bytes.data(), length, padding);
            // ASSERT stops at the first wrong count, because comparing the decoded bytes would
            // then mean nothing.
            ASSERT_EQ(length, base64Decode(text, decoded.data(), decoded.size()));
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), bytes.begin()));
        }
    }
}

}  // namespace
