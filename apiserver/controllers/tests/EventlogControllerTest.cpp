// The event log's page parameters, in process: only texts count, and the
// page holds at most 100 records.
#include <gtest/gtest.h>

#include <string>

#include "../../../tests/support/EventLogRingFile.h"
#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/monitoring/EventlogController.h"
#include "session/UserRole.h"

using NRV::Testing::EventLogRingFile;
using NRV::Testing::parseJson;

namespace {

const char* const EVENTLOG_RING = "/var/config/events.log";

// `filled` records in a ring of `count` slots; record i says "event i".
void writeRing(uint32_t count, uint32_t filled) {
    // Slots of 128 bytes; record builds each slot from the fields given, and slot i's text is
    // "event i".
    EventLogRingFile file(count, 128);
    for (uint32_t i = 0; i < filled; ++i) {
        file.set(i,
                 EventLogRingFile::record(14, "2026-03-01T12:00:00.000000+00:00", "gw", "event " + std::to_string(i)));
    }
    // next is filled modulo count: a full ring gets next 0, which starts the walk at the last
    // slot, and 3 records in 10 slots give next 3.
    NRV::Testing::writeBoardFile(EVENTLOG_RING, file.setNext(filled % count).bytes());
}

Json::Value page(const Json::Value& request) {
    NRV::GWX::EventlogController controller;
    // A response that is no success is reported with its error text, and its result then fails the
    // checks that follow.
    const NRV::API::Response& response = controller.get(NRV::API::UserRole::admin(), "eventlog/events", request);
    EXPECT_TRUE(response.isSuccess()) << response.getErrorText();
    return response.getResult();
}

TEST(EventlogController, PageParametersAreTextsAndTheLimitIsClampedTo100) {
    writeRing(120, 120);
    const struct {
        const char* request;
        unsigned from;
        unsigned limit;
        unsigned size;
    } cases[] = {
        {"{}", 0, 100, 100},
        {R"({"limit": "0"})", 0, 100, 100},
        {R"({"limit": "500"})", 0, 100, 100},
        {R"({"limit": "7"})", 0, 7, 7},
        // Numbers and texts that are no 32-bit decimal number are ignored.
        {R"({"limit": 7})", 0, 100, 100},
        {R"({"limit": "7x", "from": "-1"})", 0, 100, 100},
        {R"({"limit": "4294967296", "from": " 3"})", 0, 100, 100},
        {R"({"from": "115"})", 115, 100, 5},
        {R"({"from": 115})", 0, 100, 100},
        {R"({"from": "4294967295", "limit": "3"})", 4294967295u, 3, 0},
    };
    // Only a text holding a plain 32-bit decimal counts: "0" and values above 100 give limit 100,
    // while JSON numbers, "7x", a sign, a leading space or 4294967296 fall back to from 0 and
    // limit 100. From 115 of 120 leaves 5 records, from 4294967295 leaves none, and count stays
    // 120 each time.
    for (const auto& c : cases) {
        const Json::Value result = page(parseJson(c.request));
        EXPECT_EQ(c.from, result["from"].asUInt()) << c.request;
        EXPECT_EQ(c.limit, result["limit"].asUInt()) << c.request;
        EXPECT_EQ(c.size, result["data"].size()) << c.request;
        EXPECT_EQ(120u, result["count"].asUInt()) << c.request;
    }
    // Newest first: the page after the first five starts at record 115.
    const Json::Value result = page(parseJson(R"({"from": "5", "limit": "2"})"));
    // Records run newest first, id 120 at from 0, so from 5 gives ids 115 and 114; the text names
    // the slot index, one below the id.
    EXPECT_EQ(115u, result["data"][0]["id"].asUInt());
    EXPECT_EQ("event 114", result["data"][0]["text"].asString());
    EXPECT_EQ(114u, result["data"][1]["id"].asUInt());
}

TEST(EventlogController, SkippingPastTheRecordsGivesAnEmptyPageAndTheirCount) {
    writeRing(10, 3);
    const Json::Value result = page(parseJson(R"({"from": "5"})"));
    // From past the three records gives no data, yet count still reports all three.
    EXPECT_EQ(0u, result["data"].size());
    EXPECT_EQ(3u, result["count"].asUInt());
}

}  // namespace
