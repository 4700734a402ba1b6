// The GPS settings: their checks and texts, the chip by hardware version, the
// migration that leaves NMEA output off, and the position thread's period
// bounds, readings and retry.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "RadioStandIns.h"
#include "TestRoot.h"
#include "controllers/radio/Gps.h"
#include "controllers/radio/GpsController.h"
#include "controllers/radio/GpsThread.h"
#include "controllers/system/SystemSettings.h"

using NRV::GWX::Gps;
using NRV::GWX::GpsThread;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// Baseline settings that every case below starts from. NMEA output is on with a 10 second interval
// and the server part is off. The two password values are checked later, when a failed migration's
// log must not contain them.
const char* const VALID = R"({
    "client": {"protocol": "TCP", "remoteHost": "gps.example.org", "password": "client-secret", "enabled": true,
               "port": 5445},
    "nmea": {"idPrefix": "GP", "enabled": true, "gll": false, "vtg": false, "gsv": false, "interval": 10,
             "gsa": true, "rmc": true, "gga": true, "id": "gateway"},
    "server": {"dumpSerialPort": false, "password": "server-secret", "enabled": false, "port": 5446},
    "coordinates": {"longitude": 0.0, "latitude": 0.0, "altitude": 0.0, "timestamp": 0.0, "numSatellites": 0,
                    "fixStatus": 0}})";

// Twenty letters, the longest nmea id or idPrefix accepted. Appending "u" makes twenty-one, which
// gets the length refusal.
const std::string TWENTY = "abcdefghijklmnopqrst";

// Each case changes or removes one member of a fresh copy of VALID. It then checks the verdict,
// the 400 code on refusal and, unless the refusal is "*", the exact text.
TEST(GpsSettings, ChecksEveryPartWithItsTexts) {
    // Joined after the member's bracketed path. For example, "[nmea][id" + tooLong gives
    // "[nmea][id] must be less than 20 characters in length."
    const std::string tooLong = "] must be less than 20 characters in length.";
    const struct {
        const char* path;     // "part/member" replaced in the valid settings
        std::string value;    // JSON; "" removes the member
        std::string refusal;  // "" when valid, "*" for any refusal
    } cases[] = {
        {"client/protocol", R"("udp")", ""},
        {"client/protocol", R"("Tcp")", ""},
        {"client/protocol", R"("FTP")", "gps client protocol must be UDP or TCP"},
        {"client/protocol", R"("")", "gps client protocol must be UDP or TCP"},
        {"client/remoteHost", R"("10.1.2.3")", ""},
        {"client/remoteHost", R"("no such host")", "*"},
        {"client/port", "-1", "*"},
        {"nmea/idPrefix", "\"" + TWENTY + "\"", ""},
        {"nmea/idPrefix", "\"" + TWENTY + "u\"", "[nmea][idPrefix" + tooLong},
        {"nmea/id", "\"" + TWENTY + "\"", ""},
        {"nmea/id", "\"" + TWENTY + "u\"", "[nmea][id" + tooLong},
        {"nmea/interval", "0", "[nmea][interval] must be at least 1 second."},
        {"nmea/interval", "1", ""},
        {"nmea/gsa", "", "*"},
        {"nmea/gll", "1", "*"},
        {"server/port", R"("x")", "*"},
        {"server/dumpSerialPort", "", "*"},
        {"coordinates/latitude", "47.5", ""},
        {"coordinates/latitude", R"("47.5")", "*"},
        {"coordinates/numSatellites", "-2", "*"},
        {"server", "", "*"},
    };
    for (const auto& c : cases) {
        // Re-parsed for every case, so each case differs from VALID in its one member only.
        Json::Value data = parseJson(VALID);
        const std::string path = c.path;
        // A path without a slash, such as "server", addresses a top-level member of the settings.
        // "nmea/gsa" splits into the part "nmea" and the member "gsa".
        const size_t slash = path.find('/');
        Json::Value& parent = slash == std::string::npos ? data : data[path.substr(0, slash)];
        const std::string member = slash == std::string::npos ? path : path.substr(slash + 1);
        // The value is wrapped in an array before parsing so that bare scalars such as -1 or "x"
        // parse as JSON values, and [0] takes the value back out.
        if (c.value.empty()) parent.removeMember(member);
        else parent[member] = parseJson("[" + c.value + "]")[0];
        Gps model(data);
        const std::string what = path + " = " + c.value;
        // Valid exactly when no refusal is expected. The message shows the model's own error so
        // that an unexpected refusal can be read.
        EXPECT_EQ(c.refusal.empty(), model.isValid()) << what << ": " << model.getError();
        if (c.refusal.empty()) continue;
        // Every refusal, whatever its text, carries the code 400.
        EXPECT_EQ(400, model.getErrorCode()) << what;
        if (c.refusal != "*") {
            EXPECT_EQ(c.refusal, model.getError()) << what;
        }
    }
}

// NMEA is off and the interval is 0, while gsa is missing and the id is forty letters. Of these
// faults, only the interval text is reported.
TEST(GpsSettings, WithoutAnIntervalTheSentenceSwitchesAreNotLookedAt) {
    Json::Value data = parseJson(VALID);
    data["nmea"]["enabled"] = false;
    data["nmea"]["interval"] = 0;
    data["nmea"].removeMember("gsa");
    data["nmea"]["id"] = TWENTY + TWENTY;
    Gps model(data);
    EXPECT_FALSE(model.isValid());
    EXPECT_EQ("[nmea][interval] must be at least 1 second.", model.getError());
}

// GWXV1-0.0, GWX-0.0 and GWX-0.1 give "venus". GWX-0.2, another product string and the empty
// version give "u-blox". Without the gps capability the chip is "unknown", even for a version that
// would otherwise give "venus".
TEST(GpsSettings, TheChipFollowsTheHardwareVersion) {
    const struct {
        bool gps;
        const char* hardwareVersion;
        const char* chip;
    } cases[] = {
        {true, "GWXV1-0.0", "venus"}, {true, "GWX-0.0", "venus"},   {true, "GWX-0.1", "venus"},
        {true, "GWX-0.2", "u-blox"},  {true, "BRSGW3-1.0", "u-blox"}, {true, "", "u-blox"},
        {false, "GWX-0.1", "unknown"},
    };
    for (const auto& c : cases) {
        // The smallest system record the chip detection is given: a capabilities object with the
        // gps flag, plus hardwareVersion.
        Json::Value record = parseJson(R"({"capabilities": {}})");
        record["capabilities"]["gps"] = c.gps;
        record["hardwareVersion"] = c.hardwareVersion;
        EXPECT_EQ(c.chip, Gps::detectChip(NRV::GWX::System(record))) << c.hardwareVersion << " gps " << c.gps;
    }
}

// Lets the tests call doMigrate directly through a public method.
class MigratingGpsController : public NRV::GWX::GpsController {
public:
    bool migrate(Json::Value& destination, const Json::Value& delta) { return doMigrate(destination, delta); }
};

TEST(GpsSettings, MigrationMergesWithoutCheckingAndLeavesNmeaOff) {
    // A stored configuration with an unrelated top-level member "other" beside the gps settings,
    // used to see what a merge leaves alone.
    const std::string older = std::string(R"({"other": 1, "gps": )") + VALID + "}";
    const struct {
        const char* what;
        std::string delta;
        bool result;
        std::string expected;  // the destination afterwards
    } cases[] = {
        {"no gps in the delta", R"({"ppp": {}})", true, older},
        {"members merged, unchecked", R"({"gps": {"client": {"protocol": "ftp"}, "nmea": {"interval": 0}, "new": 1}})",
         true, ""},
        {"a delta that is no object", R"({"gps": 5})", false, ""},
    };
    for (const auto& c : cases) {
        MigratingGpsController controller;
        // Each case merges into its own fresh copy of the stored configuration.
        Json::Value destination = parseJson(older);
        EXPECT_EQ(c.result, controller.migrate(destination, parseJson(c.delta))) << c.what;
        if (!c.expected.empty()) {
            EXPECT_EQ(compactJson(parseJson(c.expected)), compactJson(destination)) << c.what;
        } else if (c.result) {
            const Json::Value& gps = destination["gps"];
            // "ftp" and interval 0 would both be refused by the checks above, so their presence
            // shows the merge does not validate.
            EXPECT_EQ("ftp", gps["client"]["protocol"].asString()) << c.what;
            EXPECT_EQ(0u, gps["nmea"]["interval"].asUInt()) << c.what;
            EXPECT_EQ(1, gps["new"].asInt()) << c.what;
            // VALID had NMEA enabled and the delta never mentions it, yet after migration it is
            // false.
            EXPECT_FALSE(gps["nmea"]["enabled"].asBool()) << c.what;
            // Top-level members outside gps survive the merge.
            EXPECT_EQ(1, destination["other"].asInt()) << c.what;
        }
    }
}

// A gps delta that is a string makes the merge fail. The failure is logged with a dump of the data
// in which the password values do not appear.
TEST(GpsSettings, AFailedMigrationLogsTheDataWithoutPasswords) {
    NRV::Testing::LogCapture log;
    MigratingGpsController controller;
    Json::Value destination = parseJson(std::string(R"({"gps": )") + VALID + "}");
    EXPECT_FALSE(controller.migrate(destination, parseJson(R"({"gps": "broken"})")));
    EXPECT_TRUE(log.contains("[GPS][MIGRATION] update failed applying changes from delta layer for gps"));
    // The dump line is present; its contents are printed if the check fails.
    EXPECT_TRUE(log.contains("DUMP: *")) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("client-secret")) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("server-secret")) << log.text();
}

// ---- Position thread --------------------------------------------------------

void setReading(const std::string& line, const std::string& error = "") {
    // Reading fields, as the later test traces them: result, latitude, longitude, altitude, time,
    // satellites, fix. The error file's text appears in the log when a reading fails.
    NRV::Testing::writeBoardFile("/fixtures/nrvgps/reading", line + "\n");
    NRV::Testing::writeBoardFile("/fixtures/nrvgps/error", error + "\n");
}

// Requests below 1000 ms or above 86400000 ms (24 hours) are clamped and logged. The bounds
// themselves are taken silently.
TEST(GpsPositionThread, HoldsThePeriodWithinItsBounds) {
    const struct {
        uint32_t asked;
        uint32_t period;
        const char* line;  // nullptr: no line
    } cases[] = {
        {500, 1000, "setRefreshPeriod(500) is below the minimum allowed, setting period to minimum of 1000 ms"},
        {86400001, 86400000,
         "setRefreshPeriod(86400001) is above the maximum allowed, setting period to maximum of 86400000 ms"},
        {1000, 1000, nullptr},
        {86400000, 86400000, nullptr},
    };
    for (const auto& c : cases) {
        NRV::Testing::LogCapture log;
        // The period 5 given to the constructor leaves no setRefreshPeriod line. The cases without
        // a line expect none at all.
        GpsThread thread(5);
        thread.setRefreshPeriod(c.asked);
        EXPECT_EQ(c.period, thread.getRefreshPeriod()) << c.asked;
        if (c.line != nullptr) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        } else {
            EXPECT_EQ(std::string::npos, log.text().find("setRefreshPeriod")) << log.text();
        }
    }
}

TEST(GpsPositionThread, KeepsTheLastReadingGoodOrBad) {
    GpsThread thread(60000);
    GpsThread::Position position;
    // Preset to 99 to show that getLastPosition overwrites it. Before any reading, it gives result
    // 0 and zero coordinates.
    position.result = 99;
    thread.getLastPosition(position);
    EXPECT_EQ(0, position.result);
    EXPECT_EQ(0.0, position.latitude);
    EXPECT_EQ(0, position.satellites);

    Gps model(parseJson(VALID));
    {
        NRV::Testing::LogCapture log;
        // A negative result marks a failed reading. The text "no fix" comes from the error file.
        setReading("-7 1 2 3 4 5 6", "no fix");
        // A failed reading is retried after a fifth of the period and leaves
        // the coordinates alone.
        EXPECT_EQ(12000u, thread.readOnce(1, model));
        // The log line carries the loop iteration passed as readOnce's first argument, along with
        // the error file's text.
        EXPECT_TRUE(log.contains("NRV::GWX::GpsThread::run() : [Loop iteration 1] : Error: no fix")) << log.text();
    }
    thread.getLastPosition(position);
    // The failed result is still kept as the last position, while the model's coordinates stay at
    // 0.0.
    EXPECT_EQ(-7, position.result);
    EXPECT_EQ(0.0, model["coordinates"]["latitude"].asDouble());

    setReading("15 47.25 8.5 410.5 1765700000 7 3");
    // A successful reading waits the full 60000 ms period before the next one.
    EXPECT_EQ(60000u, thread.readOnce(2, model));
    thread.getLastPosition(position);
    EXPECT_EQ(15, position.result);
    EXPECT_EQ(47.25, position.latitude);
    EXPECT_EQ(8.5, position.longitude);
    EXPECT_EQ(410.5, position.altitude);
    EXPECT_EQ(1765700000.0, position.time);
    EXPECT_EQ(7, position.satellites);
    EXPECT_EQ(3, position.fix);
    // The reading is written into the model under its own names: latitude 47.25, longitude 8.5,
    // timestamp 1765700000.0, numSatellites 7 and fixStatus 3.
    EXPECT_EQ(compactJson(parseJson(R"({"longitude": 8.5, "latitude": 47.25, "altitude": 410.5,
                                        "timestamp": 1765700000.0, "numSatellites": 7, "fixStatus": 3})")),
              compactJson(model["coordinates"]));
    // The rewritten coordinates still pass the settings checks.
    EXPECT_TRUE(model.isValid()) << model.getError();
}

TEST(GpsPositionThread, ReadsAgainAndAgainUntilStopped) {
    // A shortened period: failed readings come back every 50 ms.
    NRV::Testing::removeBoardPath("/calls/nrvgps.log");
    // Every reading fails with -8, so each loop takes the short retry path.
    setReading("-8", "no satellites");
    // The period goes to the constructor, not to setRefreshPeriod with its 1000 ms floor, so 250
    // stays 250.
    GpsThread thread(250);
    ASSERT_TRUE(thread.start());
    // Counts every occurrence of the read call in the recorded calls. Restarting each search at at
    // + 1 counts each occurrence once.
    auto readings = [] {
        const std::string calls = NRV::Testing::recordedCalls("nrvgps");
        size_t count = 0;
        for (size_t at = calls.find("nrvGPSGetData 30"); at != std::string::npos;
             at = calls.find("nrvGPSGetData 30", at + 1))
            ++count;
        return count;
    };
    // Three reads show that the thread loops on its own rather than reading once.
    EXPECT_TRUE(RadioTesting::waitUntil([&] { return readings() >= 3; })) << NRV::Testing::recordedCalls("nrvgps");
    thread.stop();
    // The thread is stopped and finished before its last position is read, so the -8 below is from
    // a completed loop.
    thread.wait();
    GpsThread::Position position;
    thread.getLastPosition(position);
    EXPECT_EQ(-8, position.result);
}

}  // namespace
