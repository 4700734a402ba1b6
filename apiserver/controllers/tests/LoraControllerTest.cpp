// The LoRa controller's own rules, with a radioctl stand-in that records
// every argument it gets: which console words each request path turns into,
// which paths run nothing, how the console's reply becomes the answer, the
// EUI text rule and the choice of the station configuration file.
#include <dirent.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/lora/LoraController.h"
#include "controllers/lora/LoraMaintenance.h"
#include "controllers/lora/LoraQueries.h"
#include "controllers/lora/LoraRadioctl.h"
#include "nrv/Paths.h"
#include "session/StyledJson.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::LoraController;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;
namespace LoraRadioctl = NRV::GWX::LoraRadioctl;

namespace {

// Records its arguments as "[a][b]..." (the check of --version apart),
// writes calls/radioctl.list into a file asked for with "json file <path>",
// prints calls/radioctl.out and exits with calls/radioctl.exit.
const char* const RADIOCTL_STAND_IN = R"SH(#!/bin/sh
[ "$1" = "--version" ] && exit 0
line=""; previous=""
for word in "$@"; do
  line="$line[$word]"
  [ "$previous" = "file" ] && cat "$NRV_ROOT/calls/radioctl.list" >"$NRV_ROOT$word"
  previous="$word"
done
echo "$line" >>"$NRV_ROOT/calls/radioctl.log"
cat "$NRV_ROOT/calls/radioctl.out" 2>/dev/null
exit "$(cat "$NRV_ROOT/calls/radioctl.exit" 2>/dev/null || echo 0)"
)SH";

// The list files left in the root's /tmp.
int listFilesLeft() {
    // Counts names in the mapped /tmp that begin with "api-lora."; rfind with position 0 is a
    // prefix test. A folder that cannot be opened counts as none.
    int count = 0;
    if (DIR* folder = ::opendir(NRV::Paths::map("/tmp").c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            if (std::string(entry->d_name).rfind("api-lora.", 0) == 0) ++count;
        }
        ::closedir(folder);
    }
    return count;
}

// SetUp installs the recording script as /usr/bin/radioctl with mode 0755 and sets the default
// reply: success, an empty list and exit 0. TearDown removes the script and /calls so that records
// and replies do not reach the next test.
class LoraControllerPaths : public ::testing::Test {
protected:
    void SetUp() override {
        writeBoardFile("/usr/bin/radioctl", RADIOCTL_STAND_IN, 0755);
        writeBoardFile("/tmp/.keep", "");
        answer(R"({"status": "success"})", "[]", 0);
    }
    void TearDown() override {
        removeBoardPath("/usr/bin/radioctl");
        removeBoardPath("/calls");
    }
    // Sets what the next radioctl run prints, the list text it writes into a file requested with
    // "json file <path>", and its exit status.
    static void answer(const std::string& output, const std::string& list, int status) {
        writeBoardFile("/calls/radioctl.out", output);
        writeBoardFile("/calls/radioctl.list", list);
        writeBoardFile("/calls/radioctl.exit", std::to_string(status));
    }
    // The recorded calls, the private list file's name made fixed; cleared.
    static std::string takeCalls() {
        const std::string calls = recordedCalls("radioctl");
        removeBoardPath("/calls/radioctl.log");
        return std::regex_replace(calls, std::regex(R"(/tmp/api-lora\.[A-Za-z0-9]{6})"), "/tmp/LIST");
    }
    const Response& request(const std::string& method, const std::string& path, const std::string& body = "") {
        // An empty body becomes a null Json::Value. Any method other than GET, PUT or POST goes to
        // remove.
        const Json::Value data = body.empty() ? Json::Value() : parseJson(body);
        if (method == "GET") return controller.get(UserRole::admin(), path, Json::Value(Json::objectValue));
        if (method == "PUT") return controller.edit(UserRole::admin(), path, data, Json::Value(Json::objectValue));
        if (method == "POST") return controller.add(UserRole::admin(), path, data, Json::Value(Json::objectValue));
        return controller.remove(UserRole::admin(), path, Json::Value(Json::objectValue));
    }

    LoraController controller;
};

TEST_F(LoraControllerPaths, EachPathRunsItsConsoleWordsOrNothing) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        int code;
        const char* calls;  // "" for none
    };
    // Each calls entry lists one radioctl run's arguments, each in brackets. Reads of whole lists
    // end in "json file <list path>", while reads of one item by id have no file. The profiles
    // list ends in "json" with no file.
    const Case cases[] = {
        {"GET", "lora/config", "", 200, "[-x][config]\n"},
        {"GET", "lora/devices", "", 200, "[-x][device][list][json][file][/tmp/LIST]\n"},
        {"GET", "lora/devices/stats", "", 200, "[-x][device][stats][json][file][/tmp/LIST]\n"},
        {"GET", "lora/devices/00-80-00-00-00-00-aa-01", "", 200, "[-x][device][00-80-00-00-00-00-aa-01]\n"},
        {"GET", "lora/devices/page/2", "", 200, "[-x][device][page][2][json][file][/tmp/LIST]\n"},
        {"GET", "lora/sessions", "", 200, "[-x][session][list][json][file][/tmp/LIST]\n"},
        {"GET", "lora/sessions/0080:0000:0000:aa01", "", 200, "[-x][session][0080:0000:0000:aa01]\n"},
        {"GET", "lora/packets/queue", "", 200, "[-x][packet][queue][json][file][/tmp/LIST]\n"},
        {"GET", "lora/profiles/network", "", 200, "[-x][profiles][network][list][json]\n"},
        // Path words that the console would read as other words run nothing.
        {"GET", "lora/devices/a/b", "", 404, ""},
        {"GET", "lora/devices/delete all", "", 404, ""},
        {"GET", "lora/devices/page/2 x", "", 404, ""},
        {"GET", "lora/devices/page", "", 404, ""},
        {"GET", "lora/devicesX", "", 404, ""},
        {"GET", "lora", "", 404, ""},
        {"PUT", "lora/devices", "{}", 200, "[-x][device][update][{}]\n"},
        {"POST", "lora/devices", R"({"name":"it's"})", 200, "[-x][device][add][{\"name\":\"it's\"}]\n"},
        {"POST", "lora/keygen", R"({"deveui":"00-01","appeui":"00-02"})", 200,
         "[-x][device][keygen][00-01 00-02]\n"},
        {"POST", "lora/stats/reset", "", 200, "[-x][stats][reset]\n"},
        {"POST", "lora/nothing", "{}", 404, ""},
        {"DELETE", "lora/devices", "", 200, "[-x][device][delete][all]\n"},
        {"DELETE", "lora/devices/00-01", "", 200, "[-x][device][delete][00-01]\n"},
        {"DELETE", "lora/devices/", "", 404, ""},
        {"DELETE", "lora/devices/all", "", 404, ""},
        {"DELETE", "lora/devicesX", "", 404, ""},
        {"DELETE", "lora/sessions/00-01/x", "", 404, ""},
        {"DELETE", "lora/gateways/00.01", "", 200, "[-x][gateway][delete][00.01]\n"},
        {"DELETE", "lora/profiles/device/DP 1", "", 200, "[-x][profiles][device][delete][DP 1]\n"},
        {"DELETE", "lora/profiles/network/NP-A1", "", 200, "[-x][profiles][network][delete][NP-A1]\n"},
        {"DELETE", "lora/packets/queue/00-01/3", "", 200, "[-x][packet][queue][delete][00-01][3]\n"},
        {"DELETE", "lora/packets/queue/00-01/x", "", 200, "[-x][packet][queue][delete][00-01][0]\n"},
        {"DELETE", "lora/packets/queue/all", "", 404, ""},
    };
    for (const Case& c : cases) {
        const Response& response = request(c.method, c.path, c.body);
        EXPECT_EQ(c.code, response.getCode()) << c.method << " " << c.path << ": " << response.getErrorText();
        if (c.calls[0] == '\0') {
            EXPECT_EQ("path not found [" + std::string(c.path) + "]", response.getErrorText());
        }
        EXPECT_EQ(c.calls, takeCalls()) << c.method << " " << c.path;
    }
    // Checked once after every case has run: no list file outlived its request.
    EXPECT_EQ(0, listFilesLeft());
}

TEST_F(LoraControllerPaths, AFailedOrSilentReadAnswers500AndLeavesNoListFile) {
    struct Case {
        const char* output;
        const char* list;
        int status;
        const char* path;
        int code;
    };
    // A read answers 500 when radioctl exits non-zero, prints text that is not JSON, or (for list
    // reads) leaves the list file empty. Even with exit 0 and a success reply, an empty list file
    // gives 500. Only exit 0 with a written list gives 200.
    const Case cases[] = {
        {"", "", 1, "lora/config", 500},
        {"not json", "", 0, "lora/config", 500},
        {R"({"status": "success"})", "", 0, "lora/packets", 500},
        {R"({"status": "success"})", "[1, 2]", 1, "lora/packets", 500},
        {R"({"status": "success"})", "[1, 2]", 0, "lora/packets", 200},
        {"", "", 1, "lora/devices/00-01", 500},
    };
    for (const Case& c : cases) {
        answer(c.output, c.list, c.status);
        const Response& response = request("GET", c.path);
        EXPECT_EQ(c.code, response.getCode()) << c.path << " " << c.output << " " << c.status;
    }
    answer(R"({"status": "success"})", "[1, 2]", 0);
    // The answer's result is the list file's content, not what radioctl printed.
    EXPECT_EQ(parseJson("[1, 2]"), request("GET", "lora/packets").getResult());
    EXPECT_EQ(0, listFilesLeft());

    answer("", "", 1);
    // A change whose run fails with no output also answers 500.
    EXPECT_EQ(500, request("POST", "lora/stats/reset").getCode());
}

// A list's rows reach the answer as the console gave them, whether its text
// goes into the answer as it is or must be read into values first.
TEST_F(LoraControllerPaths, ListsComeBackAsTheConsoleGaveThem) {
    // The cases cover an empty list, members in unsorted order, a null value, an escaped and a raw
    // non-ASCII name, and a negative fraction.
    const char* const lists[] = {
        "[]",
        R"([{"class":"A","deveui":"00-80-00-00-00-00-00-01","device_profile_id":null,"last_nonce":7,"name":"s1"},)"
        R"({"class":"C","deveui":"00-80-00-00-00-00-00-02","name":"caf\u00e9"}])",
        R"([{"name":"s1","deveui":"00-80-00-00-00-00-00-01","class":"A"}])",
        "[{\"name\":\"caf\xc3\xa9\",\"rx\":-0.5}]",
    };
    for (const char* list : lists) {
        answer(R"({"status": "success"})", list, 0);
        Response expected;
        expected.setSuccess();
        expected.setResult(parseJson(list));
        for (const char* path : {"lora/devices", "lora/devices/page/2", "lora/sessions", "lora/packets/up"}) {
            const Response& response = request("GET", path);
            // For every list path, both the styled answer text and the parsed result must equal
            // those of a response built from the parsed list.
            EXPECT_EQ(static_cast<const Json::Value&>(expected).toStyledString(), NRV::API::styledJson(response))
                << path << " " << list;
            EXPECT_EQ(parseJson(list), response.getResult()) << path << " " << list;
        }
    }
    EXPECT_EQ(0, listFilesLeft());
}

// With /usr/bin/radioctl gone, each of the four methods answers 401 with the unsupported-feature
// text.
TEST_F(LoraControllerPaths, WithoutRadioctlEveryPathIsUnsupported) {
    removeBoardPath("/usr/bin/radioctl");
    for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
        const Response& response = request(method, "lora/devices", "{}");
        EXPECT_EQ(401, response.getCode()) << method;
        EXPECT_EQ("device does not support this feature", response.getErrorText());
    }
}

// The address is taken from the query (the last argument), not the body, and get, edit and add all
// answer 200. A refused address gives a message ending in " - " with no reason after it, and
// radioctl is not run.
TEST_F(LoraControllerPaths, TheJoinServerCheckAlwaysAnswersWithItsVerdict) {
    // A refused address: no curl run, no reason.
    const Json::Value request = parseJson(R"({"url": "http://join\"server"})");
    for (int method = 0; method < 3; ++method) {
        const Response& response = method == 0   ? controller.get(UserRole::admin(), "lora/ping/joinServer", request)
                                   : method == 1 ? controller.edit(UserRole::admin(), "lora/ping/joinServer",
                                                                   Json::Value(), request)
                                                 : controller.add(UserRole::admin(), "lora/ping/joinServer",
                                                                  Json::Value(), request);
        EXPECT_EQ(200, response.getCode()) << method;
        EXPECT_EQ(parseJson(R"({"url": "http://join\"server", "message": "Join Server is not available - "})"),
                  response.getResult());
    }
    EXPECT_EQ("", takeCalls());
}

TEST(LoraReplyEvaluation, TheConsoleReplyDecidesTheAnswer) {
    struct Case {
        bool done;
        const char* reply;
        int code;
        const char* error;
    };
    // evaluateChange gives 200 with the reply as result when the status is "success". On "fail",
    // message is used before data, and data alone becomes the error as tab-styled JSON. With
    // neither, the response keeps its starting 501 "unknown". When the run was not done, the error
    // is the request styled.
    const Case cases[] = {
        {true, R"({"status": "success", "data": 1})", 200, ""},
        {true, R"({"status": "fail", "message": "Device exists"})", 400, "Device exists"},
        {true, R"({"status": "fail", "data": {"a": 1}, "message": "wins"})", 400, "wins"},
        {true, R"({"status": "fail", "data": [1]})", 400, "[\n\t1\n]\n"},
        // Neither text: the answer stays as the request began.
        {true, R"({"status": "fail"})", 501, "unknown"},
        {true, "null", 501, "unknown"},
        {false, "null", 400, "{\n\t\"id\" : 7\n}\n"},
    };
    for (const Case& c : cases) {
        Response response;
        LoraRadioctl::evaluateChange(c.done, parseJson(R"({"id": 7})"), parseJson(c.reply), response);
        EXPECT_EQ(c.code, response.getCode()) << c.reply;
        if (c.code != 200) {
            EXPECT_EQ(c.error, response.getErrorText()) << c.reply;
        } else {
            EXPECT_EQ(parseJson(c.reply), response.getResult());
        }
    }

    // A removal that was done and succeeded answers 200 with no result.
    Response removed;
    LoraRadioctl::evaluateRemoval(true, "Device not found ", "lora/devices/01", parseJson(R"({"status": "success"})"),
                                  removed);
    EXPECT_EQ(200, removed.getCode());
    EXPECT_FALSE(removed.hasResult());
    Response failed;
    // When it was not done, the answer is 404 and the error text is the prefix, the path, " : "
    // and the reply styled ("null\n").
    LoraRadioctl::evaluateRemoval(false, "Device not found ", "lora/devices/01", Json::Value(), failed);
    EXPECT_EQ(404, failed.getCode());
    EXPECT_EQ("Device not found lora/devices/01 : null\n", failed.getErrorText());
}

TEST(LoraPathWords, HexStringsAndPageNumbers) {
    struct Case {
        const char* text;
        bool hex;
    };
    // isHexString accepts groups of hex digits in either case, joined by single '-', ':' or '.'
    // separators. It refuses an empty text, a separator at either end, doubled separators, "0x",
    // spaces and any other character.
    const Case cases[] = {
        {"0080000000000001", true}, {"00-80-00-00-00-00-aa-01", true}, {"00:80:AA:01", true},
        {"0080.0000.aa01", true},   {"", false},                        {"all", false},
        {"00-01 all", false},       {"-0001", false},                   {"0001-", false},
        {"00--01", false},          {"00-g1", false},                   {"00/01", false},
        {"00;rm", false},           {"0x01", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hex, LoraRadioctl::isHexString(c.text)) << "\"" << c.text << "\"";

    EXPECT_TRUE(LoraRadioctl::isPageNumber("2"));
    EXPECT_TRUE(LoraRadioctl::isPageNumber("000000012"));
    // isPageNumber wants digits only. Nine characters with leading zeros pass, while the ten-digit
    // "1234567890" is refused.
    for (const char* bad : {"", "-1", "2 x", "1e3", "1234567890"}) EXPECT_FALSE(LoraRadioctl::isPageNumber(bad)) << bad;
}

TEST(LoraStationConfig, TheFileFollowsTheHardwareFacts) {
    struct Case {
        const char* facts;
        const char* file;
    };
    // Cases trace the rule. For the first product id, the sx1303 file ends in E00 when
    // loraProductId is present and U00 when it is absent. For the second, hardware 0.1 or no
    // hardware version gives station.conf even with a loraProductId, while 0.2 gives the EU868
    // file with loraProductId and US915 without.
    const Case cases[] = {
        {R"({"productId": "BRSAP3-TZH1", "loraProductId": "BRSAP3-003E00"})", "station-sx1303.conf.E00"},
        {R"({"productId": "BRSAP3-TZH1"})", "station-sx1303.conf.U00"},
        {R"({"productId": "BRSAP-PMB3", "hardwareVersion": "BRSAP-0.1", "loraProductId": "868"})", "station.conf"},
        {R"({"productId": "BRSAP-PMB3"})", "station.conf"},
        {R"({"productId": "BRSAP-PMB3", "hardwareVersion": "BRSAP-0.2", "loraProductId": "LORA-868"})",
         "brsap2-station.conf.EU868"},
        {R"({"productId": "BRSAP-PMB3", "hardwareVersion": "BRSAP-0.2"})", "brsap2-station.conf.US915"},
        {R"({"productId": "NRV-GW", "accessoryCards": [{"hwVersion": "PXBD-003.0", "productId": "X-E00"}]})",
         "station-sx1303.conf.E00"},
        {R"({"productId": "NRV-GW", "accessoryCards": [{"hwVersion": "PXBD-003.0"}]})", "station-sx1303.conf.U00"},
        {R"({"productId": "NRV-GW", "accessoryCards": [{"hwVersion": "PXBD-002.0"}, {"hwVersion": "PXBD-003"}]})",
         "station.conf"},
        {R"({"productId": "NRV-GW", "accessoryCards": []})", "station.conf"},
        {R"({})", "station.conf"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.file, NRV::GWX::LoraQueries::stationConfigFile(parseJson(c.facts))) << c.facts;
}

TEST(LoraVersions, PackageLinesAndProgramVersions) {
    // Only "lora-" packages written as "name - version" are kept, and a later line for the same
    // package wins (r1 over r0). Lines without " - " are skipped.
    EXPECT_EQ(parseJson(R"({"lora-radiocore": "2.6.38-r1", "lora-packet-forwarder": "4.0.1"})"),
              NRV::GWX::LoraMaintenance::packageVersions("busybox - 1.31\nlora-radiocore - 2.6.38-r0\n"
                                                         "lora-packet-forwarder - 4.0.1\nlora-tools\n"
                                                         "lora-radiocore - 2.6.38-r1\n"));
    // The text after "Version " is returned without its CR LF ending. Output with no such word
    // gives "".
    EXPECT_EQ("2.6.38", NRV::GWX::LoraMaintenance::reportedVersion("NRV Network Server - Version 2.6.38\r\n"));
    EXPECT_EQ("", NRV::GWX::LoraMaintenance::reportedVersion("kelpcore 1.0\n"));
    // FPGA versions may hold letters, digits, '.', '_' and '-'. An empty text, a space, a slash or
    // a semicolon is refused.
    for (const char* good : {"31", "1.2.3", "v1_2-rc"}) EXPECT_TRUE(NRV::GWX::LoraMaintenance::isFpgaVersion(good));
    for (const char* bad : {"", "31 -p 2", "../31", "31;reboot", "3/1"}) {
        EXPECT_FALSE(NRV::GWX::LoraMaintenance::isFpgaVersion(bad)) << bad;
    }
}

}  // namespace
