// EUI and key values, hex readers, time texts and Base64.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "LoraApp/AesKey.h"
#include "LoraApp/Base64.h"
#include "LoraApp/Eui64.h"
#include "LoraApp/HexText.h"
#include "LoraApp/TimeText.h"

namespace {

using NRV::LoRa::AesKey;
using NRV::LoRa::Eui64;

// Each case goes through three readers: isValidText, parse on a fresh object, and the string
// constructor. All three must agree on whether the text is accepted.
TEST(Eui64Text, ReadsEveryAcceptedFormAndRefusesTheRest) {
    // The value field is what a default Eui64 holds after parse. For rejected text it is 0,
    // because a failed parse leaves the default value in place.
    struct Case {
        const char* text;
        bool valid;
        uint64_t value;
    };
    const Case cases[] = {
        {"0x0080000000000001", true, 0x0080000000000001ull},
        {"0080000000000001", true, 0x0080000000000001ull},
        {"00-80-00-00-00-00-00-01", true, 0x0080000000000001ull},
        {"0x00-80-00-00-00-00-00-01", true, 0x0080000000000001ull},
        {"00-80-00-FF-AB-cd-Ef-01", true, 0x008000ffabcdef01ull},
        {"00:80:00:00:00:00:00:01", false, 0},  // only "-" between EUI pairs
        {"00-80-00-00-00-00-00-0", false, 0},   // 22 characters
        {"00-80-00-00-00-00-00-011", false, 0},
        {"008000000000001", false, 0},
        {"00800000000000011", false, 0},
        {"00-80-00-00-00-00-00-0g", false, 0},
        {"0080-00-00-00-00-00-01-", false, 0},
        {"", false, 0},
        {"0x", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, Eui64::isValidText(c.text));
        // A new default object for every case, so a rejected case reads back 0 and not the value
        // left by the case before.
        Eui64 eui;
        EXPECT_EQ(c.valid, eui.parse(c.text));
        EXPECT_EQ(c.value, eui.value());
        if (c.valid) {
            // Accepted text must build the same EUI as the number it stands for. With the
            // -FF-AB-cd-Ef- case, this shows that hex digits of either case are read.
            EXPECT_EQ(Eui64(c.value), Eui64(std::string(c.text)));
        } else {
            // Braces build a temporary, so the string constructor runs and must throw for every
            // form that parse refuses.
            EXPECT_THROW(Eui64{std::string(c.text)}, std::invalid_argument);
        }
    }
}

TEST(Eui64Text, PrintsLowerCaseWithLeadingZeros) {
    // toString gives eight dashed pairs and toHex gives sixteen bare digits. Both keep the leading
    // zeros.
    EXPECT_EQ("00-00-00-00-00-00-00-01", Eui64(1).toString());
    EXPECT_EQ("0000000000000001", Eui64(1).toHex());
    // Upper-case input is printed back in lower case.
    EXPECT_EQ("00-80-00-ff-ab-cd-ef-01", Eui64(std::string("00-80-00-FF-AB-CD-EF-01")).toString());
    EXPECT_EQ("ffffffffffffffff", Eui64(~0ull).toHex());
    try {
        Eui64 bad{std::string("00-80")};
        // Reached only if the constructor did not throw.
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ("Value was not a valid IEEE EUI 64 string.", error.what());
    }
}

TEST(Eui64Text, ParseLeavesTheValueOnFailure) {
    Eui64 eui(0x12);
    // Two bytes are too few, so parse fails and the earlier value 0x12 must survive.
    EXPECT_FALSE(eui.parse("00-00"));
    EXPECT_EQ(0x12u, eui.value());
    EXPECT_TRUE(eui.parse("0000000000000001"));  // eight bytes shift the old value out
    EXPECT_EQ(1u, eui.value());
}

TEST(Eui64Values, CompareAsUnsignedAndTestMasks) {
    const Eui64 low(1);
    const Eui64 high(0x8000000000000000ull);
    // 0x8000000000000000 has the top bit set. It only compares greater than 1 if the comparison is
    // unsigned.
    EXPECT_TRUE(low < high);
    EXPECT_TRUE(high > low);
    EXPECT_TRUE(low <= low && low >= low && low != high);
    // Each operator is also checked with a plain integer on the left-hand side.
    EXPECT_TRUE(1u == low && 2u > low && 0u < low && 1u <= low && 1u >= low && 2u != low);
    EXPECT_EQ(Eui64(0x0F), Eui64(0xFF) & Eui64(0x0F));

    const Eui64 mask(std::string("00-80-00-ff-ff-ff-ff-ff"));
    // The expected results: every set bit of this EUI is also set in the mask, so it is within.
    // The next EUI has bit 0x01 set in its top byte, which the mask lacks, so it is outside.
    EXPECT_TRUE(Eui64(std::string("00-80-00-ff-00-00-00-01")).isWithinMask(mask));
    EXPECT_FALSE(Eui64(std::string("01-80-00-ff-00-00-00-00")).isWithinMask(mask));
}

// Unlike an EUI, these readers take ':', '.' or '-' between pairs and an optional 0x prefix. The
// byte count must match exactly: "f0da12345" has one digit too many for four bytes, and "010203"
// has one byte too few.
TEST(HexText, ReadsByteCountsWithAnyOfTheSeparators) {
    struct Case {
        const char* text;
        std::size_t bytes;
        bool valid;
        uint64_t value;
    };
    const Case cases[] = {
        {"00:80:00:00:00:00:00:01", 8, true, 0x0080000000000001ull},
        {"00.80.00.00.00.00.00.01", 8, true, 0x0080000000000001ull},
        {"0x01-02-03-04", 4, true, 0x01020304u},
        {"F0DA1234", 4, true, 0xF0DA1234u},
        {"f0da12345", 4, false, 0},
        {"01_02_03_04", 4, false, 0},
        {"010203", 4, false, 0},
        {"ab", 1, true, 0xab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, NRV::LoRa::isValidHexText(c.text, c.bytes));
        // The value starts at 99, so the check below shows that a failure overwrites it.
        uint64_t value = 99;
        EXPECT_EQ(c.valid, NRV::LoRa::parseHexBytes(c.text, c.bytes, value));
        EXPECT_EQ(c.value, value);  // 0 after a failure too
    }
    uint32_t address = 7;
    // parseHex32 differs from parseHexBytes: on failure it leaves its output untouched, so address
    // is still 7.
    EXPECT_FALSE(NRV::LoRa::parseHex32("F0DA12", address));
    EXPECT_EQ(7u, address);
    EXPECT_TRUE(NRV::LoRa::parseHex32("f0:da:12:34", address));
    EXPECT_EQ(0xF0DA1234u, address);
    // Only the low nibble is used, so 0x1b gives 'b'. The second argument asks for upper case, and
    // it does not change decimal digits.
    EXPECT_EQ('b', NRV::LoRa::hexDigit(0x1b));
    EXPECT_EQ('B', NRV::LoRa::hexDigit(0xb, true));
    EXPECT_EQ('9', NRV::LoRa::hexDigit(9, true));
}

TEST(AesKeyValue, StartsZeroPrintsItsBytesAndRandomizes) {
    AesKey key;
    // A new key holds sixteen zero bytes, printed as 32 digits.
    EXPECT_EQ("00000000000000000000000000000000", key.toText());
    const uint8_t bytes[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    EXPECT_EQ("2b3f4c92420bce57e3989dce43c2c7c5", AesKey(bytes).toText());

    // Two keys from the same seed differ by the entropy mixed into them, and
    // the generator is left seeded with the seed.
    AesKey first;
    AesKey second;
    first.randomize(42);
    // The first rand() after randomize(42) is recorded.
    const int afterFirst = std::rand();
    second.randomize(42);
    EXPECT_NE(first, second);
    EXPECT_NE(AesKey(), first);
    std::srand(42);
    // After srand(42), the first draw equals that recorded value. So randomize leaves the
    // generator in the state right after seeding with 42.
    EXPECT_EQ(std::rand(), afterFirst);
}

TEST(TimeTexts, FileTimeIsUtcWithSixZeroDigits) {
    EXPECT_EQ("1970-01-01T00:00:00.000000Z", NRV::LoRa::formatFileTime(0));
    // The argument is in nanoseconds: 10^18 + 999999999 ns is 10^9 s plus 0.999999999 s. The
    // fraction still prints as six zeros, so the sub-second part is dropped, not rounded.
    EXPECT_EQ("2001-09-09T01:46:40.000000Z", NRV::LoRa::formatFileTime(1000000000ull * 1000000000ull + 999999999));
}

TEST(TimeTexts, EventTimeIsReadAsLocalTime) {
    const char* zone = std::getenv("TZ");
    // TZ is saved so that it can be restored; otherwise later tests would inherit the zones set
    // here.
    const std::string previous = zone != nullptr ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With TZ=UTC the trailing fraction and 'Z' do not shift the result. The text reads as exactly
    // 10^9 seconds.
    EXPECT_EQ(1000000000, NRV::LoRa::parseEventTime("2001-09-09T01:46:40.123456Z"));
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
    // CET-1 is one hour east of UTC, so the same wall-clock time is 3600 seconds earlier.
    EXPECT_EQ(1000000000 - 3600, NRV::LoRa::parseEventTime("2001-09-09T01:46:40"));
    // Text that cannot be read gives -1.
    EXPECT_EQ(-1, NRV::LoRa::parseEventTime("yesterday"));
    if (zone != nullptr) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// The capacity must also hold the terminating zero. "a" encodes to four characters, so it needs 5;
// with 4 the encoder returns 0 and writes no text.
TEST(Base64Text, EncodesWithinItsCapacity) {
    struct Case {
        const char* bytes;
        std::size_t capacity;
        std::size_t length;
        const char* text;
    };
    const Case cases[] = {
        {"abc", 5, 4, "YWJj"},
        {"a", 5, 4, "YQ=="},
        {"a", 4, 0, nullptr},  // no room for the terminating zero
        {"ab", 8, 4, "YWI="},
        {"", 8, 0, ""},
        {"abcd", 9, 8, "YWJjZA=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        char out[16];
        // The buffer is filled with '#', so a missing terminator would make STREQ fail.
        std::memset(out, '#', sizeof out);
        const std::size_t length = NRV::LoRa::Base64::encode(out, reinterpret_cast<const uint8_t*>(c.bytes),
                                                             std::strlen(c.bytes), c.capacity);
        EXPECT_EQ(c.length, length);
        if (c.text != nullptr) {
            EXPECT_STREQ(c.text, out);
        }
        // encodedCapacity(n) must fit within the capacity exactly when encoding succeeds. Empty
        // input succeeds with length 0, which is why success is judged by the text, not by the
        // length.
        EXPECT_EQ(NRV::LoRa::Base64::encodedCapacity(std::strlen(c.bytes)) <= c.capacity, c.text != nullptr);
    }
}

// Newlines are skipped but a space is refused. The capacity must hold every decoded byte. Padding
// is optional, and decoding stops at the first '='.
TEST(Base64Text, DecodesWithinItsCapacity) {
    struct Case {
        const char* text;
        std::size_t capacity;
        std::size_t count;
        const char* bytes;
    };
    const Case cases[] = {
        {"YWJj\n", 3, 3, "abc"},
        {"YW\nJj", 3, 3, "abc"},
        {"YW Jj", 3, 0, nullptr},
        {"YWJj", 2, 0, nullptr},
        {"YQ==", 1, 1, "a"},
        {"YQ", 1, 1, "a"},
        {"YWI=", 2, 2, "ab"},
        {"YWI=", 1, 0, nullptr},
        {"YWJjZ", 8, 3, "abc"},  // a lone last character carries nothing
        {"YWJj=garbage", 8, 3, "abc"},
        {"", 8, 0, ""},
        {"YW*j", 8, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The output is zeroed so that only the first count bytes are compared.
        uint8_t out[16] = {};
        const std::size_t count = NRV::LoRa::Base64::decode(out, c.text, c.capacity);
        EXPECT_EQ(c.count, count);
        if (c.bytes != nullptr) {
            EXPECT_EQ(std::string(c.bytes), std::string(reinterpret_cast<char*>(out), count));
        }
    }
}

}  // namespace
