// Software packages through lighttpd and apiserver as a logged-in
// administrator: the package manager's lock, installing an uploaded package
// in the background and removing one by name, with `pkg-mngmnt` a recording
// stand-in answering from fixtures in the root.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiPackagesCases {

using namespace NRV::Testing;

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

    ApiReply upload(const std::string& fileName, const std::string& content) {
        return uploadFile("packages/install", fileName, content);
    }

    static void setTool(const std::string& command, int exitCode, const std::string& output = "") {
        writeBoardFile("/fixtures/pkg-mngmnt/" + command + ".exit", std::to_string(exitCode) + "\n");
        writeBoardFile("/fixtures/pkg-mngmnt/" + command + ".out", output);
    }
};

TEST_F(ApiPackages, LockStatusAndRemoval) {
    const Json::Value invalid = envelope("GET", "packages");
    EXPECT_EQ(400, invalid["code"].asInt());
    EXPECT_EQ("Invalid method", invalid["error"].asString());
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
    for (const auto& c : cases) {
        setTool("remove", c.exitCode, c.output);
        const Json::Value answer = envelope("DELETE", c.path);
        EXPECT_EQ(c.code, answer["code"].asInt()) << c.path;
        EXPECT_EQ(c.text, answer[c.code == 200 ? "result" : "error"].asString()) << c.path;
    }
    EXPECT_EQ("status\nstatus\nremove busybox\nremove node-red\nremove mosquitto\n", recordedCalls("pkg-mngmnt"));
}

TEST_F(ApiPackages, UploadedPackageIsInstalledInTheBackground) {
    const ApiReply reply = upload("tool_1.0_arm.ipk", "package bytes");
    ASSERT_EQ(200, reply.envelope["code"].asInt()) << reply.reply.body;
    EXPECT_EQ("upload", reply.envelope["type"].asString());
    const std::string message = reply.envelope["result"].asString();
    EXPECT_EQ(0u, message.find("Installing the package '")) << message;
    EXPECT_NE(std::string::npos, message.find("'... (")) << message;

    // The tool gets the renamed upload; the upload's own name is gone.
    ASSERT_TRUE(waitFor([] { return !recordedCalls("pkg-mngmnt").empty(); }, WAIT_MS));
    const std::string call = recordedCalls("pkg-mngmnt");
    const std::string extension = ".apicreated";
    ASSERT_EQ(0u, call.find("install " + NRV::Paths::root() + "/")) << call;
    ASSERT_EQ(call.size() - extension.size() - 1, call.rfind(extension + "\n")) << call;
    const std::string installed = call.substr(8, call.size() - 9);
    const std::string stored = installed.substr(0, installed.size() - extension.size());
    std::string content;
    EXPECT_TRUE(NRV::System::readFile(installed, content)) << installed;
    EXPECT_EQ("package bytes", content);
    EXPECT_FALSE(NRV::System::fileExists(stored));
    // The message names the stored file.
    EXPECT_NE(std::string::npos, message.find("'" + stored.substr(stored.rfind('/') + 1) + "'")) << message;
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
    EXPECT_EQ(501, envelope("POST", "packages/other", "{}")["code"].asInt());
    EXPECT_EQ("", recordedCalls("pkg-mngmnt"));
}

}  // namespace ApiPackagesCases
}  // namespace
