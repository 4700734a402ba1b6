/*
 * Tests for Lora::EUI and Lora::CypherKey: their default values, how text is parsed into bytes,
 * how bytes, number and text stay consistent, how EUIs order as map keys, and which keys count as
 * not set. Each test builds values directly, so no database or setup is involved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Lora/CypherKey.h"
#include "Lora/EUI.h"
#include "Lora/NetworkServerConstants.h"

namespace {

// A default EUI has all eight bytes 0xff and equals Lora::UnsetEui, so the unset marker and a
// freshly built EUI are the same value.
TEST(EuiTest, defaultIsTheUnsetEui) {
    Lora::EUI eui;
    EXPECT_EQ(8, eui.length);
    EXPECT_EQ("ff-ff-ff-ff-ff-ff-ff-ff", eui.text());
    EXPECT_EQ(0xffffffffffffffffULL, eui.value());
    EXPECT_EQ(Lora::UnsetEui, eui);
}

struct EuiTextCase {
    const char* input;
    const char* expected;
};

// The expected texts show that hex digits fill the EUI from the right. So "e19c" lands in the last
// two bytes, "123" becomes 01-23, and twenty digits keep only their last sixteen. "12 34" keeps
// only 34, and "12-" gives all zeros.
TEST(EuiTest, parsesTextRightAlignedAndNeverReportsAnError) {
    const EuiTextCase cases[] = {
        {"00:80:00:00:00:00:E1:9C", "00-80-00-00-00-00-e1-9c"},
        {"0080-0000-0000-e19c", "00-80-00-00-00-00-e1-9c"},
        {"008000000000e19c", "00-80-00-00-00-00-e1-9c"},
        {"00-80-00-00-00-00-e1-9c", "00-80-00-00-00-00-e1-9c"},
        {"e19c", "00-00-00-00-00-00-e1-9c"},
        {"", "00-00-00-00-00-00-00-00"},
        {"0x1234", "00-00-00-00-00-00-12-34"},
        {"12 34", "00-00-00-00-00-00-00-34"},
        {"123", "00-00-00-00-00-00-01-23"},
        {"-12", "00-00-00-00-00-00-00-12"},
        {"12-", "00-00-00-00-00-00-00-00"},
        {"1122334455667788aabb", "33-44-55-66-77-88-aa-bb"},
    };
    for (const EuiTextCase& c : cases) {
        Lora::EUI eui(c.input);
        EXPECT_EQ(c.expected, eui.text()) << c.input;

        // The EUI starts unset, yet "" must give all zeros, so setFromText overwrites every byte
        // instead of keeping the 0xff default.
        Lora::EUI reused;
        reused.setFromText(c.input);
        EXPECT_EQ(eui, reused) << c.input;
        EXPECT_EQ(eui.text(), reused.text()) << c.input;
    }
}

TEST(EuiTest, valueTextAndBytesStayInStep) {
    Lora::EUI eui("00-80-00-00-a0-00-12-34");
    // The value reads the bytes big-endian: byte 0 is the top byte of the number, as
    // 0x00800000a0001234 shows.
    EXPECT_EQ(0x00800000a0001234ULL, eui.value());
    EXPECT_EQ("00800000a0001234", eui.plainText());
    EXPECT_EQ(eui, Lora::EUI::fromValue(0x00800000a0001234ULL));
    const uint8_t bytes[] = {0x00, 0x80, 0x00, 0x00, 0xa0, 0x00, 0x12, 0x34};
    EXPECT_EQ(eui, Lora::EUI::fromBytes(bytes));

    Lora::EUI copy(eui);
    EXPECT_EQ("00-80-00-00-a0-00-12-34", copy.text());
    // Writing data directly leaves text and value stale until refresh() recomputes them. Changing
    // the last byte from 0x34 to 0x35 raises the value by one, so the original sorts before the
    // copy.
    copy.data[7] = 0x35;
    copy.refresh();
    EXPECT_EQ("00-80-00-00-a0-00-12-35", copy.text());
    EXPECT_EQ(0x00800000a0001235ULL, copy.value());
    EXPECT_TRUE(eui < copy);
    EXPECT_NE(eui, copy);

    // Assignment must carry the cached text as well as the eight bytes.
    copy = eui;
    EXPECT_EQ(eui.text(), copy.text());
    EXPECT_EQ(0, std::memcmp(eui.data, copy.data, 8));
}

// Keys order by numeric value: "01" is 1, "02" is 2 and "0100" is 256, so the map iterates 1, 2,
// 256 whatever the insertion order.
TEST(EuiTest, ordersAsNumbersForMapsKeyedByEui) {
    std::map<Lora::EUI, int> byEui;
    byEui[Lora::EUI("02")] = 2;
    byEui[Lora::EUI("0100")] = 256;
    byEui[Lora::EUI("01")] = 1;
    std::vector<int> order;
    for (const auto& entry : byEui) order.push_back(entry.second);
    EXPECT_EQ((std::vector<int>{1, 2, 256}), order);
}

// Key text is 32 lowercase hex digits with no separators. Short input is right-aligned like an
// EUI, so "01:02" fills only the last two bytes.
TEST(CypherKeyTest, textIsLowerCaseHexWithoutSeparators) {
    Lora::CypherKey zero;
    EXPECT_EQ(16, zero.length);
    EXPECT_EQ(std::string(32, '0'), zero.text());

    Lora::CypherKey key("2B7E151628AED2A6ABF7158809CF4F3C");
    EXPECT_EQ("2b7e151628aed2a6abf7158809cf4f3c", key.text());
    EXPECT_EQ(0x2b, key.data[0]);
    EXPECT_EQ(0x3c, key.data[15]);

    Lora::CypherKey shortKey;
    shortKey.setFromText("01:02");
    EXPECT_EQ(std::string(28, '0') + "0102", shortKey.text());

    Lora::CypherKey copy = key;
    EXPECT_EQ(key, copy);
    EXPECT_EQ(key.text(), copy.text());
    copy = zero;
    EXPECT_EQ(zero.text(), copy.text());
}

// Only all sixteen bytes 0xff count as not set. Thirty 'f' digits, right-aligned, leave byte 0 at
// 00, so that key counts as set.
TEST(CypherKeyTest, onlySixteenFfBytesCountAsNotSet) {
    EXPECT_TRUE(Lora::UnsetKey.isNotSet());
    EXPECT_TRUE(Lora::CypherKey(std::string(32, 'F')).isNotSet());
    EXPECT_FALSE(Lora::ZeroKey.isNotSet());
    EXPECT_FALSE(Lora::ExampleKey.isNotSet());
    EXPECT_FALSE(Lora::CypherKey(std::string(30, 'f')).isNotSet());
    EXPECT_EQ(Lora::ExampleKey, Lora::DefaultKey);
    EXPECT_EQ(std::string(32, 'f'), Lora::UnsetKey.text());
}

}  // namespace
