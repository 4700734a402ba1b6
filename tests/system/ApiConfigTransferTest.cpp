// The configuration archive and the OEM defaults as a remote administrator
// meets them: the real apiserver behind lighttpd, the board's archive tools
// as recording stand-ins whose verdicts each test sets.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace ApiConfigTransferCases {

using namespace NRV::Testing;

const char* const TOOLS[] = {"import_config", "export_config", "database_version_check", "save_oem", "clean_oem",
                             "delayed_reboot"};

class ApiConfigTransfer : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        for (const char* tool : TOOLS) {
            for (const char* suffix : {".log", ".output", ".status"})
                removeBoardPath("/calls/" + std::string(tool) + suffix);
        }
        installRecordingTool("/usr/bin/delayed_reboot");
    }

    // What the board tool prints and how it exits at its next calls.
    static void setTool(const std::string& tool, int status, const std::string& output = "") {
        writeBoardFile("/calls/" + tool + ".status", std::to_string(status) + "\n");
        writeBoardFile("/calls/" + tool + ".output", output);
    }

    // A remote, logged-in POST of one file as multipart form data.
    ApiReply upload(const std::string& word, const std::string& fileName, const std::string& content) {
        return uploadFile("command/" + word, fileName, content);
    }

    HttpReply download() {
        HttpRequest request;
        request.method = "POST";
        request.url = rig.url("/api/command/download_config");
        request.sourceAddress = m_settings.remote;
        request.headers = {"Cookie: token=" + token};
        return httpRequest(request);
    }

    Json::Value systemRecord() { return send("GET", "system").envelope["result"]; }
};

TEST_F(ApiConfigTransfer, ImportHandsTheStoredFileToTheToolAndRebootsOnlyAfterSuccess) {
    // Refused: the tool's own words come back, and nothing reboots.
    setTool("import_config", 4, "Invalid configuration archive\n");
    const ApiReply refused = upload("upload_config", "broken.tar.gz", "not an archive");
    EXPECT_EQ(400, refused.reply.status) << refused.reply.body;
    EXPECT_EQ("Invalid configuration archive", refused.envelope["error"].asString());
    EXPECT_EQ("upload", refused.envelope["type"].asString());

    // Accepted. The client's file name, quote and all, reaches the tool as
    // one argument and is never read by a shell.
    setTool("import_config", 0);
    const std::string name = "it's;$(echo x) a.tar.gz";
    const ApiReply imported = upload("upload_config", name, "archive bytes");
    EXPECT_EQ(200, imported.reply.status) << imported.reply.body;
    EXPECT_EQ("upload", imported.envelope["type"].asString());
    const std::string calls = recordedCalls("import_config");
    const std::size_t firstEnd = calls.find('\n');
    ASSERT_NE(std::string::npos, firstEnd) << calls;
    EXPECT_TRUE(isStoredUploadPath(calls.substr(0, firstEnd), "broken.tar.gz")) << calls;
    EXPECT_TRUE(isStoredUploadPath(calls.substr(firstEnd + 1, calls.size() - firstEnd - 2), name)) << calls;
    ASSERT_TRUE(waitFor([] { return !recordedCalls("delayed_reboot").empty(); }, 20000));
    EXPECT_EQ("3\n", recordedCalls("delayed_reboot"));

    const ApiReply missing = send("POST", "command/upload_config", "{}");
    EXPECT_EQ(400, missing.reply.status);
    EXPECT_EQ("Missing config file.  Files must be posted.", missing.envelope["error"].asString());
    const ApiReply noFile = send("POST", "command/upload_config", R"({"files":[{"filename":"db.tar.gz"}]})");
    EXPECT_EQ(500, noFile.reply.status);
    EXPECT_EQ("Error handling file upload.", noFile.envelope["error"].asString());
    EXPECT_EQ("upload", noFile.envelope["type"].asString());
    EXPECT_EQ("3\n", recordedCalls("delayed_reboot"));
}

TEST_F(ApiConfigTransfer, VersionCheckMapsTheToolsExitStatus) {
    const struct {
        int status;
        int code;
        const char* result;
    } cases[] = {{110, 200, "Equal"}, {111, 200, "Higher"}, {112, 200, "Lower"}, {0, 500, nullptr}, {1, 500, nullptr}};
    for (const auto& c : cases) {
        setTool("database_version_check", c.status);
        const ApiReply answer = upload("database_version_check", "db.json", "{}");
        EXPECT_EQ(c.code, answer.reply.status) << c.status << answer.reply.body;
        EXPECT_EQ("upload", answer.envelope["type"].asString()) << c.status;
        if (c.result != nullptr) {
            EXPECT_EQ(c.result, answer.envelope["result"].asString()) << c.status;
        } else {
            EXPECT_EQ("An error occured while comparing the database version", answer.envelope["error"].asString());
        }
    }
    const std::string calls = recordedCalls("database_version_check");
    EXPECT_TRUE(isStoredUploadPath(calls.substr(0, calls.find('\n')), "db.json")) << calls;
}

TEST_F(ApiConfigTransfer, DownloadRedirectsToTheArchiveOnlyWhenTheExportSucceeded) {
    // An archive offered earlier, still being fetched by another client.
    const std::string earlier = "/var/www/tmp/0123456789abcdef0123456789abcdef/config_earlier.tar.gz";
    writeBoardFile(earlier, "earlier archive");
    const HttpReply offered = download();
    ASSERT_EQ(307, offered.status) << offered.body;
    // The archive in a folder of its own, under the name the client saves.
    const std::string boardPath = downloadOf(offered);
    ASSERT_NE("", boardPath) << offered.headers.at("location");
    const std::string name = boardPath.substr(boardPath.rfind('/') + 1);
    ASSERT_EQ(0u, name.rfind("config_", 0)) << name;
    ASSERT_GT(name.size(), std::string("config_.tar.gz").size());
    EXPECT_EQ(".tar.gz", name.substr(name.size() - 7));
    EXPECT_EQ(NRV::Paths::map(boardPath) + "\n", recordedCalls("export_config"));
    // The web server hands out what the tool wrote.
    const std::string archive = readBoardFile(boardPath);
    ASSERT_FALSE(archive.empty());
    const HttpReply fetched = httpGet(rig.url(offered.headers.at("location")));
    EXPECT_EQ(200, fetched.status);
    EXPECT_TRUE(archive == fetched.body);
    // The archive goes a while later with its folder; other downloads keep theirs.
    const std::string folder = boardPath.substr(0, boardPath.rfind('/'));
    EXPECT_TRUE(waitFor([&] { return !NRV::System::fileExists(NRV::Paths::map(folder)); }, 60000))
        << rig.apiserver()->output();
    EXPECT_EQ("earlier archive", readBoardFile(earlier));

    // A failed export answers with the tool's words, offers nothing and
    // leaves no half-written archive behind, nor its folder.
    setTool("export_config", 2, "No space left for the archive\n");
    const HttpReply failed = download();
    EXPECT_EQ(400, failed.status) << failed.body;
    EXPECT_EQ(failed.headers.end(), failed.headers.find("location"));
    EXPECT_EQ("No space left for the archive", parseJsonBody(failed.body)["error"].asString());
    const std::vector<std::string> calls = NRV::Text::split(recordedCalls("export_config"), '\n');
    ASSERT_LE(2u, calls.size());
    const std::string failedFolder = calls[1].substr(0, calls[1].rfind('/'));
    EXPECT_NE(NRV::Paths::map(folder), failedFolder);
    EXPECT_FALSE(NRV::System::fileExists(failedFolder));
}

TEST_F(ApiConfigTransfer, OemDefaultsFlagFollowsOnlyTheToolsSuccess) {
    const struct {
        const char* word;
        int status;
        int code;
        bool flagAfter;
    } steps[] = {
        {"save_oem", 1, 500, false},
        {"save_oem", 0, 200, true},
        {"clean_oem", 3, 500, true},
        {"clean_oem", 0, 200, false},
    };
    ASSERT_FALSE(systemRecord()["oemConfigSet"].asBool());
    for (const auto& step : steps) {
        setTool(step.word, step.status, step.status != 0 ? "partition busy\n" : "");
        const ApiReply answer = send("POST", std::string("command/") + step.word);
        EXPECT_EQ(step.code, answer.reply.status) << step.word << answer.reply.body;
        if (step.status != 0) {
            EXPECT_EQ("partition busy", answer.envelope["error"].asString());
        }
        const Json::Value system = systemRecord();
        EXPECT_EQ(step.flagAfter, system["oemConfigSet"].asBool()) << step.word << " " << step.status;
        // The flag follows the partition; it is no pending change.
        EXPECT_FALSE(system["dbDirty"].asBool()) << step.word << " " << step.status;
    }
    EXPECT_EQ("\n\n", recordedCalls("save_oem"));
}

}  // namespace ApiConfigTransferCases
}  // namespace
