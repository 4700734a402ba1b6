// The messages of a run: hex to Base64, the size limits, and where a
// payload file may lie.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "LogCapture.h"
#include "LoraApp/ToolSettings.h"
#include "Payloads.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

using namespace Flockcast;
using NRV::Testing::writeBoardFile;

// Each hex pair becomes one byte before it is encoded; the table fixes the rules for odd lengths,
// stray characters and empty input, and the last two checks fix the length limit.
TEST(PayloadsTest, HexTextBecomesTheBase64OfItsBytes) {
    const struct {
        std::string hex;
        std::string base64;
    } cases[] = {
        {"0102", "AQI="},
        // An odd last character is a byte of its own.
        {"123", "EgM="},
        // Each piece is read up to its first non-hex character.
        {"1g", "AQ=="},
        {"zz", "AA=="},
        {"616263", "YWJj"},
        {"", ""},
    };
    // The hex text is streamed after a failure so the report names the failing case.
    for (const auto& c : cases) EXPECT_EQ(c.base64, hexToBase64(c.hex)) << c.hex;
    // 285 bytes need 380 characters: one more than the text may hold.
    EXPECT_EQ("", hexToBase64(std::string(285 * 2, 'a')));
    // 282 bytes of 0xaa make 94 groups of three, and each group encodes to four characters: 94 × 4
    // = 376, with no padding.
    EXPECT_EQ(376u, hexToBase64(std::string(282 * 2, 'a')).size());
}

TEST(PayloadsTest, MessagesAreCheckedAgainstTheTextAndPayloadLimits) {
    // 68 Base64 characters with no padding decode to 68 / 4 × 3 = 51 bytes, so this text sits
    // exactly on a 51-byte limit and one byte over a 50-byte limit.
    const std::string bytes51 = std::string(68, 'Q');  // 51 bytes
    const struct {
        std::string text;
        uint32_t maxPayload;
        bool acceptable;
    } cases[] = {
        {"AQI=", 51, true},
        {bytes51, 51, true},
        {bytes51, 50, false},
        // 380 characters are allowed, 381 are not, whatever they decode to.
        {std::string(380, 'A'), 285, true},
        {std::string(380, 'A'), 242, false},
        {std::string(381, 'A'), 1000, false},
        // Nothing to send, or not Base64 at all.
        {"", 51, false},
        {"====", 51, false},
        {"AQ I=", 51, false},
    };
    for (const auto& c : cases) {
        // Size and limit are printed on failure instead of the text, since the long texts would
        // flood the output.
        EXPECT_EQ(c.acceptable, isPayloadAcceptable(c.text, c.maxPayload)) << c.text.size() << " " << c.maxPayload;
    }
}

// The symlink named escape lies inside the working directory but points at a file outside it, so
// the check has to follow where a path leads and not only how it is spelt.
TEST(PayloadsTest, APayloadFileIsTakenOnlyInsideTheWorkingDirectory) {
    writeBoardFile("/var/run/.fota/work/mcm_payload", "AQI=\nAwQ=\n");
    writeBoardFile("/var/config/secret", "AQI=\n");
    const std::string inside = NRV::Paths::map("/var/run/.fota/work/mcm_payload");
    ASSERT_EQ(0, ::symlink(NRV::Paths::map("/var/config/secret").c_str(),
                           NRV::Paths::map("/var/run/.fota/work/escape").c_str()));

    // A bare name is joined to the working directory, and the result is the mapped path of the
    // file there.
    EXPECT_EQ(inside, resolvePayloadFile("mcm_payload", "/var/run/.fota/work"));
    EXPECT_EQ(inside, resolvePayloadFile("/var/run/.fota/work/mcm_payload", "/var/run/.fota/work"));
    // This relative path climbs out of the working directory and is refused, even though the file
    // it names exists.
    EXPECT_EQ("", resolvePayloadFile("../../../config/secret", "/var/run/.fota/work"));
    EXPECT_EQ("", resolvePayloadFile("/var/config/secret", "/var/run/.fota/work"));
    // The link resolves outside the working directory, so it is refused like the direct path
    // above.
    EXPECT_EQ("", resolvePayloadFile("escape", "/var/run/.fota/work"));
    // A name that leads to no file also yields an empty path.
    EXPECT_EQ("", resolvePayloadFile("missing", "/var/run/.fota/work"));
    // Without a working directory the path is taken as given.
    EXPECT_EQ(NRV::Paths::map("/var/config/secret"), resolvePayloadFile("/var/config/secret", ""));

    // The file ends in a newline, yet only two lines come back, so the final newline adds no empty
    // line.
    const std::vector<std::string> lines = readPayloadLines(inside);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("AwQ=", lines[1]);
    EXPECT_TRUE(readPayloadLines("").empty());
}

// Each case builds fresh settings in the same working directory with a 242-byte payload limit,
// then compares the result flag, the messages gathered and, where one is given, a line of the log.
TEST(PayloadsTest, MessagesComeFromTheSettingsThenThePayloadFileInOrder) {
    writeBoardFile("/var/run/.fota/work/three", "AQI=\nAwQ=\nBQY=\n");
    writeBoardFile("/var/run/.fota/work/second-too-long", "AQI=\n" + std::string(381, 'A') + "\nBQY=\n");
    const struct {
        const char* name;
        MessageFormat format;
        std::string payload;
        std::string file;
        bool accepted;
        std::vector<std::string> messages;
        std::string logLine;
    } cases[] = {
        {"hex", MessageFormat::Hexadecimal, "0102", "", true, {"AQI="}, "Payload: 0102"},
        {"hex then file", MessageFormat::Hexadecimal, "0102", "three", true, {"AQI=", "AQI=", "AwQ=", "BQY="}, ""},
        {"Base64 as given", MessageFormat::Base64, "YWJj", "", true, {"YWJj"}, ""},
        {"unknown format", MessageFormat::Unknown, "0102", "three", false, {}, "Invalid message format"},
        {"too long", MessageFormat::Base64, std::string(381, 'A'), "", false, {},
         "Payload size exceeded network maximum"},
        {"empty", MessageFormat::Hexadecimal, "", "", false, {}, "Payload size exceeded network maximum"},
        {"file line 2 too long", MessageFormat::Unknown, "", "second-too-long", false, {"AQI="},
         "Payload size of message on line 2 of input file exceeded network maximum"},
        {"file outside", MessageFormat::Unknown, "", "../../../config/secret", true, {}, "cannot be read"},
    };
    for (const auto& c : cases) {
        // The capture and the settings are built inside the loop, so each case has its own.
        NRV::Testing::LogCapture log;
        ToolSettings settings;
        // Payload and format are set only when the case has one of them, so the file-only cases
        // leave both as a new ToolSettings holds them.
        if (!c.payload.empty() || c.format != MessageFormat::Unknown) settings.setMessagePayload(c.payload);
        if (c.format != MessageFormat::Unknown || !c.payload.empty()) settings.setMessageFormat(c.format);
        if (!c.file.empty()) settings.setMessagePayloadFile(c.file);
        std::vector<std::string> messages;
        EXPECT_EQ(c.accepted, collectMessages(settings, "/var/run/.fota/work", 242, messages)) << c.name;
        EXPECT_EQ(c.messages, messages) << c.name;
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.name << ": " << log.text();
        }
    }
}
