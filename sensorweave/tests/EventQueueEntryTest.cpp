// Entries of the downlink event queue: what becomes a bus message and what is
// refused with which log line.
#include "EventQueueHandler.h"

#include <string>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RecordingBus.h"
#include "nrv/JsonNesting.h"

namespace {

// One queue entry and what it should produce on the bus and in the log.
struct EntryCase {
    const char* entry;
    int type;                // -1: refused
    const char* data;        // type 3
    unsigned port;           // type 3
    // The log must hold this text directly followed by the whole entry; "" only asks that the
    // entry itself appears.
    const char* logged;      // part of the line logged
};

// Refusal prefixes, one per reason an entry is dropped.
const char* const BAD_JSON = "Failed to parse event queue message as json object: ";
const char* const NOT_AN_ENTRY = "Failed to detected event queue message: ";
const char* const ARGUMENT_COUNT = "Failed to parse event queue message wrong argument count: ";
const char* const BAD_HEX = "Failed to parse event queue message wrong payload hex: ";
const char* const BAD_PORT = "Failed to parse event queue message wrong payload port: ";

// The payload is "hex:port" for a send and blank on both sides of the colon for a clear. Blanks
// around parts, hex case and extra members make no difference. Port 223 is taken, while 0, 224,
// 300 and x are refused. Odd-length or non-hex data is refused as bad hex. An empty part, a third
// part or no colon is refused by argument count. A missing or non-string member, or an array, is
// not an entry.
const EntryCase ENTRY_CASES[] = {
    {R"({"id":"00-11-22-33-44-55-66-77","payload":"0102A0:10"})", DownlinkSendRequest, "AQKg", 10,
     "Incoming event queue message: ["},
    {R"({"id":"00-11-22-33-44-55-66-77","payload":" 0102a0 : 10 ","extra":1})", DownlinkSendRequest, "AQKg", 10, ""},
    {R"({"id":"00-11-22-33-44-55-66-77","payload":" : "})", DownlinkClearRequest, "", 0,
     "Incoming clear queue message: "},
    {R"({"id":"e","payload":"0102:223"})", DownlinkSendRequest, "AQI=", 223, ""},
    {R"({"id":"e","payload":"0102:0"})", -1, "", 0, BAD_PORT},
    {R"({"id":"e","payload":"0102:224"})", -1, "", 0, BAD_PORT},
    {R"({"id":"e","payload":"0102:300"})", -1, "", 0, BAD_PORT},
    {R"({"id":"e","payload":"0102:x"})", -1, "", 0, BAD_PORT},
    {R"({"id":"e","payload":"012:5"})", -1, "", 0, BAD_HEX},
    {R"({"id":"e","payload":"01g2:5"})", -1, "", 0, BAD_HEX},
    {R"({"id":"e","payload":"  :5"})", -1, "", 0, ARGUMENT_COUNT},
    {R"({"id":"e","payload":"01:"})", -1, "", 0, ARGUMENT_COUNT},
    {R"({"id":"e","payload":"01:02:03"})", -1, "", 0, ARGUMENT_COUNT},
    {R"({"id":"e","payload":"0102"})", -1, "", 0, ARGUMENT_COUNT},
    {R"({"id":"e"})", -1, "", 0, NOT_AN_ENTRY},
    {R"({"id":7,"payload":"01:5"})", -1, "", 0, NOT_AN_ENTRY},
    {R"({"id":"e","payload":1})", -1, "", 0, NOT_AN_ENTRY},
    {R"(["e","01:5"])", -1, "", 0, NOT_AN_ENTRY},
    {R"({"id":"e","payload":)", -1, "", 0, BAD_JSON},
    {"", -1, "", 0, BAD_JSON},
};

TEST(EventQueueEntryTest, EntriesBecomeRequestsOrAreRefusedWhole) {
    for (const EntryCase& c : ENTRY_CASES) {
        SCOPED_TRACE(c.entry);
        NRV::Testing::LogCapture log;
        RecordingBus bus;
        // A fresh bus and handler per case, so messages and log lines never carry over between
        // rows.
        EventQueueHandler handler(&bus);
        handleEntry(c.entry, &handler);

        const auto messages = bus.messages();
        EXPECT_TRUE(log.contains(std::string(c.logged) + c.entry)) << log.text();
        if (c.type < 0) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(1u, messages.size());
        const BusMessage& message = messages[0];
        EXPECT_EQ(c.type, message.type);
        EXPECT_EQ(BUS_SUBSYSTEM_LORAWAN, message.subSystem);
        // The first 9 characters of the entry are {"id":"e" exactly when the entry uses the short
        // id; every other accepted row uses the long device id.
        const std::string id = R"({"id":"e")" == std::string(c.entry).substr(0, 9) ? "e" : "00-11-22-33-44-55-66-77";
        EXPECT_EQ(id, message.id);
        if (c.type == DownlinkClearRequest) {
            // Clear requests carry no document at all.
            EXPECT_TRUE(message.document.IsNull());
            continue;
        }
        // Members in this order: the downlink's JSON is written from them.
        const rapidjson::Value& document = message.document;
        ASSERT_TRUE(document.IsObject());
        ASSERT_EQ(3u, document.MemberCount());
        auto member = document.MemberBegin();
        EXPECT_STREQ("deveui", member->name.GetString());
        EXPECT_EQ(id, member->value.GetString());
        ++member;
        EXPECT_STREQ("port", member->name.GetString());
        ASSERT_TRUE(member->value.IsUint());
        EXPECT_EQ(c.port, member->value.GetUint());
        ++member;
        EXPECT_STREQ("data", member->name.GetString());
        EXPECT_STREQ(c.data, member->value.GetString());
    }
}

// A long entry costs its log at most a few hundred bytes; one longer than the
// limit is refused before it is read.
TEST(EventQueueEntryTest, LongEntriesAreQuotedByTheirStartOrRefusedUnread) {
    const std::string start = R"({"id":"e","payload":")";
    // atLimit is exactly JSON_MESSAGE_MAX_BYTES long: start, then limit - start.size() - 2 zeros,
    // then ":5". It has no closing quote or brace, so it fails to parse and is quoted by its first
    // 256 bytes.
    const std::string atLimit = start + std::string(NRV::JSON_MESSAGE_MAX_BYTES - start.size() - 2, '0') + ":5";
    // overLimit is limit + 4 bytes, the 1048580 in its expected line, and is refused before
    // parsing.
    const std::string overLimit = start + std::string(NRV::JSON_MESSAGE_MAX_BYTES - start.size(), '0') + ":5\"}";
    struct Case {
        std::string entry;
        std::string logged;
    };
    const Case cases[] = {
        {atLimit, BAD_JSON + start + std::string(256 - start.size(), '0') + "... (1048576 bytes)\n"},
        {overLimit, "Event queue message refused: 1048580 bytes, more than the 1048576 read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.size());
        NRV::Testing::LogCapture log;
        RecordingBus bus;
        EventQueueHandler handler(&bus);
        handleEntry(c.entry, &handler);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // The log stays under 1 KB, so neither entry is copied into it whole.
        EXPECT_LT(log.text().size(), 1024u) << log.text();
        EXPECT_TRUE(bus.messages().empty());
    }
}

TEST(EventQueueEntryTest, HexBecomesPaddedStandardBase64) {
    struct Case {
        const char* hex;
        bool usable;
        const char* base64;
    };
    // Even-length hex in either case becomes padded base64 using + and /; empty hex gives empty
    // base64 and still counts as usable. Odd length, a 0x prefix or a blank make it unusable.
    const Case cases[] = {
        {"", true, ""},          {"01", true, "AQ=="},       {"0102", true, "AQI="},
        {"010203", true, "AQID"}, {"fbff", true, "+/8="},     {"FBFF", true, "+/8="},
        {"0", false, ""},        {"0x01", false, ""},        {"01 02", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        // Compared only when usable; the output on failure is not checked.
        std::string base64 = "";
        EXPECT_EQ(c.usable, hexToBase64(c.hex, base64));
        if (c.usable) {
            EXPECT_EQ(c.base64, base64);
        }
    }
}

}  // namespace
