// The GPS settings and position through the web server as a logged-in
// administrator: the checks and their texts, a protocol stored as sent, the
// chip by hardware version, the refusal on devices without GPS, the daemon
// restart on apply, and stats/gps from the position thread, which reads the
// board's GPS library (a stand-in answering from fixtures in the root).
#include <json/json.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiGpsCases {

using namespace NRV::Testing;

// Upper bound in milliseconds for each waitFor in the position test: once for the first library
// call and once for the matching answer.
const int WAIT_MS = 30000;
// The exact error text that every refusal on a device without GPS carries, together with code 401.
const char* const UNSUPPORTED = "device does not support this feature";
// Exactly 20 characters, the longest idPrefix or id that is taken. The same text with "x" appended
// has 21 characters and is refused.
const std::string TWENTY = "abcdefghijklmnopqrst";

// The board as the server sees it. The defaults give a GPS-capable device with hardware version
// "GWX-0.2", which is named "u-blox", and a reading of "-1", which answers as a timed-out read.
struct Device {
    bool gps = true;
    std::string hardwareVersion = "GWX-0.2";
    // The library's answer to every reading: result, then the position.
    std::string reading = "-1";
};

class ApiGps : public LoggedInApi {
protected:
    // m_device is set here and only read later, in prepareRoot. Subclasses choose the board by
    // passing their own Device.
    explicit ApiGps(const Device& device = Device()) : m_device(device) {}

    // Lays the board out before the server starts. It clears the call logs and writes the
    // library's fixture, then overwrites the stored gps section with the shipped one so settings
    // saved by an earlier test do not carry over.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // If the base layout failed fatally, the configuration files may be missing, and parsing
        // them would only add noise.
        if (HasFatalFailure()) return;
        removeBoardPath("/calls/gpsd.log");
        removeBoardPath("/calls/nrvgps.log");
        // The fixture gets one line: the result, then the position fields in the order the "Valid"
        // case shows.
        writeBoardFile("/fixtures/nrvgps/reading", m_device.reading + "\n");
        writeBoardFile("/fixtures/nrvgps/error", "receiver says no\n");
        const Json::Value shipped = parseJsonBody(readBoardFile("/etc/db_default.json"));
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        // Only the gps section is reset; the rest of the stored configuration stays as the base
        // layout left it.
        configuration["gps"] = shipped["gps"];
        // The refusal test varies the capability flag and the chip tests vary the hardware
        // version, so both are written after the reset.
        configuration["system"]["capabilities"]["gps"] = m_device.gps;
        configuration["system"]["hardwareVersion"] = m_device.hardwareVersion;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    }

    // Returns the parsed envelope whatever its code; the tests then check the code and error
    // themselves.
    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
    // A GET that must answer code 200. On failure the message names the path and the whole
    // envelope. Returns the "result" member, which is null when absent.
    Json::Value result(const std::string& path) {
        const Json::Value answer = envelope("GET", path);
        EXPECT_EQ(200, answer["code"].asInt()) << path << ": " << answer.toStyledString();
        return answer["result"];
    }

    const Device m_device;
};

// Each body is sent as its own PUT, so one refusal cannot hide another case's outcome.
TEST_F(ApiGps, ChecksTheSettingsWithTheirTexts) {
    const std::string tooLong = "] must be less than 20 characters in length.";
    const struct {
        std::string body;
        std::string refusal;  // "" when taken
    } cases[] = {
        {R"({"nmea": {"idPrefix": ")" + TWENTY + R"("}})", ""},
        {R"({"nmea": {"idPrefix": ")" + TWENTY + R"(x"}})", "[nmea][idPrefix" + tooLong},
        {R"({"nmea": {"id": ")" + TWENTY + R"("}})", ""},
        {R"({"nmea": {"id": ")" + TWENTY + R"(x"}})", "[nmea][id" + tooLong},
        {R"({"nmea": {"interval": 0, "enabled": false}})", "[nmea][interval] must be at least 1 second."},
        {R"({"nmea": {"interval": 1}})", ""},
        {R"({"client": {"protocol": "SCTP"}})", "gps client protocol must be UDP or TCP"},
        {R"({"client": {"protocol": "udp"}})", ""},
    };
    for (const auto& c : cases) {
        const Json::Value answer = envelope("PUT", "gps", c.body);
        // An empty refusal means the body must be taken.
        if (c.refusal.empty()) {
            EXPECT_EQ(200, answer["code"].asInt()) << c.body << ": " << answer.toStyledString();
        } else {
            EXPECT_EQ(400, answer["code"].asInt()) << c.body;
            EXPECT_EQ(c.refusal, answer["error"].asString()) << c.body;
        }
    }
    // Stored as sent, in lower case; the refused changes left nothing behind.
    EXPECT_EQ("udp", result("gps/client/protocol").asString());
    EXPECT_EQ(TWENTY, result("gps/nmea/idPrefix").asString());
    EXPECT_EQ(1u, result("gps/nmea/interval").asUInt());

    // An unknown member under gps is a 404 whose text repeats the requested path.
    const Json::Value missing = envelope("GET", "gps/nothing");
    EXPECT_EQ(404, missing["code"].asInt());
    EXPECT_EQ("Gps [gps/nothing] data not found", missing["error"].asString());
}

TEST_F(ApiGps, NamesTheChipAndRestartsTheDaemonOnApply) {
    // "GWX-0.2" yields "u-blox" and "GWX-0.1" yields "venus", so the chip follows the hardware
    // version only.
    EXPECT_EQ("u-blox", result("gps/chipType").asString());
    // Nothing has touched the daemon before the apply.
    EXPECT_EQ("", recordedCalls("gpsd"));
    const Json::Value put = envelope("PUT", "gps?apply=now", R"({"server": {"enabled": true, "port": 6000}})");
    EXPECT_EQ(200, put["code"].asInt()) << put.toStyledString();
    // A single PUT with apply=now leads to exactly one "restart" call.
    EXPECT_EQ("restart\n", recordedCalls("gpsd"));
    EXPECT_EQ(6000u, result("gps/server/port").asUInt());
}

// Same as the default device except for the older hardware version.
Device venus() {
    Device device;
    device.hardwareVersion = "GWX-0.1";
    return device;
}

class ApiGpsVenus : public ApiGps {
protected:
    ApiGpsVenus() : ApiGps(venus()) {}
};

TEST_F(ApiGpsVenus, NamesTheOlderChip) { EXPECT_EQ("venus", result("gps/chipType").asString()); }

Device withoutGps() {
    Device device;
    device.gps = false;
    return device;
}

class ApiWithoutGps : public ApiGps {
protected:
    ApiWithoutGps() : ApiGps(withoutGps()) {}
};

// Both the whole section and a sub-path are refused with 401. A PUT with apply=now is refused too,
// and it restarts nothing.
TEST_F(ApiWithoutGps, RefusesTheSettingsAndHasNoPositionThread) {
    for (const char* path : {"gps", "gps/chipType"}) {
        const Json::Value answer = envelope("GET", path);
        EXPECT_EQ(401, answer["code"].asInt()) << path;
        EXPECT_EQ(UNSUPPORTED, answer["error"].asString()) << path;
    }
    EXPECT_EQ(401, envelope("PUT", "gps?apply=now", R"({"server": {"port": 6000}})")["code"].asInt());
    EXPECT_EQ("", recordedCalls("gpsd"));
    // result() requires code 200, so here the thread's absence shows as an error inside the
    // result, not as a failed request.
    EXPECT_EQ("GPS thread not found", result("stats/gps")["error"].asString());
    // With no position thread, the library is never read.
    EXPECT_EQ("", recordedCalls("nrvgps"));
}

// ---- stats/gps by the library's answer ----------------------------------------

struct ReadingCase {
    const char* name;
    const char* reading;
    const char* expected;  // the whole answer
};

// Makes gtest print a case by its name instead of its bytes.
void PrintTo(const ReadingCase& reading, std::ostream* stream) { *stream << reading.name; }

class ApiGpsPosition : public ApiGps, public ::testing::WithParamInterface<ReadingCase> {
protected:
    // GetParam may be called in the constructor, which lets each case choose its reading before
    // the root is laid out.
    ApiGpsPosition() : ApiGps(withReading(GetParam().reading)) {}
    static Device withReading(const char* reading) {
        Device device;
        device.reading = reading;
        return device;
    }
};

TEST_P(ApiGpsPosition, AnswersTheThreadsLastReading) {
    const Json::Value expected = parseJsonBody(GetParam().expected);
    // The thread reads at once when the server starts; until then the
    // answer is the one of no reading yet.
    ASSERT_TRUE(waitFor([] { return !recordedCalls("nrvgps").empty(); }, WAIT_MS));
    Json::Value answer;
    // Polls until the whole answer equals the expected JSON; on timeout the last answer is
    // printed.
    ASSERT_TRUE(waitFor(
        [&] {
            answer = result("stats/gps");
            return answer == expected;
        },
        WAIT_MS))
        << answer.toStyledString();
}

// For "Valid", the result 15 is binary 1111 with all four low bits set, so lat 47.25, lng 8.5, alt
// 410.5, time, sats 7 and fix 3 are answered. In "Incomplete", 7 is 0111 and lacks one bit. The
// negative results -7, -8 and -1 each choose their own error text. The last argument names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Readings, ApiGpsPosition,
    ::testing::Values(
        ReadingCase{"Valid", "15 47.25 8.5 410.5 1765700000 7 3",
                    R"({"lat": 47.25, "lng": 8.5, "alt": 410.5, "time": 1765700000.0, "sats": 7, "fix": 3})"},
        ReadingCase{"NoFix", "-7", R"({"error": "GPS thread does not currently contain valid data and a direct read attempt )"
                          R"(indicated the antenna does not have a satellite fix, a fix value >= 2 is necessary. )"
                          R"(Wait a moment and refresh, if problem persists check antenna."})"},
        ReadingCase{"NoSatellites", "-8", R"({"error": "GPS thread does not currently contain valid data and a direct read attempt )"
                          R"(indicated the antenna does have a valid fix however the number of satellites used is )"
                          R"(currently 0. At least 1 satellite is necessary. Wait a moment and refresh, if problem )"
                          R"(persists check antenna."})"},
        ReadingCase{"TimedOut", "-1", R"({"error": "GPS thread does not currently contain valid data and a direct read attempt )"
                          R"(timed out, wait a moment and refresh, if problem persists check antenna."})"},
        // Positive without all four low bits: no answer.
        ReadingCase{"Incomplete", "7 1 2 3 4 5 6", "null"}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

}  // namespace ApiGpsCases
}  // namespace
