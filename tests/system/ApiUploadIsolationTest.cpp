// Uploads through lighttpd as a guest, a user and the administrator meet
// them: the upload folder also holds files of the gateway's own (a checked
// firmware image, the app store's cookie jar) and a file that another
// account put at the name the checked image once had, which no upload may
// replace, remove or hand to a command, whatever the caller's role.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"

namespace {
namespace ApiUploadIsolationCases {

using namespace NRV::Testing;

const char* const FORMER_IMAGE = "/var/tmp/upgrade.bin";
const char* const COOKIE_JAR = "/var/tmp/mdm_cookies";
const char* const IMAGE_BYTES = "the image that the check passed";
const char* const PLANTED_BYTES = "a file of another account";
const char* const JAR_BYTES = "# Netscape HTTP Cookie File\nstore\tFALSE\t/\tTRUE\t0\tsid\tkept\n";
const char* const ACCOUNT_PASSWORD = "Account-pw3";

bool exists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }

class ApiUploadIsolation : public LoggedInApi {
protected:
    ApiUploadIsolation() : LoggedInApi(withoutUploadPause()) {}

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        removeBoardPath("/calls");
        removeBoardPath("/var/tmp");
        addAccount("gus", "guest", ACCOUNT_PASSWORD);
        addAccount("ulla", "user", ACCOUNT_PASSWORD);
        writeBoardFile(FORMER_IMAGE, PLANTED_BYTES, 0666);
        writeBoardFile(COOKIE_JAR, JAR_BYTES, 0600);
    }

    void SetUp() override {
        LoggedInApi::SetUp();
        m_uploadFolder = boardFolderEntries("/var/tmp");
    }

    // The upload folder holds what it held before the first request.
    void expectNothingLeft(const std::string& label) {
        EXPECT_EQ(m_uploadFolder, boardFolderEntries("/var/tmp")) << label;
    }

    // The administrator has a package checked: the checked image is kept
    // where the check tool was told to write it (a board path), and the
    // upload folder holds it from now on.
    std::string checkPackage() {
        writeBoardFile("/calls/firmware_check.exit", "96\n");
        removeBoardPath("/calls/firmware_check.log");
        const ApiReply reply = uploadFile("command/firmware_check", "fw.bin", IMAGE_BYTES);
        EXPECT_EQ(200, reply.envelope["code"].asInt()) << reply.reply.body;
        std::string call = recordedCalls("firmware_check");
        if (!call.empty() && call.back() == '\n') call.pop_back();
        const std::vector<std::string> arguments = NRV::Text::split(call, ' ');
        EXPECT_EQ(3u, arguments.size()) << call;
        m_uploadFolder = boardFolderEntries("/var/tmp");
        return arguments.size() < 2 ? "" : arguments[1].substr(NRV::Paths::root().size());
    }

    void expectGatewayFilesKept(const std::string& label) {
        EXPECT_EQ(IMAGE_BYTES, readBoardFile(m_checkedImage)) << label;
        EXPECT_EQ(PLANTED_BYTES, readBoardFile(FORMER_IMAGE)) << label;
        EXPECT_EQ(JAR_BYTES, readBoardFile(COOKIE_JAR)) << label;
        expectNothingLeft(label);
    }

    std::vector<std::string> m_uploadFolder;
    std::string m_checkedImage;
};

TEST_F(ApiUploadIsolation, RefusedUploadsChangeNoFileAndLeaveNothingBehind) {
    const std::string guest = login("gus", ACCOUNT_PASSWORD);
    const std::string user = login("ulla", ACCOUNT_PASSWORD);
    ASSERT_FALSE(guest.empty());
    ASSERT_FALSE(user.empty());
    m_checkedImage = checkPackage();
    struct Caller {
        const char* role;
        std::string session;
    };
    struct Request {
        const char* method;
        const char* path;
    };
    const Caller callers[] = {{"guest", guest}, {"user", user}};
    const Request requests[] = {{"PUT", "system"}, {"POST", "command/firmware_upgrade"}};
    for (const Caller& caller : callers) {
        for (const Request& request : requests) {
            for (const char* part : {"upgrade.bin", "mdm_cookies"}) {
                const std::string label = std::string(caller.role) + " " + request.method + " " + request.path + " " +
                                          part;
                const ApiReply reply =
                    uploadFileWith(caller.session, request.method, request.path, part, "planted bytes");
                EXPECT_EQ(403, reply.envelope["code"].asInt()) << label << ": " << reply.reply.body;
                expectGatewayFilesKept(label);
            }
        }
    }
    // The administrator's next request finds them as they were.
    EXPECT_EQ(200, send("GET", "system").envelope["code"].asInt());
    expectGatewayFilesKept("after the administrator's request");
    EXPECT_EQ("", recordedCalls("firmware_upgrade"));
}

TEST_F(ApiUploadIsolation, FirmwareUpgradeInstallsOnlyTheCheckedImage) {
    // The stand-in of the upgrade tool keeps a copy of the image it was given.
    const std::string installed = "/calls/firmware_upgrade.image";
    // The checked image goes with the upgrade: the folder then holds what
    // it held before the check.
    const std::vector<std::string> beforeCheck = m_uploadFolder;
    struct Case {
        const char* what;
        bool checked;  // whether a check left an image
    };
    // Without a check, neither the upgrade's own upload nor the file at the
    // checked image's former name is installed.
    const Case cases[] = {{"after a check", true}, {"without a check", false}};
    for (const Case& c : cases) {
        removeBoardPath(installed);
        if (c.checked) checkPackage();
        const ApiReply reply = uploadFile("command/firmware_upgrade", "upgrade.bin", "unchecked bytes");
        if (c.checked) {
            EXPECT_EQ(200, reply.envelope["code"].asInt()) << c.what << ": " << reply.reply.body;
            EXPECT_EQ(IMAGE_BYTES, readBoardFile(installed)) << c.what;
        } else {
            EXPECT_EQ(400, reply.envelope["code"].asInt()) << c.what << ": " << reply.reply.body;
            EXPECT_FALSE(exists(installed)) << c.what << ": " << readBoardFile(installed);
        }
        EXPECT_EQ(PLANTED_BYTES, readBoardFile(FORMER_IMAGE)) << c.what;
        EXPECT_EQ(JAR_BYTES, readBoardFile(COOKIE_JAR)) << c.what;
        EXPECT_EQ(beforeCheck, boardFolderEntries("/var/tmp")) << c.what;
    }
}

TEST_F(ApiUploadIsolation, JsonBodiesNamingFilesOfTheUploadFolderTouchNothing) {
    const std::string groupFile = "/var/tmp/slave_info.json";
    writeBoardFile(groupFile, R"({"groupeui":"aa-01","name":"planted"})");
    struct Case {
        const char* path;
        const char* named;  // the file of the upload folder that the body names
        int code;
        const char* error;
    };
    const Case cases[] = {
        {"cacertificates/upload", COOKIE_JAR, 500, "Failed to upload the file."},
        {"certificate/upload", COOKIE_JAR, 500, "Error handling file upload."},
        {"command/app_upload", COOKIE_JAR, 500, "Failed to upload the custom app package. Please try again."},
        {"command/upload_group", "/var/tmp/slave_info.json", 500, "Error handling file upload."},
    };
    for (const Case& c : cases) {
        writeBoardFile(COOKIE_JAR, JAR_BYTES, 0600);  // each case on its own
        const std::string before = readBoardFile(c.named);
        Json::Value body(Json::objectValue);
        body["files"][0]["filename"] = std::string(c.named).substr(std::string(c.named).rfind('/') + 1);
        body["files"][0]["path"] = c.named;
        const ApiReply reply = send("POST", c.path, body.toStyledString());
        EXPECT_EQ(c.code, reply.envelope["code"].asInt()) << c.path << ": " << reply.reply.body;
        EXPECT_EQ(c.error, reply.envelope["error"].asString()) << c.path;
        EXPECT_EQ(before, readBoardFile(c.named)) << c.path;
    }
    EXPECT_FALSE(exists("/var/config/newCertificate.pem"));
    EXPECT_FALSE(exists("/var/config/lora/.groups/group_aa-01"));
    EXPECT_EQ(PLANTED_BYTES, readBoardFile(FORMER_IMAGE));
}

}  // namespace ApiUploadIsolationCases
}  // namespace
