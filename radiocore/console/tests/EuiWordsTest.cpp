/*
 * Checks the console's readers and writers for EUIs, keys and device addresses, each test walking
 * a table of input text and expected result through one ConsoleText function. readWholeEui answers
 * whether the text was a complete EUI but still leaves in the EUI whatever it managed to read.
 * readKey accepts short keys right-aligned, refuses malformed or all-zero text and then leaves the
 * key as it was. readDevAddrWord takes hex digits up to the first other character, and the writers
 * give the console's printed forms.
 */
#include "EuiWords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only 16 bare digits or eight separated pairs count as whole, in either case of letters; longer
// text keeps its last 16 digits (18 digits ending "1cff" read as 80-...-ff), and shorter text
// fills the low bytes, as the "0x00800000" case shows.
TEST(EuiWordsTest, aWholeEuiIsSixteenDigitsOrEightPairsReadWithoutError) {
    const struct {
        const char* text;
        bool whole;
        const char* eui;  // what was read either way
    } cases[] = {
        {"0080000000a0001c", true, "00-80-00-00-00-a0-00-1c"},
        {"00-80-00-00-00-A0-00-1C", true, "00-80-00-00-00-a0-00-1c"},
        {"00:80:00:00:00:a0:00:1c", true, "00-80-00-00-00-a0-00-1c"},
        {"080000000a0001c", false, "00-80-00-00-00-a0-00-1c"},        // 15 digits
        {"0080000000a0001cff", false, "80-00-00-00-a0-00-1c-ff"},     // 18 digits: the last 16 count
        {"0080000000a0001g", false, "00-00-00-00-00-00-00-00"},       // stops at the g, nothing complete
        {"0080000000a000-1c", false, "00-80-00-00-00-a0-00-1c"},      // 17 characters
        {"0x00800000", false, "00-00-00-00-00-80-00-00"},
        {"", false, "00-00-00-00-00-00-00-00"},
    };
    for (const auto& c : cases) {
        // A fresh EUI for each case, so the comparison shows only what this text left behind.
        Lora::EUI eui;
        EXPECT_EQ(c.whole, ConsoleText::readWholeEui(c.text, eui)) << c.text;
        // Checked even when the read is refused, because a partial read still changes the EUI.
        EXPECT_EQ(c.eui, eui.text()) << c.text;
    }
}

// Short hex fills the key from the right ("0102" becomes 28 zeros then 0102), separators are
// skipped, and an all-zero key is refused like malformed text.
TEST(EuiWordsTest, aKeyIsRightAlignedAndNeitherMalformedNorZero) {
    const struct {
        const char* text;
        bool accepted;
        const char* key;
    } cases[] = {
        {"2B7E151628AED2A6ABF7158809CF4F3C", true, "2b7e151628aed2a6abf7158809cf4f3c"},
        {"0102", true, "00000000000000000000000000000102"},
        {"2b:7e:15:16", true, "0000000000000000000000002b7e1516"},
        {"00000000000000000000000000000000", false, "ffffffffffffffffffffffffffffffff"},
        {"", false, "ffffffffffffffffffffffffffffffff"},
        {"not a key", false, "ffffffffffffffffffffffffffffffff"},
        {"zz01", false, "ffffffffffffffffffffffffffffffff"},
    };
    for (const auto& c : cases) {
        // Starting from all f digits makes a refusal visible: the key must still read as 32 f's
        // afterwards.
        Lora::CypherKey key(std::string(32, 'f'));
        EXPECT_EQ(c.accepted, ConsoleText::readKey(c.text, key)) << c.text;
        // A refused text leaves the key as it was.
        EXPECT_EQ(c.key, key.text()) << c.text;
    }
}

// No hex digit at all gives 0xFFFFFFFF; "0102g304" stops at the g and gives 0x0102; "1122334455"
// keeps the last eight digits, 0x22334455; an upper-case "0X12" yields 0, unlike "0x".
TEST(EuiWordsTest, devAddrWordsTakeHexDigitsUpToTheFirstOtherCharacter) {
    const struct {
        const char* word;
        uint32_t devAddr;
    } cases[] = {
        {"0x01020304", 0x01020304u}, {"01-02-03-04", 0x01020304u}, {"01:02:03:04", 0x01020304u},
        {"01020304", 0x01020304u},   {"0102g304", 0x0102u},        {"1122334455", 0x22334455u},
        {"xyz", 0xFFFFFFFFu},        {"0X12", 0u},                 {"-12", 0xFFFFFFFFu},
        {"", 0xFFFFFFFFu},           {"0x", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(c.devAddr, ConsoleText::readDevAddrWord(c.word)) << c.word;
}

// Device addresses print as four colon-separated bytes, high byte first; the default key and the
// all-f key both print "(Not Set)", and a short key prints padded to 32 digits.
TEST(EuiWordsTest, writtenForms) {
    EXPECT_EQ("01:02:03:04", ConsoleText::devAddrText(0x01020304u));
    EXPECT_EQ("00:00:00:01", ConsoleText::devAddrText(1u));
    EXPECT_EQ("(Not Set)", ConsoleText::keyTextOrNotSet(Lora::CypherKey()));
    EXPECT_EQ("(Not Set)", ConsoleText::keyTextOrNotSet(Lora::CypherKey(std::string(32, 'f'))));
    EXPECT_EQ("000000000000000000000000000000ff", ConsoleText::keyTextOrNotSet(Lora::CypherKey("ff")));
}

}  // namespace
