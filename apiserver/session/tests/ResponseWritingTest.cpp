/*
 * Drives SessionHandler through a scripted channel and checks the raw text it writes. That covers
 * header order and body for downloads, uploads, failures and malformed answers, and the removal on
 * the following request of files an answer names. It also covers the confinement of that removal
 * to one folder, the short answers for the authorizer and filter roles, and the 500 answer when
 * routing throws. The last test checks when a folder made by makeOwnFolder is still recognised by
 * isOwnFolder. Each serve call runs the full request loop, and one RecordingHandler reused across
 * calls sees the next request remove what the earlier answer named.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ScriptedRequests.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "session/TemporaryFiles.h"

using NRV::API::isOwnFolder;
using NRV::API::makeOwnFolder;
using NRV::API::removeInsideFolder;
using NRV::Testing::RecordingHandler;
using NRV::Testing::localRequest;
using NRV::Testing::serve;
using NRV::Testing::writeBoardFile;

namespace {

// Unchecked parse; every answer text here is valid JSON.
Json::Value parseWrittenJson(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// lstat does not follow symbolic links, so a dangling link still counts as existing and a removed
// link as gone.
bool boardFileExists(const std::string& path) {
    struct stat status;
    return ::lstat(NRV::Paths::map(path).c_str(), &status) == 0;
}

// Header text the handler hands over as its cookie; it must appear verbatim, CR LF included, in
// each output.
const char* const COOKIE = "Set-Cookie: token=0123; path=/\r\n";

// A file answer becomes a 307 redirect with no body, whose Location is the file's place under
// /tmp: /var/tmp/export/config.tar.gz gives /tmp/config.tar.gz. A file in its own folder under
// /var/www/tmp keeps that folder name. Any other answer is written as styled JSON after the
// headers: text/plain for an upload and application/json otherwise, including an answer whose type
// is not text.
TEST(ResponseWritingTest, AnswerShapes) {
    struct Case {
        const char* name;
        const char* answer;
        const char* output;
    };
    // In the line-break row the CR and LF are dropped from the Location value, so the rest of the
    // name stays inside that one header rather than starting another.
    const Case cases[] = {
        {"download redirect",
         R"({"code":200,"status":"success","type":"file","file":"/var/tmp/export/config.tar.gz"})",
         "Status: 307 Temporary Redirect\r\nLocation: /tmp/config.tar.gz\r\nCache-Control: no-cache\r\n"
         "Set-Cookie: token=0123; path=/\r\n\r\n"},
        {"download in its own folder of the download folder",
         R"({"code":200,"type":"file","file":"/var/www/tmp/0f1e2d3c4b5a69788796a5b4c3d2e1f0/config.tar.gz"})",
         "Status: 307 Temporary Redirect\r\nLocation: /tmp/0f1e2d3c4b5a69788796a5b4c3d2e1f0/config.tar.gz\r\n"
         "Cache-Control: no-cache\r\nSet-Cookie: token=0123; path=/\r\n\r\n"},
        {"download of a folder path", R"({"code":200,"type":"file","file":"/var/tmp/export/"})",
         "Status: 307 Temporary Redirect\r\nLocation: /tmp/\r\nCache-Control: no-cache\r\n"
         "Set-Cookie: token=0123; path=/\r\n\r\n"},
        {"download name with a line break", R"({"code":200,"type":"file","file":"/var/tmp/a\r\nX-Evil: 1"})",
         "Status: 307 Temporary Redirect\r\nLocation: /tmp/aX-Evil: 1\r\nCache-Control: no-cache\r\n"
         "Set-Cookie: token=0123; path=/\r\n\r\n"},
        {"upload", R"({"code":200,"status":"success","type":"upload"})",
         "Status: 200 OK\r\nSet-Cookie: token=0123; path=/\r\nCache-Control: no-cache\r\n"
         "Content-type: text/plain\r\n\r\n"
         "{\n\t\"code\" : 200,\n\t\"status\" : \"success\",\n\t\"type\" : \"upload\"\n}\n"},
        {"failure", R"({"code":404,"error":"route not found","status":"fail"})",
         "Status: 404 Not Found\r\nSet-Cookie: token=0123; path=/\r\nCache-Control: no-cache\r\n"
         "Content-type: application/json\r\n\r\n"
         "{\n\t\"code\" : 404,\n\t\"error\" : \"route not found\",\n\t\"status\" : \"fail\"\n}\n"},
        {"type that is no text", R"({"code":200,"type":["file"],"files":"x"})",
         "Status: 200 OK\r\nSet-Cookie: token=0123; path=/\r\nCache-Control: no-cache\r\n"
         "Content-type: application/json\r\n\r\n"
         "{\n\t\"code\" : 200,\n\t\"files\" : \"x\",\n\t\"type\" : \n\t[\n\t\t\"file\"\n\t]\n}\n"},
    };
    for (const Case& c : cases) {
        RecordingHandler handler;
        handler.answer = parseWrittenJson(c.answer);
        handler.cookie = COOKIE;
        // One request is served, so outputs holds exactly its answer at index 0.
        const auto channel = serve(handler, {localRequest("GET", "/api/x")});
        EXPECT_EQ(c.output, channel.outputs[0]) << c.name;
    }
}

// The first answer names files to remove, but none goes while its own request is answered, so the
// download is still there when the redirect is followed.
TEST(ResponseWritingTest, DownloadFilesAreRemovedWithTheNextRequestInsideTheUploadFolderOnly) {
    writeBoardFile("/var/tmp/export/config.tar.gz", "archive");
    writeBoardFile("/var/tmp/upload.bin", "part");
    writeBoardFile("/etc/keep.conf", "precious");
    RecordingHandler handler;
    handler.answer = parseWrittenJson(R"({"code":200,"type":"file","file":"/var/tmp/export/config.tar.gz",
        "files":["/var/tmp/export","/var/tmp/upload.bin","/var/tmp/../../etc/keep.conf","/etc/keep.conf",7]})");
    handler.cookie = COOKIE;
    serve(handler, {localRequest("GET", "/api/download")});
    EXPECT_TRUE(boardFileExists("/var/tmp/export/config.tar.gz"));

    // A null answer makes the handler answer a plain success, and the cleared cookie lets the
    // check below see any Set-Cookie that would carry over.
    handler.answer = Json::Value();
    handler.cookie.clear();
    const auto channel = serve(handler, {localRequest("GET", "/api/next")});
    // The named folder goes with its contents and the file directly under /var/tmp goes. The path
    // that climbs out with .. and the absolute path outside stay, and the number 7 is skipped.
    EXPECT_FALSE(boardFileExists("/var/tmp/export"));
    EXPECT_FALSE(boardFileExists("/var/tmp/upload.bin"));
    EXPECT_EQ("precious", NRV::Testing::readBoardFile("/etc/keep.conf"));
    // The cookie of the previous caller stays with the previous answer.
    EXPECT_EQ(std::string::npos, channel.outputs[0].find("Set-Cookie"));
}

// A link at /var/tmp/link points at /etc/outside, so paths through it lead outside the folder.
TEST(ResponseWritingTest, RemovalIsConfinedToTheFolder) {
    writeBoardFile("/etc/outside/secret", "keep");
    NRV::Paths::makeDirectories(NRV::Paths::map("/var/tmp"));
    ASSERT_EQ(0, ::symlink(NRV::Paths::map("/etc/outside").c_str(), NRV::Paths::map("/var/tmp/link").c_str()));
    struct Case {
        const char* path;
        bool removed;
    };
    // Only a path strictly inside /var/tmp is removed. Going through the link, climbing out with
    // .., naming the folder itself in any spelling, a relative path and the empty string all
    // return false. The link itself counts as inside and is removed without touching its target.
    const Case cases[] = {
        {"/var/tmp/link/secret", false},
        {"/var/tmp/../etc/outside/secret", false},
        {"/var/tmp", false},
        {"/var/tmp/", false},
        {"/var/tmp/.", false},
        {"var/tmp/relative", false},
        {"", false},
        {"/var/tmp/link", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.removed, removeInsideFolder(c.path, "/var/tmp")) << c.path;
    EXPECT_EQ("keep", NRV::Testing::readBoardFile("/etc/outside/secret"));
    EXPECT_TRUE(boardFileExists("/var/tmp"));
    EXPECT_FALSE(boardFileExists("/var/tmp/link"));
}

TEST(ResponseWritingTest, AuthorizerAndFilterAnswers) {
    const std::pair<const char*, const char*> cases[] = {
        {"FCGI_ROLE=AUTHORIZER", "Status: 401 Unauthorized\r\n\r\n"},
        {"FCGI_ROLE=FILTER", ""},
    };
    for (const auto& c : cases) {
        RecordingHandler handler;
        const auto channel = serve(
            handler, {fromElsewhere(localRequest("GET", "/api/system", {c.first, "HTTP_COOKIE=token=0123456789abcdef"}))});
        EXPECT_EQ(c.second, channel.outputs[0]) << c.first;
        EXPECT_TRUE(handler.routed.empty());
    }
}

// route throws for both requests. Each still gets a 500 whose body carries "internal server
// error", and the second answer shows the loop kept accepting after the first failure.
TEST(ResponseWritingTest, FailingRequestIsAnsweredAndTheLoopGoesOn) {
    RecordingHandler handler;
    handler.throwOnRoute = true;
    const auto channel = serve(handler, {localRequest("GET", "/api/a"), localRequest("GET", "/api/b")});
    ASSERT_EQ(2u, channel.outputs.size());
    for (const std::string& output : channel.outputs) {
        EXPECT_EQ(0u, output.find("Status: 500 Internal Server Error\r\n")) << output;
        EXPECT_NE(std::string::npos, output.find("\"internal server error\""));
    }
}

}  // namespace

// A folder kept for a whole run is used again only while nobody else could
// have put something of their own at its name.
TEST(ResponseWritingTest, OwnFolderIsKnownUntilItIsReplacedOrOpened) {
    // A non-empty path means the folder was made.
    const std::string own = makeOwnFolder("/var/tmp", "kept.");
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(isOwnFolder(own));

    // Each of the next four folders is made and then spoiled in one way: its mode opened to 0777,
    // replaced by a link to the first folder, replaced by a file, or removed. None of them, nor
    // the empty path, may be taken as own.
    const std::string opened = makeOwnFolder("/var/tmp", "kept.");
    ASSERT_EQ(0, ::chmod(NRV::Paths::map(opened).c_str(), 0777));
    const std::string linked = makeOwnFolder("/var/tmp", "kept.");
    ASSERT_EQ(0, ::rmdir(NRV::Paths::map(linked).c_str()));
    ASSERT_EQ(0, ::symlink(NRV::Paths::map(own).c_str(), NRV::Paths::map(linked).c_str()));
    const std::string file = makeOwnFolder("/var/tmp", "kept.");
    ASSERT_EQ(0, ::rmdir(NRV::Paths::map(file).c_str()));
    writeBoardFile(file, "a file in its place", 0700);
    const std::string gone = makeOwnFolder("/var/tmp", "kept.");
    ASSERT_EQ(0, ::rmdir(NRV::Paths::map(gone).c_str()));
    for (const std::string& path : {opened, linked, file, gone, std::string()})
        EXPECT_FALSE(isOwnFolder(path)) << path;
}
