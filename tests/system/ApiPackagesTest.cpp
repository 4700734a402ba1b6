// Software packages through lighttpd and apiserver as a logged-in
// administrator: the package manager's lock, installing an uploaded package
// in the background (kept in a folder of its own, whatever others planted
// in the upload folder) and removing one by name, with `pkg-mngmnt` a
// recording stand-in answering from fixtures in the root.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiPackagesCases {

using namespace NRV::Testing;

// Upper bound in milliseconds for the background install tool to record its call or remove its
// folder.
const int WAIT_MS = 20000;
class ApiPackages : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        removeBoardPath("/fixtures/pkg-mngmnt");
        removeBoardPath("/calls/pkg-mngmnt.log");
    }

    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }

    // Uploads through packages/install, the same path that starts the background install.
    ApiReply upload(const std::string& fileName, const std::string& content) {
        return uploadFile("packages/install", fileName, content);
    }

    // Each subcommand answers from its own exit and output files. For example, remove with exit 1
    // and output "opkg: …" gives a 400 whose error is "Package removing failed.\n" followed by
    // that output.
    static void setTool(const std::string& command, int exitCode, const std::string& output = "") {
        writeBoardFile("/fixtures/pkg-mngmnt/" + command + ".exit", std::to_string(exitCode) + "\n");
        writeBoardFile("/fixtures/pkg-mngmnt/" + command + ".out", output);
    }

    // The install tool waits until released, so that what it was handed
    // can be looked at while it runs.
    static void holdInstall() { writeBoardFile("/fixtures/pkg-mngmnt/install.hang", ""); }
    // A failed assertion can return before a test releases the tool. Releasing again in TearDown
    // lets a held install end.
    static void releaseInstall() { removeBoardPath("/fixtures/pkg-mngmnt/install.hang"); }
    void TearDown() override {
        releaseInstall();
        LoggedInApi::TearDown();
    }

    // The file that the install tool was handed, once it runs.
    static std::string installedPackage() {
        // Waits for the first recorded call, expects "install P\n" and returns P. If the call is
        // no longer than "install " it returns an empty string.
        const std::string command = "install ";
        EXPECT_TRUE(waitFor([] { return !recordedCalls("pkg-mngmnt").empty(); }, WAIT_MS));
        const std::string call = recordedCalls("pkg-mngmnt");
        EXPECT_EQ(0u, call.rfind(command, 0)) << call;
        EXPECT_EQ('\n', call.back()) << call;
        return call.size() > command.size() ? call.substr(command.size(), call.size() - command.size() - 1) : "";
    }

    // readFile's result is ignored, so a missing file reads as an empty string.
    static std::string readFileAt(const std::string& path) {
        std::string content;
        NRV::System::readFile(path, content);
        return content;
    }
};

TEST_F(ApiPackages, LockStatusAndRemoval) {
    const Json::Value invalid = envelope("GET", "packages");
    EXPECT_EQ(400, invalid["code"].asInt());
    EXPECT_EQ("Invalid method", invalid["error"].asString());
    // Before any status fixture the lock reads false. A status exit of 1 with "busy" makes it
    // true.
    EXPECT_EQ(Json::Value(false), envelope("GET", "packages/locked")["result"]);
    setTool("status", 1, "busy\n");
    EXPECT_EQ(Json::Value(true), envelope("GET", "packages/locked")["result"]);

    const struct {
        const char* path;
        int exitCode;
        const char* output;
        int code;
        const char* text;  // the result on success, else the error
    } cases[] = {
        {"packages", 0, "", 400, "Invalid method"},
        {"packages/erase/x", 0, "", 400, "Invalid method"},
        {"packages/remove", 0, "", 400, "Package name missing"},
        {"packages/remove/busybox", 0, "", 200, "Package removed successfully."},
        {"packages/remove/node-red", 1, "opkg: node-red is needed by flows\n", 400,
         "Package removing failed.\nopkg: node-red is needed by flows\n"},
        {"packages/remove/mosquitto", 127, "", 400, "Failed to execute opkg. Command not found"},
    };
    // The remove fixture is set even for paths refused before the tool runs. The log below holds
    // only three remove calls, so those paths never reached it.
    for (const auto& c : cases) {
        setTool("remove", c.exitCode, c.output);
        const Json::Value answer = envelope("DELETE", c.path);
        EXPECT_EQ(c.code, answer["code"].asInt()) << c.path;
        EXPECT_EQ(c.text, answer[c.code == 200 ? "result" : "error"].asString()) << c.path;
    }
    // The two status calls come from the lock queries above.
    EXPECT_EQ("status\nstatus\nremove busybox\nremove node-red\nremove mosquitto\n", recordedCalls("pkg-mngmnt"));
}

TEST_F(ApiPackages, UploadedPackageIsInstalledInTheBackground) {
    // Held so that the handed file still exists when it is inspected, because the kept folder goes
    // once the tool ends.
    holdInstall();
    const ApiReply reply = upload("tool_1.0_arm.ipk", "package bytes");
    ASSERT_EQ(200, reply.envelope["code"].asInt()) << reply.reply.body;
    EXPECT_EQ("upload", reply.envelope["type"].asString());
    const std::string message = reply.envelope["result"].asString();
    // Only the start of the message is fixed; what follows the bracket is not checked.
    EXPECT_EQ(0u, message.find("Installing the package 'tool_1.0_arm.ipk'... (")) << message;

    // The tool gets the upload under its name with the install extension.
    const std::string installed = installedPackage();
    EXPECT_TRUE(isInFolderOfItsOwn(installed, "tool_1.0_arm.ipk.apicreated", "/var/tmp"));
    std::string content;
    EXPECT_TRUE(NRV::System::readFile(installed, content)) << installed;
    EXPECT_EQ("package bytes", content);
    releaseInstall();
}

TEST_F(ApiPackages, KeptPackageAvoidsPlantedNamesAndGoesWhenTheToolEnds) {
    // The name that the package was once moved to, which anyone could make.
    const std::string formerName = "/var/tmp/tool_1.0_arm.ipk.apicreated";
    // Both kinds of planted name, each with an install that succeeds and one that fails, so
    // cleanup is checked on both exits.
    const struct {
        PlantedName::Kind plant;
        int exitCode;
    } cases[] = {
        {PlantedName::LINK_TO_FOLDER, 0},
        {PlantedName::LINK_TO_FOLDER, 1},
        {PlantedName::FOREIGN_FOLDER, 0},
        {PlantedName::FOREIGN_FOLDER, 1},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(PlantedName::describe(c.plant)) + ", exit " + std::to_string(c.exitCode);
        // Each round needs its own log, because installedPackage reads the first recorded call.
        removeBoardPath("/calls/pkg-mngmnt.log");
        const PlantedName planted(formerName, c.plant);
        const std::vector<std::string> before = boardFolderEntries("/var/tmp");
        setTool("install", c.exitCode);
        holdInstall();
        const ApiReply reply = upload("tool_1.0_arm.ipk", "package bytes");
        ASSERT_EQ(200, reply.envelope["code"].asInt()) << label << ": " << reply.reply.body;

        const std::string installed = installedPackage();
        EXPECT_TRUE(planted.isUntouched()) << label;
        ASSERT_TRUE(isInFolderOfItsOwn(installed, "tool_1.0_arm.ipk.apicreated", "/var/tmp")) << label;
        EXPECT_EQ("package bytes", readFileAt(installed)) << label;

        releaseInstall();
        // The package's own folder is the path up to its last slash. It must vanish after the
        // release whatever the exit code, leaving /var/tmp as it was before the upload.
        const std::string own = installed.substr(0, installed.rfind('/'));
        EXPECT_TRUE(waitFor([&] { return !NRV::System::fileExists(own); }, WAIT_MS)) << label << ": " << own;
        EXPECT_EQ(before, boardFolderEntries("/var/tmp")) << label;
        EXPECT_TRUE(planted.isUntouched()) << label;
    }
}

TEST_F(ApiPackages, InstallWithoutAStoredUploadIsRefused) {
    const struct {
        const char* body;
        int code;
        const char* error;
    } cases[] = {
        {"{}", 400, "Missing package. The package is missing."},
        // Only files the request layer stored are taken, never a path named in JSON.
        {R"({"files": [{"name": "x.ipk", "path": "/var/config/db.json"}]})", 500,
         "Failed to upload the package. Please try again."},
    };
    for (const auto& c : cases) {
        const Json::Value answer = envelope("POST", "packages/install", c.body);
        EXPECT_EQ(c.code, answer["code"].asInt()) << c.body;
        EXPECT_EQ(c.error, answer["error"].asString()) << c.body;
        EXPECT_EQ("upload", answer["type"].asString()) << c.body;
    }
    // An unknown package subpath answers 501.
    EXPECT_EQ(501, envelope("POST", "packages/other", "{}")["code"].asInt());
    // None of the refused requests ran the package tool.
    EXPECT_EQ("", recordedCalls("pkg-mngmnt"));
}

}  // namespace ApiPackagesCases
}  // namespace
