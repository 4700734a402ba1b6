// The time synchronisation settings: the zone list file, the checks of the
// stored collection, and the upgrade of older layers that named one server.
#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/system/Sntp.h"
#include "controllers/system/SntpController.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::Sntp;
using NRV::GWX::SntpController;
using NRV::Testing::compactJson;
using NRV::Testing::installRecordingTool;
using NRV::Testing::parseJson;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// The zone list as a board file; SetUp rewrites it before each test, and the first test deletes it
// to make the lister run.
const char* const ZONES_FILE = "/var/run/config/timezones";

// A collection that passes every check; each check case replaces only the members it names.
const char* const VALID = R"({"enabled": true, "servers": ["10.0.0.1", "pool.ntp.org"], "pollingTime": 60,
                              "timeZone": "Europe/Berlin"})";

class SntpSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing the recorded calls makes recordedCalls start empty for each test, so the zone
        // test can see that reading an existing file runs no lister.
        NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")));
        // The third line is left empty on purpose: the check case with "timeZone": "" passes only
        // because of it.
        writeBoardFile(ZONES_FILE, "UTC\nEurope/Berlin\n\nAsia/Tokyo");
    }

    // Writes the value under "sntp" as the whole database file and reloads it, so a Sntp built
    // afterwards reads exactly this collection.
    static void store(const Json::Value& settings) {
        Json::Value root(Json::objectValue);
        root["sntp"] = settings;
        writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
    }
};

TEST_F(SntpSettings, TheZoneListIsTheFileLineByLineAndIsMadeByTheListerWhenMissing) {
    // A blank line comes back as an empty entry instead of being dropped.
    EXPECT_EQ(parseJson(R"(["UTC", "Europe/Berlin", "", "Asia/Tokyo"])"), NRV::GWX::readTimeZones());
    EXPECT_EQ("", recordedCalls("list-timezones"));

    ::unlink(NRV::Paths::map(ZONES_FILE).c_str());
    // With the file gone, readTimeZones runs the lister and splits what it prints into one entry
    // per line.
    installRecordingTool("/usr/bin/list-timezones", "UTC\nAmerica/New_York");
    EXPECT_EQ(parseJson(R"(["UTC", "America/New_York"])"), NRV::GWX::readTimeZones());
    // One recorded line without arguments: the lister ran once and was given none.
    EXPECT_EQ("\n", recordedCalls("list-timezones"));
    // From now on the file is read, not made again.
    EXPECT_EQ(parseJson(R"(["UTC", "America/New_York"])"), NRV::GWX::readTimeZones());
    EXPECT_EQ("\n", recordedCalls("list-timezones"));
}

// A refusal names only the first failing check. With pollingTime -1 and enabled 1 it is about
// pollingTime, and with a bad server and the unknown zone "Mars/Base" it is about the server. An
// empty servers array passes, and a zone must equal a list line exactly, with no trailing space
// and no prefix match.
TEST_F(SntpSettings, ChecksTheStoredCollectionInOrder) {
    const struct {
        const char* changes;
        const char* refusal;  // "" when valid
    } cases[] = {
        {"{}", ""},
        {R"({"pollingTime": -1, "enabled": 1})", "[pollingTime] must be an unsigned integer"},
        {R"({"enabled": "true"})", "[enabled] must be a boolean"},
        {R"({"servers": "pool.ntp.org"})", "[servers] must be an array"},
        {R"({"servers": ["10.0.0.1", "not a host!"], "timeZone": "Mars/Base"})",
         "[server] is not a valid ip address or domain name"},
        {R"({"servers": ["10.0.0.1", ["pool.ntp.org"]]})", "[server] is not a valid ip address or domain name"},
        {R"({"servers": []})", ""},
        {R"({"timeZone": 1})", "[timeZone] must be a string"},
        {R"({"timeZone": "Europe/Berlin "})", "[timeZone] invalid timezone value"},
        {R"({"timeZone": "Europe"})", "[timeZone] invalid timezone value"},
        // The list file has an empty line.
        {R"({"timeZone": ""})", ""},
        {R"({"timeZone": "Asia/Tokyo"})", ""},
    };
    for (const auto& c : cases) {
        Json::Value settings = parseJson(VALID);
        const Json::Value overrides = parseJson(c.changes);
        for (const std::string& key : overrides.getMemberNames()) settings[key] = overrides[key];
        store(settings);
        Sntp sntp;
        const bool valid = sntp.isValid();
        // An empty refusal marks a case that must pass; the error is printed so that a wrong
        // verdict shows the message.
        EXPECT_EQ(c.refusal[0] == '\0', valid) << c.changes << " " << sntp.getError();
        if (!valid) {
            EXPECT_EQ(c.refusal, sntp.getError()) << c.changes;
            EXPECT_EQ(400, sntp.getErrorCode()) << c.changes;
        }
    }
    // A missing timeZone has its own message, unlike a present but unknown zone.
    Json::Value withoutZone = parseJson(VALID);
    withoutZone.removeMember("timeZone");
    store(withoutZone);
    Sntp sntp;
    EXPECT_FALSE(sntp.isValid());
    EXPECT_EQ("[timeZone] property is not set", sntp.getError());
}

// A string "server" goes to the front of the base's servers and appears once: "a" moves, "d" is
// added. The layer's other members override, and "extra" stays. An empty server leaves everything
// alone, even enabled. A non-string server makes the layer's members copy over as they are,
// "server" included.
TEST_F(SntpSettings, OlderLayersWithOneServerPutItFirstAndCopyOnlyWhatTheyHold) {
    const char* const base = R"({"other": {"kept": 1},
        "sntp": {"enabled": false, "servers": ["b", "a", "c"], "pollingTime": 60, "timeZone": "UTC", "extra": 1}})";
    const struct {
        const char* what;
        const char* delta;
        const char* expected;
    } cases[] = {
        {"one server with every member",
         R"({"sntp": {"server": "a", "enabled": true, "pollingTime": 30, "timeZone": "Asia/Tokyo"}})",
         R"({"other": {"kept": 1}, "sntp": {"enabled": true, "servers": ["a", "b", "c"], "pollingTime": 30,
             "timeZone": "Asia/Tokyo", "extra": 1}})"},
        {"one server alone keeps the base's other members",
         R"({"sntp": {"server": "d"}})",
         R"({"other": {"kept": 1}, "sntp": {"enabled": false, "servers": ["d", "b", "a", "c"], "pollingTime": 60,
             "timeZone": "UTC", "extra": 1}})"},
        {"an empty server changes nothing", R"({"sntp": {"server": "", "enabled": true}})", base},
        {"a layer without one server overrides the members it has",
         R"({"sntp": {"server": 5, "servers": ["x"], "pollingTime": 30}})",
         R"({"other": {"kept": 1}, "sntp": {"enabled": false, "servers": ["x"], "pollingTime": 30, "timeZone": "UTC",
             "extra": 1, "server": 5}})"},
        {"a layer without the collection changes nothing", R"({"other": {"kept": 2}})", base},
        {"a collection that is no object changes nothing", R"({"sntp": ["a"]})", base},
    };
    SntpController controller;
    for (const auto& c : cases) {
        Json::Value destination = parseJson(base);
        // migrate answers true even for layers that change nothing.
        EXPECT_TRUE(controller.migrate(destination, parseJson(c.delta))) << c.what;
        EXPECT_EQ(parseJson(c.expected), destination) << c.what;
    }
}

}  // namespace
