// The event log through lighttpd and apiserver: the system logger's ring
// file laid out by the test, listed, counted, acknowledged and downloaded as
// CSV by a logged-in administrator, the alarm LED's init script a recording
// stand-in, and the event log settings' checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "EventLogRingFile.h"
#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiEventLogCases {

using namespace NRV::Testing;
using TestJson::compact;

// Board path of the ring file; each test writes it with writeBoardFile before the server reads it,
// or removes it.
const char* const RING = "/var/config/events.log";
// Eight slots of 128 bytes. The acknowledgement test shows that the last byte of each slot holds
// its acknowledged flag, and that id n lives in slot index n - 1.
const uint32_t SLOT_SIZE = 128;
const uint32_t SLOTS = 8;
// The server's zone: three hours east of UTC, no daylight saving.
const char* const ZONE = "UTC-3";
// 10800 seconds. listedTime adds this to each instant to get the wall clock that the list reports
// under ZONE.
const int ZONE_OFFSET = 3 * 3600;
// Seconds in a day. Records are dated whole days before m_now, so their ages in the statistics
// come out as whole days.
const std::time_t DAY = 86400;

// Formats with gmtime_r, so the result ignores TZ, which the fixture changes. strftime returns the
// count of characters written, or 0 if the text does not fit in 64 bytes, and that count sizes the
// string.
std::string formatUtc(std::time_t clock, const char* format) {
    std::tm broken{};
    gmtime_r(&clock, &broken);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &broken));
}

// The logger's timestamp of `instant` written at an offset of `hours` east.
std::string loggerTimestamp(std::time_t instant, int hours) {
    // The wall clock is shifted by the offset, and the offset itself is formatted as a time of
    // day. Hours 2 gives the wall time two hours after UTC with the suffix "+02:00"; hours 0 gives
    // "+00:00". The fraction is always .123456.
    return formatUtc(instant + hours * 3600, "%Y-%m-%dT%H:%M:%S") + ".123456" + (hours < 0 ? "-" : "+") +
           formatUtc(std::abs(hours) * 3600, "%H:%M");
}

// As the list shows it: the server's local time.
std::string listedTime(std::time_t instant) { return formatUtc(instant + ZONE_OFFSET, "%m/%d/%Y %H:%M:%S"); }

// Logged-in fixture that fixes the process zone, records the current time and clears the recorded
// tool calls before each test.
class ApiEventLog : public LoggedInApi {
protected:
    void prepareRoot() override {
        // The old value is kept together with a flag, so TearDown can tell an unset TZ from an
        // empty one.
        const char* zone = std::getenv("TZ");
        m_savedZone = zone != nullptr ? zone : "";
        m_hadZone = zone != nullptr;
        // The server inherits the zone.
        ::setenv("TZ", ZONE, 1);
        // setenv comes before the base preparation, so the zone is already in the environment of
        // whatever that preparation starts.
        LoggedInApi::prepareRoot();
        // Every record time is relative to m_now, so the 100-day and 90-day figures do not depend
        // on the date the test runs.
        m_now = std::time(nullptr);
        // Removes the recorded calls of the board tools so that recordedCalls starts empty; the
        // last test expects no alarm LED call at all.
        NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")));
    }

    // Puts TZ back as prepareRoot found it, set to its saved value or unset.
    void TearDown() override {
        if (m_hadZone)
            ::setenv("TZ", m_savedZone.c_str(), 1);
        else
            ::unsetenv("TZ");
    }

    // Newest first the walk meets ids 3, 2, 1, then wraps to 8, 7, 6 and
    // stops at the empty slot 4 (id 5); slot 3 (id 4) is never reached.
    EventLogRingFile ring() const {
        // Priorities follow syslog's facility * 8 + severity. 134 is facility 16 with severity 6
        // (Local use 0, INFORMATIONAL), 10 is 1 and 2 (User-level, CRITICAL), 129 is 16 and 1
        // (ALERT), and 200 gives facility 25 (Unknown) with severity 0 (EMERGENCY). The true on
        // slot 1 marks id 2 acknowledged, and setNext(3) makes slot 2 (id 3) the newest.
        EventLogRingFile file(SLOTS, SLOT_SIZE);
        file.set(2, EventLogRingFile::record(134, loggerTimestamp(m_now - DAY, 0), "gw", "app: text"))
            .set(1, EventLogRingFile::record(10, loggerTimestamp(m_now - 2 * DAY, 2), "gw", "say \"hi\", twice"), true)
            .set(0, "<200>2026-03-01 gw short")
            .set(7, EventLogRingFile::record(129, loggerTimestamp(m_now - 100 * DAY, 0), "gw", ""))
            .set(6, "<6>" + loggerTimestamp(m_now - 3 * DAY, 0) + " gw")
            .set(5, "not a record")
            .set(3, EventLogRingFile::record(11, loggerTimestamp(m_now, 0), "gw", "beyond the empty slot"))
            .setNext(3);
        return file;
    }

    // One record as the list returns it, with the timestamp in the server's local time rather than
    // the logger's own text.
    Json::Value listed(std::time_t instant, uint32_t id, const char* facility, const char* severity,
                       const std::string& text, bool acknowledged) const {
        Json::Value record(Json::objectValue);
        record["id"] = id;
        record["facility"] = facility;
        record["severity"] = severity;
        record["timestamp"] = listedTime(instant);
        record["text"] = text;
        record["ack"] = acknowledged;
        return record;
    }

    // Sends the session cookie from the test's remote address and returns the raw reply, so the
    // download's 307 and its location header can be checked before the file is fetched.
    HttpReply getWithoutFollowing(const std::string& path) {
        HttpRequest request;
        request.url = rig.url("/api/" + path);
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token};
        return httpRequest(request);
    }

    // Taken once per test in prepareRoot; the ring and the expected records are both built from
    // this same value.
    std::time_t m_now = 0;
    std::string m_savedZone;
    bool m_hadZone = false;
};

// The API's error envelope. Compacting both sides lets the tests compare whole replies as strings.
std::string failure(int code, const std::string& text) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["code"] = code;
    envelope["error"] = text;
    return compact(envelope);
}

TEST_F(ApiEventLog, ListsNewestFirstWithPagesAndCountsWhatItSaw) {
    writeBoardFile(RING, ring().bytes());
    // Expected records in walk order. Id 7's line has nothing after the host, so the list shows
    // the whole raw line as its text.
    const Json::Value id3 = listed(m_now - DAY, 3, "Local use 0", "INFORMATIONAL", "app: text", false);
    const Json::Value id2 = listed(m_now - 2 * DAY, 2, "User-level messages", "CRITICAL", "say \"hi\", twice", true);
    const Json::Value id8 = listed(m_now - 100 * DAY, 8, "Local use 0", "ALERT", "", false);
    const Json::Value id7 = listed(m_now - 3 * DAY, 7, "Kernel messages", "INFORMATIONAL",
                                   "<6>" + loggerTimestamp(m_now - 3 * DAY, 0) + " gw", false);
    // from and limit are the values the server reports back; limit 0 and limit 500 both come back
    // as 100. The walk reaches six occupied slots (ids 3, 2, 1, 8, 7, 6), and four of them decode.
    const struct {
        const char* query;
        std::vector<Json::Value> data;
        unsigned from;
        unsigned limit;
        unsigned count;
    } cases[] = {
        // The short timestamp (id 1) and the text that is no record (id 6)
        // are left out of the page and of the count.
        {"", {id3, id2, id8, id7}, 0, 100, 4},
        {"?from=1", {id2, id8, id7}, 1, 100, 4},
        // Beyond the page every occupied slot counts, decodable or not.
        {"?limit=2", {id3, id2}, 0, 2, 6},
        {"?from=1&limit=1", {id2}, 1, 1, 6},
        {"?limit=500", {id3, id2, id8, id7}, 0, 100, 4},
        {"?limit=0&from=9", {}, 9, 100, 6},
    };
    for (const auto& c : cases) {
        const ApiReply reply = send("GET", std::string("eventlog/events") + c.query);
        ASSERT_EQ(200, reply.reply.status) << c.query << reply.reply.body;
        // data is set to an empty array first, so a case with no records compares as [] rather
        // than null.
        Json::Value expected(Json::objectValue);
        expected["data"] = Json::Value(Json::arrayValue);
        for (const Json::Value& record : c.data) expected["data"].append(record);
        expected["from"] = c.from;
        expected["limit"] = c.limit;
        expected["count"] = c.count;
        EXPECT_EQ(compact(expected), compact(reply.envelope["result"])) << c.query;
    }
}

TEST_F(ApiEventLog, StatisticsCountBySeverityAcknowledgementAndAge) {
    writeBoardFile(RING, ring().bytes());
    // Traced from ring(): unAck 3 is ids 3, 8 and 7. majorUnAck 1 is id 8, because the CRITICAL id
    // 2 is acknowledged. info 2 is ids 3 and 7. over90Days and oldestUnAck both come from id 8,
    // dated 100 days before m_now.
    const ApiReply reply = send("GET", "eventlog/stats");
    ASSERT_EQ(200, reply.reply.status) << reply.reply.body;
    // The record with the short timestamp counts as EMERGENCY but not in "all".
    EXPECT_EQ(compact(TestJson::parseJson(R"({"count": {"alert": 1, "all": 4, "crit": 1, "debug": 0, "emerg": 1,
        "error": 0, "info": 2, "majorUnAck": 1, "notice": 0, "over90Days": 1, "unAck": 3, "warn": 0},
        "oldestUnAck": 100})")),
              compact(reply.envelope["result"]));
}

TEST_F(ApiEventLog, CsvDownloadIsRedirectedAndRemovedAfterwards) {
    writeBoardFile(RING, ring().bytes());
    // The reply is read without following it, so the redirect and its target can be checked.
    const HttpReply offered = getWithoutFollowing("eventlog/downloadcsvevents");
    ASSERT_EQ(307, offered.status) << offered.body;
    const std::string file = downloadOf(offered);
    ASSERT_NE("", file) << offered.headers.at("location");
    // The published file is named events.csv and sits inside a folder of its own.
    EXPECT_EQ("/events.csv", file.substr(file.rfind('/')));

    const std::string header = "\"ID\",\"Facility\",\"Severity\",\"Timestamp\",\"Message\",\"Acknowledge\"\r\n";
    // Pins the header's byte count.
    EXPECT_EQ(64u, header.size());
    // Unlike the list, the CSV keeps the logger's own timestamp text. Inner quotes are doubled, an
    // empty message is an empty unquoted field and lines end in CRLF. Id 1 appears with facility
    // Unknown and a timestamp taken from its text, and id 6 is left out.
    const std::string expected =
        header + "\"3\",\"Local use 0\",\"INFORMATIONAL\",\"" + loggerTimestamp(m_now - DAY, 0) +
        "\",\"app: text\",\"Unacknowledged\"\r\n" + "\"2\",\"User-level messages\",\"CRITICAL\",\"" +
        loggerTimestamp(m_now - 2 * DAY, 2) + "\",\"say \"\"hi\"\", twice\",\"Acknowledged\"\r\n" +
        "\"1\",\"Unknown\",\"EMERGENCY\",\"2026-03-01 gw short\",\"<200>2026-03-01 gw short\",\"Unacknowledged\"\r\n" +
        "\"8\",\"Local use 0\",\"ALERT\",\"" + loggerTimestamp(m_now - 100 * DAY, 0) + "\",,\"Unacknowledged\"\r\n" +
        "\"7\",\"Kernel messages\",\"INFORMATIONAL\",\"" + loggerTimestamp(m_now - 3 * DAY, 0) + "\",\"<6>" +
        loggerTimestamp(m_now - 3 * DAY, 0) + " gw\",\"Unacknowledged\"\r\n";
    const HttpReply fetched = httpGet(rig.url(offered.headers.at("location")));
    EXPECT_EQ(200, fetched.status);
    EXPECT_EQ(expected, fetched.body);
    // The folder of the published file is mapped into the test root, and the server must remove it
    // within 60 seconds.
    const std::string folder = NRV::Paths::map(file.substr(0, file.rfind('/')));
    EXPECT_TRUE(waitFor([&] { return !NRV::System::fileExists(folder); }, 60000));
}

TEST_F(ApiEventLog, AcknowledgementChangesOnlyFlagBytesAndRestartsTheAlarmLed) {
    const std::string before = ring().bytes();
    writeBoardFile(RING, before);
    // Only the first two entries are valid. Ids 0, 9 and -1 lie outside 1..8, and the string id,
    // the numeric ack, the bare number and the entry without an id are all skipped. The request
    // still succeeds.
    const ApiReply reply = send("PUT", "eventlog/events",
                                R"([{"id": 3, "ack": true}, {"id": 2, "ack": false}, {"id": 0, "ack": true},
                                    {"id": 9, "ack": true}, {"id": "7", "ack": true}, {"id": 8, "ack": 1},
                                    {"id": -1, "ack": true}, 5, {"ack": true}])");
    EXPECT_EQ(R"({"code":200,"status":"success"})", compact(reply.envelope));
    std::string expected = before;
    // Id 3 is slot index 2, whose last byte is 3 * 128 - 1 = 383. Id 2 was acknowledged in ring(),
    // so its byte 255 is cleared. No other byte may change.
    expected[3 * SLOT_SIZE - 1] = 1;
    expected[2 * SLOT_SIZE - 1] = 0;
    EXPECT_TRUE(expected == readBoardFile(RING));
    // The alarm LED's init script must be called exactly once, with restart; the wait allows up to
    // 30 seconds.
    EXPECT_TRUE(waitFor([] { return recordedCalls("gwxe-alarm-led") == "restart\n"; }, 30000))
        << recordedCalls("gwxe-alarm-led");
    // The first page of two holds ids 3 and 2, so the new flags must also show through the list.
    const Json::Value page = send("GET", "eventlog/events?limit=2").envelope["result"]["data"];
    EXPECT_TRUE(page[0]["ack"].asBool());
    EXPECT_FALSE(page[1]["ack"].asBool());

    // A body that is no list changes nothing and restarts nothing.
    EXPECT_EQ(failure(400, "bad request"),
              compact(send("PUT", "eventlog/events", R"({"id": 1, "ack": true})").envelope));
    EXPECT_TRUE(expected == readBoardFile(RING));
    EXPECT_EQ("restart\n", recordedCalls("gwxe-alarm-led"));
}

TEST_F(ApiEventLog, BrokenOrMissingRingFilesAreNotFound) {
    const EventLogRingFile file = ring();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"bad magic", file.bytes(3, SLOT_SIZE, SLOTS, 0x4649464E)},
        {"short file", file.bytes().substr(0, 10)},
        {"trailer claiming more slots than the file holds",
         file.bytes(3, SLOT_SIZE, SLOTS + 1, EventLogRingFile::MAGIC)},
    };
    for (const auto& c : cases) {
        writeBoardFile(RING, c.bytes);
        // Every reading path answers 404 with the same text, and so does an acknowledgement.
        for (const char* path : {"eventlog/events", "eventlog/stats", "eventlog/downloadcsvevents"}) {
            EXPECT_EQ(failure(404, "events file is NULL"), compact(send("GET", path).envelope))
                << c.what << " " << path;
        }
        EXPECT_EQ(failure(404, "events file is NULL"),
                  compact(send("PUT", "eventlog/events", R"([{"id": 1, "ack": true}])").envelope))
            << c.what;
        // Nothing was written, not even inside the claimed slots.
        EXPECT_TRUE(c.bytes == readBoardFile(RING)) << c.what;
    }
    // With the file gone, the list reports the same error. None of the failed cases restarted the
    // alarm LED.
    removeBoardPath(RING);
    EXPECT_EQ(failure(404, "events file is NULL"), compact(send("GET", "eventlog/events").envelope));
    EXPECT_EQ("", recordedCalls("gwxe-alarm-led"));
}

TEST_F(ApiEventLog, SettingsAreCheckedBeforeTheyAreStored) {
    const char* const options =
        "[severityLevel] is invalid. Options: [EMERGENCY, ALERT, CRITICAL, ERROR, WARNING, NOTICE, INFORMATIONAL]";
    const std::string targets =
        R"({"severityLevel": "NOTICE", "remote": [
            {"alias": "second", "host": "10.0.0.2", "port": "1514", "severityLevel": "ERROR", "description": "b"},
            {"alias": "first", "host": "logs.example.net", "port": 514, "severityLevel": "ALERT", "description": ""}]})";
    // A valid pair of remote targets is stored first. The port is accepted both as the string
    // "1514" and as the number 514.
    ASSERT_EQ(200, send("PUT", "eventlog", targets).reply.status);
    // Snapshot of the stored settings; every refused request below must leave it unchanged.
    const Json::Value stored = send("GET", "eventlog").envelope["result"];
    // Severity names are matched exactly, so DEBUG is not an option and lowercase notice is
    // refused. Ports must lie in 1..65535, and a remote target needs every member, even an empty
    // description.
    const struct {
        const char* body;
        std::string envelope;
    } cases[] = {
        {R"({"severityLevel": "DEBUG"})", failure(400, options)},
        {R"({"severityLevel": "notice"})", failure(400, options)},
        {R"({"remote": [{"alias": "", "host": "h", "port": 1, "severityLevel": "ERROR", "description": ""}]})",
         failure(400, "alias is empty")},
        {R"({"remote": [{"alias": "a", "host": "h", "port": 70000, "severityLevel": "ERROR", "description": ""}]})",
         failure(400, "[port] is not a valid port. This field can be set to a value between 1 and 65535")},
        {R"({"remote": [{"alias": "a", "host": "h", "port": 1, "severityLevel": "DEBUG", "description": ""}]})",
         failure(400, options)},
        {R"({"remote": [{"alias": "a", "host": "h", "port": 1, "severityLevel": "ERROR"}]})",
         failure(400, "[description] property is not set")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.envelope, compact(send("PUT", "eventlog", c.body).envelope)) << c.body;
        EXPECT_EQ(compact(stored), compact(send("GET", "eventlog").envelope["result"])) << c.body;
    }
    // The targets keep the order they were given in.
    ASSERT_EQ(2u, stored["remote"].size());
    EXPECT_EQ("second", stored["remote"][0]["alias"].asString());
    EXPECT_EQ("first", stored["remote"][1]["alias"].asString());
    EXPECT_EQ("NOTICE", stored["severityLevel"].asString());
}

}  // namespace ApiEventLogCases
}  // namespace
