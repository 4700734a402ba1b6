/*
 * Tests NRV::Text helpers: number parsing that must consume the whole text, splitting, trimming,
 * case changes, replacing, counting, hex output, reading lines, percent encoding, quoting for logs
 * and fixed date formats.
 */
#include <gtest/gtest.h>

#include "nrv/Text.h"

using NRV::Text;

// Each text must parse whole and fit the target type. "256" fits int32 but not uint8, and
// "2147483648" is one past the int32 maximum. Surrounding spaces or trailing letters are refused,
// while a leading '+' is taken.
TEST(TextParse, WholeTextOnly) {
    const struct {
        std::string text;
        bool asInt32;
        bool asUint8;
    } cases[] = {
        {"42", true, true},     {"-1", true, false},  {"256", true, false}, {"", false, false},
        {" 1", false, false},   {"1 ", false, false}, {"1x", false, false}, {"2147483648", false, false},
        {"+7", true, true},
    };
    for (const auto& c : cases) {
        int32_t i = 0;
        uint8_t u = 0;
        EXPECT_EQ(c.asInt32, Text::parse(i, c.text)) << c.text;
        EXPECT_EQ(c.asUint8, Text::parse(u, c.text)) << c.text;
    }
    double d = 0;
    EXPECT_TRUE(Text::parse(d, "2.5"));
    EXPECT_DOUBLE_EQ(2.5, d);
    EXPECT_FALSE(Text::parse(d, "2.5a"));
    uint64_t h = 0;
    // A "0x" prefix is allowed, so "0x01FF" gives 511.
    EXPECT_TRUE(Text::parseHex(h, "0x01FF"));
    EXPECT_EQ(0x1FFu, h);
    EXPECT_FALSE(Text::parseHex(h, "g1"));
}

TEST(TextSplit, KeepsEmptyElementsAndHonoursLimit) {
    // Empty fields are kept, and empty text gives one empty field. A limit of 2 leaves the rest,
    // separators included, in the last field.
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), Text::split("a,,b", ','));
    EXPECT_EQ((std::vector<std::string>{""}), Text::split("", ','));
    EXPECT_EQ((std::vector<std::string>{"a", "b=c"}), Text::split("a=b=c", '=', 2));
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), Text::split("x::y", "::"));
}

TEST(TextHelpers, TrimCaseReplaceCountLines) {
    EXPECT_EQ("a b", Text::trim(" \t a b\r\n"));
    EXPECT_EQ("abc", Text::toLowerCase("AbC"));
    EXPECT_EQ("ABC", Text::toUpperCase("abc"));
    EXPECT_EQ("x-y-z", Text::replace("x.y.z", ".", "-"));
    EXPECT_EQ(2u, Text::count("aXbXc", "X"));
    // Pads with zeros to the given width, in lowercase.
    EXPECT_EQ("00ff", Text::formatHex(255, 4));
    std::size_t offset = 0;
    std::string line;
    const std::string text = "one\r\ntwo\nthree";
    std::vector<std::string> lines;
    while (Text::getLine(text, offset, line)) lines.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), lines);
}

TEST(TextHelpers, PercentEncodeKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ("aZ09-._~", Text::percentEncode("aZ09-._~"));
    // Each byte of a non-ASCII character is encoded on its own.
    EXPECT_EQ("a%20b%26c%3Dd%2F%0D%0A%C3%A9", Text::percentEncode("a b&c=d/\r\n\xC3\xA9"));
    EXPECT_EQ("", Text::percentEncode(""));
}

// Control bytes become \xNN. Text over 256 bytes keeps its first 256 and adds its full length, so
// 257 bytes gives 256 followed by "... (257 bytes)".
TEST(TextHelpers, ForLogQuotesTheFirstBytesWithControlBytesEscaped) {
    const std::string longName(1 << 20, 'a');
    const struct {
        std::string text;
        std::string logged;
    } cases[] = {
        {"", ""},
        {"admin", "admin"},
        {std::string("admin\0x", 7), "admin\\x00x"},
        {"a\r\nINFO forged", "a\\x0d\\x0aINFO forged"},
        {std::string(256, 'b'), std::string(256, 'b')},
        {std::string(257, 'b'), std::string(256, 'b') + "... (257 bytes)"},
        {longName, std::string(256, 'a') + "... (1048576 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.logged, Text::forLog(c.text)) << c.text.substr(0, 20);
}

TEST(TextTime, FormatsAreFixed) {
    // tm_year counts from 1900 and tm_mon from 0, so 11 is the twelfth month.
    std::tm tm = {};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 13;
    tm.tm_hour = 18;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    EXPECT_EQ("2026-12-13T18:05:09Z", Text::date(tm, Text::DATE_FORMAT_UTC));
    EXPECT_EQ("2026-12-13 18:05:09", Text::date(tm, Text::DATE_FORMAT_LOCAL));
    EXPECT_EQ("12/13/2026", Text::date(tm, 0));
    EXPECT_EQ("12/13/2026 18:05:09", Text::date(tm, 1));
    // Only the lengths are checked, so the result does not depend on how time 0 is turned into a
    // date.
    EXPECT_EQ(15u, Text::time(0, Text::TIME_FORMAT_FILE).size());
    EXPECT_EQ(19u, Text::time(0, Text::TIME_FORMAT_STAMP).size());
}
