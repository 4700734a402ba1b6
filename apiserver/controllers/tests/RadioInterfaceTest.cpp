// The radio interface against the radio tools' stand-ins: carrier and
// product-id rules, the record path walk, the cache against the fresh
// record, expiry while collections hang, refused tool output, MDN
// programming, AT commands and the single-value queries.
#include <gtest/gtest.h>

#include <string>

#include <nrv/io/ICellularRadio.h>

#include "../../core/tests/JsonFixture.h"
#include "RadioStandIns.h"
#include "TestRoot.h"
#include "controllers/radio/RadioInterface.h"

using NRV::GWX::RadioInterface;
using NRV::GWX::RadioTimings;
using NRV::IO::ICellularRadio;
using NRV::Testing::parseJson;
using NRV::Testing::recordedCalls;
using namespace RadioTesting;

namespace {

// Only this static record carries "extra". A later test swaps the fixture for one without it, so
// the fresh record (which loses it) can be told apart from the cache (which keeps it).
const char* const STATIC_RECORD = R"({"code": "TZH1", "model": "LE910C4-NF", "simCarrierCode": "att", "extra": 1})";
// Here "rssi" is the string "21", not a number, so the tests compare against the string "21".
const char* const DYNAMIC_RECORD = R"({"roaming": true, "rssi": "21", "cid": "0A2B"})";

// Short pauses so that a refused static collection ends at once.
RadioTimings quickTimings() {
    // Starts from the default timings and shortens only the pauses around static collections and
    // the job polling, so a static collection that is refused or hangs gives up after 1 ms instead
    // of holding its node.
    RadioTimings timings;
    timings.staticGiveUpMs = 1;
    timings.staticParseRetryMs = 0;
    timings.staticFailedRunPauseMs = 0;
    timings.jobPollMs = 10;
    return timings;
}

// Builds the interface with the short timings and lifts setRefreshPeriods into public reach, so
// the expiry test can cut the periods of a running radio.
class QuickRadio : public RadioInterface {
public:
    QuickRadio() : RadioInterface(quickTimings()) {}
    using RadioInterface::setRefreshPeriods;
};

// Counts the records a node hands its subscribers.
class Counter : public NRV::Subscriber<Json::Value> {
public:
    // Called from a node's collection thread while the test thread reads count(), so both sides
    // take the same lock.
    void update(const Json::Value& data) override {
        NRV::LockGuard guard(m_lock);
        m_last = data;
        ++m_count;
    }
    int count() {
        NRV::LockGuard guard(m_lock);
        return m_count;
    }

private:
    NRV::Lock m_lock;
    Json::Value m_last;
    int m_count = 0;
};

class RadioInterfaceTest : public ::testing::Test {
protected:
    // Every test starts with the tools' fixtures installed and both collection outputs set, so
    // nodes started by init collect the two records above.
    void SetUp() override {
        installRadioStandIns();
        setFixture("cellctl/static", STATIC_RECORD);
        setFixture("cellctl/dynamic", DYNAMIC_RECORD);
    }
    void TearDown() override {
        // A hanging tool would keep the nodes' threads from ending.
        removeFixture("cellctl/static.hang");
        removeFixture("cellctl/dynamic.hang");
    }

    // Looks the radio up until `path` shows `value`: every lookup asks for
    // collections, so a changed fixture shows within a few of them.
    bool waitForValue(RadioInterface& radio, const std::string& path, const Json::Value& value, bool fresh = true) {
        // `fresh` picks the record compared: true reads the record of the latest collections,
        // false the cache that keeps keys from earlier ones.
        return waitUntil([&] { return radio.getRadioInfo(0, path, fresh) == value; });
    }
};

// The SIM carrier passed in is always "sim", so an expected "sim" means the SIM's carrier won. For
// example, W9K3 gives vz with switch "vz" but att with "ww" or an empty switch.
TEST(RadioRules, CarrierFollowsTheRadioCodeTheSimAndTheFirmwareSwitch) {
    struct Case {
        const char* code;
        const char* switchSetting;
        const char* carrier;
    };
    // The last rows show that an unknown code, an empty code and lowercase "tzh1" all give
    // "Unknown", so codes are matched exactly, case included.
    const Case cases[] = {
        {"KXD2", "att", "vz"},  {"KXD3", "", "vz"},       {"PMB1", "vz", "att"},    {"PMB3", "", "att"},
        {"TZH5", "vz", "sim"},  {"TZH5D", "", "sim"},     {"W9R2", "att", "sim"},   {"W9K3", "vz", "vz"},
        {"W9K3", "ww", "att"},  {"W9K3", "", "att"},      {"TZH1", "ww", "ww"},     {"TZH1", "tm", "tm"},
        {"TZH1", "auto", "sim"}, {"QDF2", "att", "att"}, {"QDF2", "", "sim"},     {"W9R4", "att", "Unknown"},
        {"", "", "Unknown"},     {"tzh1", "ww", "Unknown"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.code) + " / " + test.switchSetting);
        // The arguments are the radio code, the SIM's carrier and the firmware switch setting.
        EXPECT_EQ(test.carrier, RadioInterface::resolveCarrier(test.code, "sim", test.switchSetting));
    }
}

// The code is the text between the first and second dash. "GWX2-TZH1-DP" gives "TZH1", "GWX2--DP"
// an empty code, and a string with no dash gives VALUE_UNKNOWN.
TEST(RadioRules, RadioCodeIsTheSecondPartOfTheProductId) {
    const std::pair<const char*, std::string> cases[] = {
        {"GWX2", ICellularRadio::VALUE_UNKNOWN}, {"", ICellularRadio::VALUE_UNKNOWN}, {"GWX2-TZH1", "TZH1"},
        {"GWX2-TZH1-DP", "TZH1"},                {"GWX2--DP", ""},                    {"-W9K3", "W9K3"},
    };
    for (const auto& test : cases) EXPECT_EQ(test.second, RadioInterface::getRadioCodeFromProductId(test.first)) << test.first;
}

TEST(RadioRules, PathWalkStepsThroughMembersAndArrayIndices) {
    // Gives the walk nested objects, an array holding both an object and a number, an empty array
    // and a plain string to step into.
    const Json::Value record = parseJson(R"({"code": "TZH1", "list": [{"a": 1}, 2], "empty": [], "n": {"m": 3}})");
    // An empty path segment ends the walk at what it has reached, so "n//missing" gives n and
    // "/code" the whole record. Steps past the end of an array, negative, non-numeric or into a
    // string give null.
    const std::pair<const char*, const char*> cases[] = {
        {"", nullptr},          {"code", R"("TZH1")"},   {"n/m", "3"},           {"list/0", R"({"a": 1})"},
        {"list/0/a", "1"},      {"list/1", "2"},         {"list/2", "null"},     {"list/-1", "null"},
        {"list/x", "null"},     {"empty/0", "null"},     {"missing", "null"},    {"code/0", "null"},
        {"n//missing", R"({"m": 3})"}, {"code/", R"("TZH1")"}, {"/code", nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.first);
        // A null expectation in the table means the walk must return the record itself.
        EXPECT_EQ(test.second == nullptr ? record : parseJson(test.second), RadioInterface::walkPath(record, test.first));
    }
}

// Both tools hang, so no collection completes. Only init's defaults can answer until the hangs are
// removed.
TEST_F(RadioInterfaceTest, BeforeTheFirstCollectionTheDefaultsAnswer) {
    setFixture("cellctl/static.hang", "");
    setFixture("cellctl/dynamic.hang", "");
    QuickRadio radio;
    // With no nodes yet, even the whole-record lookup gives null rather than a default record.
    EXPECT_TRUE(radio.getRadioInfo(0, "", false).isNull());  // no nodes yet: the empty cache
    radio.init("/dev/modem_at1");
    EXPECT_EQ(ICellularRadio::VALUE_UNKNOWN, radio.getRadioInfo(0, "code", false).asString());
    EXPECT_EQ(Json::Value(false), radio.getRadioInfo(0, "roaming", false));
    EXPECT_EQ(ICellularRadio::VALUE_UNKNOWN, radio.getRadioInfo(0, ICellularRadio::KEY_SIM_MNC, false).asString());

    removeFixture("cellctl/static.hang");
    removeFixture("cellctl/dynamic.hang");
    // Once the hangs are gone, the cached values follow the fixtures, and a collection adds a
    // "timestamp" string.
    ASSERT_TRUE(waitForValue(radio, "code", "TZH1", false));
    ASSERT_TRUE(waitForValue(radio, "roaming", true, false));
    EXPECT_TRUE(radio.getRadioInfo(0, "timestamp", false).isString());
}

TEST_F(RadioInterfaceTest, FreshRecordHoldsOnlyTheLatestKeysWhileTheCacheKeepsEarlierOnes) {
    QuickRadio radio;
    radio.init("/dev/modem_at1");
    // Waits on the cache until "extra" from the first static record has arrived.
    ASSERT_TRUE(waitForValue(radio, "extra", 1, false));

    // This record has neither "extra" nor "model", so neither can reach the fresh record from the
    // new collection.
    setFixture("cellctl/static", R"({"code": "W9K3"})");
    ASSERT_TRUE(waitForValue(radio, "code", "W9K3"));
    // The dynamic node collects on its own thread: wait for its part too.
    ASSERT_TRUE(waitForValue(radio, "roaming", true));
    const Json::Value fresh = radio.getRadioInfo(0, "", true);
    EXPECT_FALSE(fresh.isMember("extra"));
    EXPECT_FALSE(fresh.isMember(ICellularRadio::KEY_MODEL));  // the default record is gone too
    EXPECT_EQ(Json::Value(true), fresh["roaming"]);           // the dynamic node's part
    // The cache merges each collection into what it had, so "extra" from the first record survives
    // next to the new code.
    const Json::Value cached = radio.getRadioInfo(0, "", false);
    EXPECT_EQ("W9K3", cached["code"].asString());
    EXPECT_EQ(1, cached["extra"].asInt());
    EXPECT_TRUE(radio.getRadioInfo(0, "extra", true).isNull());
}

TEST_F(RadioInterfaceTest, RecordExpiresWhileCollectionsHangAndRecoversAfterwards) {
    QuickRadio radio;
    radio.init("/dev/modem_at1");
    ASSERT_TRUE(waitForValue(radio, "rssi", "21"));
    EXPECT_FALSE(radio.getRadioInfo(0, "", false).isMember("expired"));

    // Collections hang; with the dynamic period cut to 1 ms its data is
    // soon older than the period.
    setFixture("cellctl/dynamic.hang", "");
    setFixture("cellctl/static.hang", "");
    // Static period 60 s, dynamic 1 ms. While both tools hang, the dynamic data soon outlives its
    // period and an "expired" flag appears.
    radio.setRefreshPeriods(60000, 1);
    ASSERT_TRUE(waitForValue(radio, "expired", true, true));
    // The flag shows in the cache as well as in the fresh record.
    EXPECT_EQ(Json::Value(true), radio.getRadioInfo(0, "expired", false));
    EXPECT_EQ("21", radio.getRadioInfo(0, "rssi", false).asString());  // the old values stay

    // New dynamic output and normal periods. The next completed collection replaces rssi and must
    // drop "expired" from both records.
    setFixture("cellctl/dynamic", R"({"roaming": false, "rssi": "9"})");
    removeFixture("cellctl/dynamic.hang");
    removeFixture("cellctl/static.hang");
    radio.setRefreshPeriods(60000, 60000);
    ASSERT_TRUE(waitForValue(radio, "rssi", "9", false));
    EXPECT_FALSE(radio.getRadioInfo(0, "", false).isMember("expired"));
    EXPECT_FALSE(radio.getRadioInfo(0, "", true).isMember("expired"));
}

TEST_F(RadioInterfaceTest, RefusedToolOutputLeavesTheNodesRecordsWhole) {
    // The refusals are cut-off JSON, a JSON array, empty output, and well-formed output whose tool
    // exits with status 1.
    const std::pair<const char*, const char*> refusals[] = {
        {"{\"code\": \"W9K3\", ", nullptr}, {"[1, 2]", nullptr}, {"", nullptr}, {R"({"code": "W9K3"})", "1"},
    };
    QuickRadio radio;
    Counter staticRecords;
    Counter dynamicRecords;
    // No nodes exist before init, so subscribing fails.
    EXPECT_FALSE(radio.subscribeStatic(&staticRecords));  // before init
    radio.init("/dev/modem_at1");
    ASSERT_TRUE(radio.subscribeStatic(&staticRecords));
    ASSERT_TRUE(radio.subscribeDynamic(&dynamicRecords));
    ASSERT_TRUE(waitForValue(radio, "code", "TZH1"));
    ASSERT_TRUE(waitForValue(radio, "rssi", "21"));

    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.first);
        // The exit status goes first: a collection between the two writes
        // must not find the new output with a successful exit.
        for (const char* node : {"cellctl/static", "cellctl/dynamic"}) {
            if (refusal.second != nullptr) setFixture(std::string(node) + ".exit", refusal.second);
            setFixture(node, refusal.first);
        }
        // Two more collections of each node: at least one ran on the
        // refused output from start to end.
        const int staticSeen = staticRecords.count();
        const int dynamicSeen = dynamicRecords.count();
        // refresh() asks for collections on each poll. The counters still grow on refused runs, so
        // the nodes hand on a record even when the output was refused.
        ASSERT_TRUE(waitUntil([&] {
            radio.refresh();
            return staticRecords.count() >= staticSeen + 2 && dynamicRecords.count() >= dynamicSeen + 2;
        }));
        // The fresh record still holds the first outputs' values, so no refused output replaced
        // any of them.
        const Json::Value fresh = radio.getRadioInfo(0, "", true);
        EXPECT_EQ("TZH1", fresh["code"].asString());
        EXPECT_EQ("LE910C4-NF", fresh["model"].asString());
        EXPECT_EQ("21", fresh["rssi"].asString());
        // Clears the exit statuses so the next refusal starts from a successful exit.
        removeFixture("cellctl/static.exit");
        removeFixture("cellctl/dynamic.exit");
    }
    // Subscribers are removed before the counters go out of scope.
    radio.unsubscribeStatic(&staticRecords);
    radio.unsubscribeDynamic(&dynamicRecords);
}

TEST_F(RadioInterfaceTest, MdnProgrammingReportsTheToolsOutcomeLine) {
    struct Case {
        const char* request;
        const char* output;  // null: the tool fails
        bool ok;
        const char* message;
    };
    // The mdn must be a string: a number counts as missing. Output with no finished line, or none
    // at all, cannot be read. Otherwise the message is the last finished line, as in "Programming
    // MDN\nSuccess: MDN set\n" giving "Success: MDN set".
    const Case cases[] = {
        {R"({})", "Success\n", false, "Invalid args: Missing mdn param"},
        {R"({"mdn": 5551234})", "Success\n", false, "Invalid args: Missing mdn param"},
        {R"({"mdn": "5551234"})", nullptr, false, "Error: Could not execute set mdn query"},
        {R"({"mdn": "5551234"})", "Success", false, "Error: Could not get mdn result"},
        {R"({"mdn": "5551234"})", "", false, "Error: Could not get mdn result"},
        {R"({"mdn": "5551234"})", "Success\n", true, "Success"},
        {R"({"mdn": "5551234"})", "Programming MDN\nSuccess: MDN set\n", true, "Success: MDN set"},
        {R"({"mdn": "5551234", "msl": "000000"})", "Error: wrong MSL\n", false, "Error: wrong MSL"},
    };
    RadioInterface radio;  // no nodes needed
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.request) + " " + (test.output ? test.output : "(fails)"));
        // Removing the fixture makes the tool fail, which the table marks with a null output.
        if (test.output != nullptr) setFixture("cellcmd/set-mdn", test.output);
        else removeFixture("cellcmd/set-mdn");
        std::string message;
        EXPECT_EQ(test.ok, radio.setMdn(parseJson(test.request), message));
        EXPECT_EQ(test.message, message);
    }
    // The recorded calls list one argument per line after a "--" marker. The MSL follows as
    // "--msl" only when the request has one.
    const std::string calls = recordedCalls("cellcmd");
    EXPECT_NE(std::string::npos, calls.find("--\n--set-mdn\n5551234\n--\n")) << calls;
    EXPECT_NE(std::string::npos, calls.find("--\n--set-mdn\n5551234\n--msl\n000000\n")) << calls;
}

TEST_F(RadioInterfaceTest, AtCommandsReachTheToolAsGivenAndNeedAnOk) {
    struct Case {
        const char* output;
        const char* exitStatus;
        bool ok;
    };
    // The exit status counts as well as the text: "OK" with exit status 1 still fails.
    const Case cases[] = {
        {"\r\nOK\r\n", nullptr, true},
        {"\r\nERROR\r\n", nullptr, false},
        {"OK\r\n", "1", false},
    };
    RadioInterface radio;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.output);
        setFixture("cellcmd/at", test.output);
        if (test.exitStatus != nullptr) setFixture("cellcmd/at.exit", test.exitStatus);
        std::string response;
        // The command holds quotes, a semicolon and dollar signs, and must arrive as one argument
        // after "-t" and the timeout, exactly as given.
        EXPECT_EQ(test.ok, radio.sendAtCommand("AT+CGDCONT=1,\"IP\",\"a$b\";$(reboot)", 5000, response));
        // The tool's raw output is handed back even when the call fails.
        EXPECT_EQ(test.output, response);
        removeFixture("cellcmd/at.exit");
    }
    const std::string calls = recordedCalls("cellcmd");
    EXPECT_NE(std::string::npos, calls.find("--\n-t\n5000\nAT+CGDCONT=1,\"IP\",\"a$b\";$(reboot)\n")) << calls;
}

TEST_F(RadioInterfaceTest, SingleValueQueriesFillTheirKeys) {
    struct Case {
        const char* fixture;
        const char* output;  // null: the tool fails
        // A pointer to a member lets each row pick which query runs on the same record.
        bool (RadioInterface::*query)(Json::Value&);
        bool ok;
        const char* record;
    };
    // Output is trimmed (" 21\n" gives "21"). Empty output stores "Unavailable" and fails, and a
    // failing tool leaves the record untouched. A known model also fills "type" and "code", while
    // an unknown one sets both to "Unavailable".
    const Case cases[] = {
        {"rssi", " 21\n", &RadioInterface::queryRssi, true, R"({"old": 1, "rssi": "21"})"},
        {"mdn", "\n", &RadioInterface::queryMdn, false, R"({"old": 1, "mdn": "Unavailable"})"},
        {"imei", nullptr, &RadioInterface::queryImei, false, R"({"old": 1})"},
        {"model", "LE910C4-NF\n", &RadioInterface::queryModel, true,
         R"({"old": 1, "model": "LE910C4-NF", "type": "LTE", "code": "TZH1"})"},
        {"model", "XY-100\n", &RadioInterface::queryModel, false,
         R"({"old": 1, "model": "XY-100", "type": "Unavailable", "code": "Unavailable"})"},
        {"model", "", &RadioInterface::queryModel, false, R"({"old": 1, "model": "Unavailable"})"},
    };
    RadioInterface radio;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.fixture) + ": " + (test.output ? test.output : "(fails)"));
        const std::string fixture = std::string("cellctl/") + test.fixture;
        if (test.output != nullptr) setFixture(fixture, test.output);
        else removeFixture(fixture);
        // Each query starts from a record with an unrelated key, which must survive the query.
        Json::Value record = parseJson(R"({"old": 1})");
        EXPECT_EQ(test.ok, (radio.*test.query)(record));
        EXPECT_EQ(parseJson(test.record), record);
    }
}

TEST_F(RadioInterfaceTest, CellularModesAreTrimmedAndAnEmptyAnswerFails) {
    RadioInterface radio;
    std::string modes = "before";
    // The trailing newline is trimmed from the answer.
    setFixture("cellctl/supported-cellular-modes", "2g,3g,4g\n");
    EXPECT_TRUE(radio.getSupportedCellularModes(modes));
    EXPECT_EQ("2g,3g,4g", modes);
    // An answer that trims to nothing fails, just as a failing tool does below. Neither touches
    // `modes`.
    setFixture("cellctl/cellular-mode", " \n");
    EXPECT_FALSE(radio.getCellularMode(modes));
    removeFixture("cellctl/cellular-mode");
    EXPECT_FALSE(radio.getCellularMode(modes));
    EXPECT_EQ("2g,3g,4g", modes);
}

}  // namespace
