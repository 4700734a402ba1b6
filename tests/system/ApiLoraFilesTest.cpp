// The files that the LoRa API writes for the FOTA scheduler and the
// multicast tools, through lighttpd and the apiserver as an administrator:
// schedule files under the names they announce, group files under their
// group EUI, the readers' lists and a group's removal.
#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInLoraApi.h"
#include "TestRoot.h"

namespace {
namespace ApiLoraFilesCases {

using namespace NRV::Testing;

const char* const SCHEDULE_FOLDER = "/var/run/.fota";
const char* const GROUP_FOLDER = "/var/config/lora/.groups";

// The names of the files in a board folder, sorted; none when it is missing.
std::vector<std::string> filesIn(const std::string& boardFolder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mapIntoRoot(boardFolder), error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ApiLoraFiles : public LoggedInLoraApi {
protected:
    // The result of a request that must succeed.
    Json::Value resultOf(const std::string& method, const std::string& path, const std::string& body = "") {
        const ApiReply answer = send(method, path, body);
        EXPECT_EQ(200, answer.reply.status) << method << " " << path << ": " << answer.reply.body;
        return answer.envelope["result"];
    }
};

TEST_F(ApiLoraFiles, ReadersListNothingWhenThereAreNoFiles) {
    for (const char* path : {"lora/fotaschedule", "lora/fotaresults", "lora/fotaprogress", "lora/groups"}) {
        EXPECT_EQ(Json::Value(Json::arrayValue), resultOf("GET", path)) << path;
    }
}

TEST_F(ApiLoraFiles, SchedulesLandUnderTheNamesTheyCarry) {
    struct Case {
        const char* path;
        const char* prefix;
        const char* body;
        const char* setupPart;  // the name's last part
        bool requestsTime;      // whether the body holds a scheduled time
    };
    const Case cases[] = {
        {"lora/fota", "fota_",
         R"({"scheduledTimeSinceUnixEpoch": 1700000000, "setupTimeFromScheduledTime": 120,
             "fotaFile": "O'Brien's firmware.bin", "endDeviceDeveuis": ["00-80-00-00-00-a0-00-1c"]})",
         "120", true},
        {"lora/mcm", "mcm_",
         R"({"setupTimeFromScheduledTime": "45", "transmission_type": "Message",
             "multicastMessage": {"messagePort": 7, "messageFormat": "Base64", "messagePayload": "AQID"}})",
         "45", false},
        {"lora/fota", "fota_", R"({"fotaFile": "plain.bin"})", "0", false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = filesIn(SCHEDULE_FOLDER);
        EXPECT_EQ("success", resultOf("POST", c.path, c.body)["status"].asString()) << c.body;

        std::vector<std::string> added;
        for (const std::string& name : filesIn(SCHEDULE_FOLDER)) {
            if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
        }
        ASSERT_EQ(1u, added.size()) << c.body;
        const std::string& name = added[0];
        const std::string text = readBoardFile(std::string(SCHEDULE_FOLDER) + "/" + name);
        EXPECT_EQ(std::string::npos, text.find('\n')) << text;
        const Json::Value written = parseJsonBody(text);
        const Json::Value request = parseJsonBody(c.body);

        // The name is the prefix, eight digits, the written clock and the
        // setup time; the file knows its own name.
        const std::string clock = std::to_string(written["scheduledTimeSinceUnixEpoch"].asInt64());
        EXPECT_TRUE(std::regex_match(name, std::regex(std::string(c.prefix) + "[0-9]{8}_" + clock + "_" +
                                                      c.setupPart)))
            << name;
        EXPECT_EQ(name, written["schedule_filename"].asString());
        // The bias carries what the browser asked for against the board's clock.
        ASSERT_TRUE(written["browserTimeBias"].isIntegral()) << text;
        const Json::Int64 requested = c.requestsTime ? request["scheduledTimeSinceUnixEpoch"].asInt64()
                                                     : written["scheduledTimeSinceUnixEpoch"].asInt64();
        EXPECT_EQ(requested, written["scheduledTimeSinceUnixEpoch"].asInt64() + written["browserTimeBias"].asInt64())
            << text;
        // Every other member arrives as sent.
        for (const std::string& key : request.getMemberNames()) {
            if (key == "scheduledTimeSinceUnixEpoch") continue;
            EXPECT_EQ(request[key], written[key]) << key << " in " << text;
        }

        // The schedule reader gives the file back.
        bool listed = false;
        for (const Json::Value& schedule : resultOf("GET", "lora/fotaschedule")) {
            listed = listed || schedule == written;
        }
        EXPECT_TRUE(listed) << name;
    }
    EXPECT_EQ(3u, resultOf("GET", "lora/fotaschedule").size());
}

TEST_F(ApiLoraFiles, ASetupTimeThatIsNoUnsignedIntegerWritesNothing) {
    for (const char* body : {R"({"setupTimeFromScheduledTime": -5})", R"({"setupTimeFromScheduledTime": "12;rm"})",
                             R"({"setupTimeFromScheduledTime": 1.5})"}) {
        const ApiReply answer = send("POST", "lora/mcm", body);
        EXPECT_EQ(400, answer.reply.status) << body << ": " << answer.reply.body;
        EXPECT_EQ("[setupTimeFromScheduledTime] must be an unsigned integer", answer.envelope["error"].asString());
    }
    EXPECT_TRUE(filesIn(SCHEDULE_FOLDER).empty());
}

TEST_F(ApiLoraFiles, AGroupIsWrittenUnderItsDigestEuiListedAndRemoved) {
    const std::string eui = "00-80-00-56-95-5c-52-c6";  // from the MD5 of {"name":"g1"}
    EXPECT_EQ("success", resultOf("POST", "lora/groups", R"({"name":"g1"})")["status"].asString());
    ASSERT_EQ(std::vector<std::string>{"group_" + eui}, filesIn(GROUP_FOLDER));

    Json::Value expected;
    expected["name"] = "g1";
    expected["groupeui"] = eui;
    EXPECT_EQ(expected, parseJsonBody(readBoardFile(std::string(GROUP_FOLDER) + "/group_" + eui)));
    const Json::Value groups = resultOf("GET", "lora/groups");
    ASSERT_EQ(1u, groups.size());
    EXPECT_EQ(expected, groups[0]);

    // A given EUI must stay a name inside the group folder.
    EXPECT_EQ(400, send("POST", "lora/groups", R"({"name":"g2", "groupeui":"../../x"})").reply.status);

    EXPECT_EQ("success", resultOf("DELETE", "lora/groups/" + eui)["status"].asString());
    EXPECT_TRUE(filesIn(GROUP_FOLDER).empty());
    EXPECT_EQ(Json::Value(Json::arrayValue), resultOf("GET", "lora/groups"));
}

}  // namespace ApiLoraFilesCases
}  // namespace
