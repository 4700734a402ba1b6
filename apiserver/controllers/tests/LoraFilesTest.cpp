// The FOTA and multicast schedule files, the group files and the tools'
// result and progress listings, called as the LoRa controller calls them.
#include <dirent.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nrv/Paths.h>

#include "TestRoot.h"
#include "controllers/lora/LoraFiles.h"

namespace LoraFiles = NRV::GWX::LoraFiles;
using NRV::API::Response;
using NRV::Testing::readBoardFile;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// Parses a request body as the controller would get it. The parse result is not checked, so each
// case relies on the value the reader leaves. "{}" becomes an empty object, and a quoted "g"
// becomes a plain string that writeGroups has to refuse.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Lists a board folder through NRV::Paths::map and skips every entry whose name starts with '.',
// which also drops "." and "..". A missing folder gives an empty list, so tests can use an empty
// result to check that nothing was written. Names come back in readdir order, which is
// unspecified, so callers that compare whole lists sort them first.
std::vector<std::string> folderNames(const std::string& boardFolder) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(NRV::Paths::map(boardFolder).c_str());
    if (folder == nullptr) return names;
    while (const struct dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    ::closedir(folder);
    return names;
}

class LoraFilesTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture. It still starts by removing the three board folders that the
    // LoRa files use, so files left by an earlier test cannot pass as a new schedule or show up in
    // a listing.
    void SetUp() override {
        removeBoardPath("/var/run/.fota");
        removeBoardPath("/var/config/lora/.groups");
        removeBoardPath("/var/log");
    }

    // Writes one schedule and hands back the file's name and content.
    Json::Value schedule(const std::string& body, bool multicast = false) {
        // The same Response carries the result of whichever writer the flag picks: the multicast
        // writer when the flag is set, the FOTA writer otherwise.
        Response response;
        if (multicast)
            LoraFiles::writeMulticastSchedule(parse(body), response);
        else
            LoraFiles::writeFotaSchedule(parse(body), response);
        // EXPECT rather than ASSERT, because this helper returns a value. After a refusal the
        // search below finds no new file and reports that as well.
        EXPECT_TRUE(response.isSuccess()) << response.toStyledString();
        // `names` holds the listing taken on the previous call, and is empty on the first call.
        // The name missing from that old listing is the file this call created. If two names were
        // new, the first one in readdir order would be taken.
        const std::vector<std::string> before = names;
        names = folderNames("/var/run/.fota");
        for (const std::string& name : names)
            if (std::find(before.begin(), before.end(), name) == before.end())
                return parse(readBoardFile("/var/run/.fota/" + name));
        // With no new file the helper returns a null value, so the test's field reads give empty
        // defaults instead of crashing.
        ADD_FAILURE() << "no new schedule file";
        return Json::Value();
    }

    // Folder listing kept between schedule() calls. It also lets a test count how many schedule
    // files exist after its last write.
    std::vector<std::string> names;
};

TEST_F(LoraFilesTest, ScheduleFilesAreNamedAfterTheirTimesAndCarryTheBias) {
    // One hour ahead of now, so the requested time is a real future epoch value.
    const long long requested = static_cast<long long>(std::time(nullptr)) + 3600;
    const Json::Value fota = schedule(R"({"fotaFile":"it's.bin","setupTimeFromScheduledTime":30,)"
                                      R"("scheduledTimeSinceUnixEpoch":)" + std::to_string(requested) + "}");
    const std::string name = fota["schedule_filename"].asString();
    const long long written = fota["scheduledTimeSinceUnixEpoch"].asInt64();
    // The file stores a possibly adjusted time and the bias between it and the request. Their sum
    // must give back the requested time, whatever the bias is.
    EXPECT_EQ(requested, written + fota["browserTimeBias"].asInt64());
    // The name is "fota_", then 8 digits, then "_", then the written time, then "_30". For a
    // written time of 1700003600 that is 5 + 8 + 1 + 10 + 3 = 27 characters.
    ASSERT_EQ(5u + 8 + 1 + std::to_string(written).size() + 3, name.size()) << name;
    EXPECT_EQ("fota_", name.substr(0, 5));
    // The eight characters after the prefix must all be digits. find_first_not_of returns npos
    // only when no other character occurs.
    EXPECT_EQ(std::string::npos, name.substr(5, 8).find_first_not_of("0123456789"));
    EXPECT_EQ("_" + std::to_string(written) + "_30", name.substr(13));
    EXPECT_EQ("it's.bin", fota["fotaFile"].asString());  // a single quote arrives unchanged
    EXPECT_EQ(30, fota["setupTimeFromScheduledTime"].asInt());

    // Without times: no bias, setup "0"; digit text is taken as it stands;
    // two schedules of the same second differ in their digits.
    const Json::Value bare = schedule("{}", true);
    EXPECT_EQ(0, bare["browserTimeBias"].asInt());
    EXPECT_EQ("mcm_", bare["schedule_filename"].asString().substr(0, 4));
    EXPECT_EQ("_0", bare["schedule_filename"].asString().substr(bare["schedule_filename"].asString().size() - 2));
    const Json::Value text = schedule(R"({"setupTimeFromScheduledTime":"0045"})", true);
    EXPECT_EQ("_0045", text["schedule_filename"].asString().substr(text["schedule_filename"].asString().size() - 5));
    // One FOTA file and two multicast files. The two multicast schedules were written in the same
    // second, so a count of three shows their names differ.
    EXPECT_EQ(3u, names.size());

    Response list;
    LoraFiles::readFotaSchedules(list);
    ASSERT_TRUE(list.isSuccess());
    // The listing holds every schedule file in the folder, FOTA and multicast alike.
    ASSERT_EQ(3u, list.getResult().size());
    EXPECT_EQ(name, list.getResult()[0]["schedule_filename"].asString());  // fota_ before mcm_
}

TEST_F(LoraFilesTest, BadTimesAreRefusedAndNothingIsWritten) {
    // Negative, fractional, boolean, empty, punctuated and path-like values for the setup time are
    // all refused. Each one gets the same 400 text.
    for (const char* body : {R"({"setupTimeFromScheduledTime":-1})", R"({"setupTimeFromScheduledTime":"1;rm"})",
                             R"({"setupTimeFromScheduledTime":1.5})", R"({"setupTimeFromScheduledTime":""})",
                             R"({"setupTimeFromScheduledTime":"../../x"})", R"({"setupTimeFromScheduledTime":true})"}) {
        Response response;
        LoraFiles::writeFotaSchedule(parse(body), response);
        EXPECT_EQ(400, response.getCode()) << body;
        EXPECT_EQ("[setupTimeFromScheduledTime] must be an unsigned integer", response.getErrorText()) << body;
    }
    Response response;
    // A scheduled time given as non-numeric text is refused as well.
    LoraFiles::writeFotaSchedule(parse(R"({"scheduledTimeSinceUnixEpoch":"soon"})"), response);
    EXPECT_EQ(400, response.getCode());
    // None of the refused bodies left a file behind, and the folder may not even exist.
    EXPECT_TRUE(folderNames("/var/run/.fota").empty());
}

TEST_F(LoraFilesTest, AFailedWriteAnswers500) {
    // A plain file sits where the schedule folder belongs, so creating a schedule file under it
    // fails. The body "{}" is valid, which separates a failed write (500) from a refused body
    // (400).
    writeBoardFile("/var/run/.fota", "a file where the folder should be");
    Response response;
    LoraFiles::writeFotaSchedule(parse("{}"), response);
    EXPECT_EQ(500, response.getCode());
}

TEST_F(LoraFilesTest, GroupsGetAnEuiFromTheirDigestOrKeepTheirOwn) {
    Response response;
    // Without a groupeui the group gets one derived from its content. The stored text is compact
    // JSON with the added groupeui key listed first, and the file is named "group_" followed by
    // that EUI.
    LoraFiles::writeGroups(parse(R"({"name":"g1"})"), response);
    ASSERT_TRUE(response.isSuccess()) << response.toStyledString();
    EXPECT_EQ(R"({"groupeui":"00-80-00-56-95-5c-52-c6","name":"g1"})",
              readBoardFile("/var/config/lora/.groups/group_00-80-00-56-95-5c-52-c6"));

    // An array stops at the first bad group; the ones before it stay.
    Response array;
    // In an array, "a1" is written and "../a2" is refused. "a3" is never reached, so one bad entry
    // ends the whole call with 400.
    LoraFiles::writeGroups(parse(R"([{"groupeui":"a1"},{"groupeui":"../a2"},{"groupeui":"a3"}])"), array);
    EXPECT_EQ(400, array.getCode());
    EXPECT_EQ("[groupeui] must be a plain file name", array.getErrorText());
    // Sorted because folderNames keeps readdir order.
    EXPECT_EQ((std::vector<std::string>{"group_00-80-00-56-95-5c-52-c6", "group_a1"}),
              [] { auto n = folderNames("/var/config/lora/.groups"); std::sort(n.begin(), n.end()); return n; }());

    // A ".." name, a numeric groupeui and a body that is not an object are each refused.
    for (const char* body : {R"({"groupeui":".."})", R"({"groupeui":7})", R"("g")"}) {
        Response refused;
        LoraFiles::writeGroups(parse(body), refused);
        EXPECT_EQ(400, refused.getCode()) << body;
    }

    Response list;
    LoraFiles::readGroups(list);
    // Only the derived group and "a1" exist. The listing puts the "g1" group first.
    ASSERT_EQ(2u, list.getResult().size());
    EXPECT_EQ("g1", list.getResult()[0]["name"].asString());
}

TEST_F(LoraFilesTest, ReadersListEachFileAndGiveAnEmptyArrayWithout) {
    // Each reader runs against the folders SetUp removed. A missing folder gives success and an
    // empty array, not an error.
    for (auto reader : {LoraFiles::readFotaSchedules, LoraFiles::readFotaResults, LoraFiles::readFotaProgress,
                        LoraFiles::readGroups}) {
        Response response;
        reader(response);
        ASSERT_TRUE(response.isSuccess());
        EXPECT_EQ(Json::Value(Json::arrayValue), response.getResult());
    }
    // Only the first line of a progress file is taken, and a file that is not JSON is left out.
    // The expected progress listing therefore holds just {"done":10}.
    writeBoardFile("/var/log/progress_a.json", "{\"done\":10}\n{\"older\":1}\n");
    writeBoardFile("/var/log/progress_b.json", "not json");
    writeBoardFile("/var/run/.fota/results_a.json", R"({"ok":true})");
    // A firmware file sitting in the same folder as the results must not appear among them.
    writeBoardFile("/var/run/.fota/fw.bin", "firmware");
    Response progress;
    LoraFiles::readFotaProgress(progress);
    EXPECT_EQ(parse(R"([{"done":10}])"), progress.getResult());
    Response results;
    LoraFiles::readFotaResults(results);
    EXPECT_EQ(parse(R"([{"ok":true}])"), results.getResult());
}

TEST_F(LoraFilesTest, RemoversTakeOnlyPlainNames) {
    writeBoardFile("/var/run/.fota/a:b", "x");
    writeBoardFile("/var/config/lora/.groups/group_g1", "{}");
    writeBoardFile("/var/run/.fota/fw.bin", "x");
    // One removal request: the remover, the request path whose last part names the file, and the
    // code expected back.
    struct Case {
        void (*remove)(const std::string&, Response&);
        std::string path;
        int code;
    } cases[] = {
        {LoraFiles::removeFotaSchedule, "lora/fotaschedule/a:b", 404},  // the schedule screen
        {LoraFiles::removeFotaResult, "lora/fotaresults/a:b", 200},
        {LoraFiles::removeGroupFile, "lora/groups/g1", 200},
        {LoraFiles::removeGroupFile, "lora/groups/g1", 200},  // already gone
        {LoraFiles::removeFotaFirmware, "lora/fotafirmware/..", 404},
        {LoraFiles::removeFotaFirmware, "lora/fotafirmware/", 404},
        {LoraFiles::removeFotaFirmware, "lora/fotafirmware/fw.bin/x", 404},
        {LoraFiles::removeFotaFirmware, "lora/fotafirmware/fw.bin", 200},
    };
    // The cases run in order. The repeated group removal therefore finds the file already deleted
    // and still expects 200. The name "a:b" is refused by the schedule remover (404) but accepted
    // and deleted by the results remover.
    for (const Case& c : cases) {
        Response response;
        c.remove(c.path, response);
        EXPECT_EQ(c.code, response.getCode()) << c.path << response.toStyledString();
    }
    Response refused;
    // A ';' in the name is refused. The error text must begin with "Schedule not found", the
    // request path and " : ", which find() == 0 checks.
    LoraFiles::removeFotaSchedule("lora/fotaschedule/x;y", refused);
    EXPECT_EQ(0u, refused.getErrorText().find("Schedule not found lora/fotaschedule/x;y : "));
    // Both folders are empty. "a:b" went through the results remover, and "fw.bin" was deleted
    // only by its plain-name request, not by "..", the empty name or the nested path.
    EXPECT_TRUE(folderNames("/var/run/.fota").empty());
    EXPECT_TRUE(folderNames("/var/config/lora/.groups").empty());
}

}  // namespace
