/*
 * Checks base64Decode on texts in the standard and URL-safe alphabets, padded or not, and with bad
 * characters; each case's expected bytes must replace what the vector held before.
 */
#include <gtest/gtest.h>

#include "Base64.h"

namespace {

struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
};

TEST(Base64Test, DecodesLenientlyInBothAlphabets) {
    const Case cases[] = {
        {"AQID", {0x01, 0x02, 0x03}},
        {"AQKg", {0x01, 0x02, 0xa0}},
        {"AQ==", {0x01}},
        {"AQI=", {0x01, 0x02}},
        {"AQ", {0x01}},
        {"A", {}},
        {"", {}},
        {"!!!!", {}},
        {"+/8=", {0xfb, 0xff}},
        {"-_8=", {0xfb, 0xff}},
        // A bad character spoils its group only.
        {"AQ!!AQID", {0x01, 0x01, 0x02, 0x03}},
        {"//////", {0xff, 0xff, 0xff, 0xff}},
    };
    // Unpadded "AQ" still gives one byte, while a lone "A" or an all-bad group gives none.
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes{0x55};  // replaced, not appended to
        base64Decode(c.text, bytes);
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

}  // namespace
