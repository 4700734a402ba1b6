// Multipart bodies through the request loop: every part stored whole as a
// temporary file of the upload folder, large bodies included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "ScriptedRequests.h"
#include "TestRoot.h"

using NRV::API::Response;
using NRV::API::SessionHandler;
using NRV::Testing::boardFolderEntries;
using NRV::Testing::localRequest;
using NRV::Testing::readBoardFile;
using NRV::Testing::RecordingHandler;
using NRV::Testing::ScriptedRequest;
using NRV::Testing::serve;

namespace {

const std::string BOUNDARY = "----nrvForm7MA4YWxkTrZu0gW";

struct Part {
    std::string headers;  // lines, each ending in CRLF
    std::string content;
};

std::string fileHeaders(const std::string& field, const std::string& fileName, const std::string& type = "") {
    std::string headers = "Content-Disposition: form-data; name=\"" + field + "\"; filename=\"" + fileName + "\"\r\n";
    if (!type.empty()) headers += "Content-Type: " + type + "\r\n";
    return headers;
}

std::string fieldHeaders(const std::string& field) {
    return "Content-Disposition: form-data; name=\"" + field + "\"\r\n";
}

std::string multipart(const std::vector<Part>& parts, const std::string& boundary = BOUNDARY) {
    std::string body;
    for (const Part& part : parts) body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.content + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

ScriptedRequest upload(const std::string& body, const std::string& contentType = "multipart/form-data; boundary=" +
                                                                                     BOUNDARY) {
    return localRequest("POST", "/api/command/upload",
                        {"CONTENT_TYPE=" + contentType, "CONTENT_LENGTH=" + std::to_string(body.size())}, body);
}

// The request data of one upload served alone.
Json::Value uploadedData(const std::string& body) {
    RecordingHandler handler;
    serve(handler, {upload(body)});
    EXPECT_EQ(1u, handler.routed.size());
    return handler.routed.empty() ? Json::Value() : handler.routed[0].data;
}

// Bytes of every value, CR, LF and hyphens among them.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

TEST(MultipartUpload, SmallFormStoresEveryPartInOrder) {
    // The boundary text delimits a part only at the start of a line.
    const std::string firmware = randomBytes(4096, 1) + "\r\n--x\r\n--" + BOUNDARY.substr(1) + " x--" + BOUNDARY;
    const Json::Value data = uploadedData(multipart({
        {fieldHeaders("note"), "hello"},
        {fileHeaders("file", "C:\\Users\\me\\fw.bin", "application/octet-stream") +
             "Content-Transfer-Encoding: binary\r\n",
         firmware},
        {fileHeaders("empty", "empty.txt"), ""},
    }));
    const Json::Value& files = data["files"];
    ASSERT_EQ(3u, files.size()) << data.toStyledString();

    EXPECT_EQ("note", files[0]["name"].asString());
    EXPECT_EQ(0u, files[0]["filename"].asString().rfind("tmp_", 0)) << files[0]["filename"].asString();
    EXPECT_EQ("hello", readBoardFile(files[0]["path"].asString()));

    EXPECT_EQ("fw.bin", files[1]["filename"].asString());
    EXPECT_EQ("file", files[1]["name"].asString());
    EXPECT_EQ("application/octet-stream", files[1]["type"].asString());
    EXPECT_EQ("binary", files[1]["encoding"].asString());
    EXPECT_EQ("/var/tmp/fw.bin", files[1]["path"].asString());
    EXPECT_EQ(firmware.size(), files[1]["size"].asUInt64());
    EXPECT_EQ(firmware, readBoardFile("/var/tmp/fw.bin"));

    EXPECT_EQ("empty.txt", files[2]["filename"].asString());
    EXPECT_EQ(0u, files[2]["size"].asUInt64());
    EXPECT_TRUE(NRV::System::fileExists(NRV::Paths::map("/var/tmp/empty.txt")));
}

TEST(MultipartUpload, LargeBodiesKeepEveryPartWholeAcrossThePieces) {
    // The body is held in pieces of STDIN_CHUNK_SIZE; each layout puts
    // something across the seam between the first two.
    const std::size_t seam = SessionHandler::STDIN_CHUNK_SIZE;
    const std::string firmware = randomBytes(3 * 1000 * 1000, 2);
    const std::string opening = "--" + BOUNDARY + "\r\n" + fieldHeaders("pad") + "\r\n";
    const std::string fileStart = "\r\n--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"fw\"; ";
    struct Layout {
        const char* what;
        std::size_t padding;
    };
    const Layout layouts[] = {
        {"a delimiter across the seam", seam - 3 - opening.size()},
        {"a part's headers across the seam", seam - 4 - opening.size() - fileStart.size()},
        {"the file's content across the seam", 1000},
    };
    for (const Layout& layout : layouts) {
        const std::string padding = randomBytes(layout.padding, 3);
        const Json::Value data = uploadedData(multipart({
            {fieldHeaders("pad"), padding},
            {fileHeaders("fw", "big.bin", "application/octet-stream"), firmware},
            {fieldHeaders("after"), "last part"},
        }));
        const Json::Value& files = data["files"];
        ASSERT_EQ(3u, files.size()) << layout.what << "\n" << data.toStyledString();
        EXPECT_EQ(padding, readBoardFile(files[0]["path"].asString())) << layout.what;
        EXPECT_EQ("big.bin", files[1]["filename"].asString()) << layout.what;
        EXPECT_EQ(firmware.size(), files[1]["size"].asUInt64()) << layout.what;
        EXPECT_TRUE(firmware == readBoardFile("/var/tmp/big.bin")) << layout.what;
        EXPECT_EQ("after", files[2]["name"].asString()) << layout.what;
        EXPECT_EQ("last part", readBoardFile(files[2]["path"].asString())) << layout.what;
    }
}

TEST(MultipartUpload, ClientFileNamesStayInsideTheUploadFolder) {
    struct Case {
        const char* given;
        const char* stored;  // "" for refused, "tmp_" for a generated name
    };
    const Case cases[] = {
        {"C:\\Users\\me\\fw.bin", "fw.bin"},
        {"../../etc/x", "x"},
        {"/etc/passwd", "passwd"},  // a client's name: lands as the root's /var/tmp/passwd
        {"a\\..\\..\\b.txt", "b.txt"},
        {"with space.bin", "with space.bin"},
        {"..", ""},
        {"up/..", ""},
        {".", ""},
        {"bad\x01name", ""},
        {"tab\tname", ""},
        {"cr\rname", ""},
        {"folder/", "tmp_"},
        {"", "tmp_"},
    };
    for (const Case& c : cases) {
        const Json::Value data = uploadedData(multipart({{fileHeaders("f", c.given), "content"}}));
        ASSERT_EQ(1u, data["files"].size()) << c.given;
        const Json::Value& file = data["files"][0];
        const std::string stored = c.stored;
        if (stored.empty()) {
            EXPECT_FALSE(file.isMember("path")) << c.given;
            EXPECT_EQ(0u, file["error"].asString().rfind("file name refused", 0)) << c.given;
        } else if (stored == "tmp_") {
            EXPECT_EQ(0u, file["filename"].asString().rfind("tmp_", 0)) << c.given;
        } else {
            EXPECT_EQ(stored, file["filename"].asString()) << c.given;
            EXPECT_EQ("/var/tmp/" + stored, file["path"].asString()) << c.given;
            EXPECT_EQ("content", readBoardFile("/var/tmp/" + stored)) << c.given;
        }
    }
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/etc/x")));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Testing::mapIntoRoot("/etc/passwd")));
}

TEST(MultipartUpload, PartsNeverOverwriteEachOther) {
    const Json::Value data = uploadedData(multipart({
        {fieldHeaders("a"), "first field"},
        {fieldHeaders("b"), "second field"},
        {fileHeaders("c", "same.bin"), "first file"},
        {fileHeaders("d", "dir/same.bin"), "second file"},
    }));
    const Json::Value& files = data["files"];
    ASSERT_EQ(4u, files.size());
    EXPECT_NE(files[0]["path"], files[1]["path"]);
    EXPECT_EQ("first field", readBoardFile(files[0]["path"].asString()));
    EXPECT_EQ("second field", readBoardFile(files[1]["path"].asString()));
    EXPECT_EQ("first file", readBoardFile("/var/tmp/same.bin"));
    EXPECT_FALSE(files[3].isMember("path"));
}

TEST(MultipartUpload, MalformedBodiesCarryNoFiles) {
    struct Case {
        const char* what;
        std::string contentType;
        std::string body;
        Json::Value files;  // null: the request data has no "files"
    };
    const std::string type = "multipart/form-data; boundary=" + BOUNDARY;
    const std::string onePart = "--" + BOUNDARY + "\r\n" + fieldHeaders("x") + "\r\nvalue\r\n";
    const Case cases[] = {
        {"no closing delimiter", type, onePart, Json::Value()},
        {"closing delimiter without its hyphens", type, onePart + "--" + BOUNDARY + "\r\n", Json::Value()},
        {"no boundary parameter", "multipart/form-data", multipart({{fieldHeaders("x"), "v"}}),
         Json::Value(Json::arrayValue)},
        {"boundary never found", type, "just text", Json::Value(Json::arrayValue)},
    };
    for (const Case& c : cases) {
        RecordingHandler handler;
        serve(handler, {upload(c.body, c.contentType)});
        ASSERT_EQ(1u, handler.routed.size()) << c.what;
        const Json::Value& data = handler.routed[0].data;
        if (c.files.isNull()) EXPECT_FALSE(data.isMember("files")) << c.what << data.toStyledString();
        else EXPECT_EQ(c.files, data["files"]) << c.what << data.toStyledString();
    }
}

TEST(MultipartUpload, BodiesBeyondThePartAndBoundaryLimitsAreRefusedWhole) {
    // Tiny parts would each cost a file and its description, a long
    // boundary a search of that length at every byte of the body.
    struct Case {
        const char* what;
        std::size_t parts;
        std::string boundary;
        bool stored;
    };
    const Case cases[] = {
        {"100 parts", 100, BOUNDARY, true},
        {"101 parts", 101, BOUNDARY, false},
        {"a boundary of 70 bytes", 1, std::string(70, 'b'), true},
        {"a boundary of 71 bytes", 1, std::string(71, 'b'), false},
    };
    for (const Case& c : cases) {
        // File names of this case alone, so that what it leaves is its own.
        const std::string prefix = std::string(c.what) + "-";
        std::vector<Part> parts;
        for (std::size_t i = 0; i < c.parts; ++i)
            parts.push_back({fileHeaders("x", prefix + std::to_string(i)), "v"});
        RecordingHandler handler;
        serve(handler, {upload(multipart(parts, c.boundary), "multipart/form-data; boundary=" + c.boundary)});
        ASSERT_EQ(1u, handler.routed.size()) << c.what;
        const Json::Value& data = handler.routed[0].data;
        std::size_t left = 0;
        for (const std::string& name : boardFolderEntries("/var/tmp")) left += name.compare(0, prefix.size(), prefix) == 0;
        if (c.stored) {
            EXPECT_EQ(c.parts, data["files"].size()) << c.what;
            EXPECT_EQ(c.parts, left) << c.what;
        } else {
            EXPECT_FALSE(data.isMember("files")) << c.what << data.toStyledString();
            EXPECT_EQ(0u, left) << c.what;
        }
    }
}

TEST(MultipartUpload, QuotedBoundaryWithFurtherParameters) {
    RecordingHandler handler;
    serve(handler, {upload(multipart({{fileHeaders("f", "q.bin"), "quoted"}}),
                           "multipart/form-data; boundary=\"" + BOUNDARY + "\"; charset=utf-8")});
    ASSERT_EQ(1u, handler.routed.size());
    ASSERT_EQ(1u, handler.routed[0].data["files"].size());
    EXPECT_EQ("quoted", readBoardFile("/var/tmp/q.bin"));
}

TEST(MultipartUpload, StoredFilesGoWithTheNextRequest) {
    RecordingHandler handler;
    ScriptedRequest later = localRequest("GET", "/api/system");
    serve(handler, {upload(multipart({{fileHeaders("f", "gone.bin"), "x"}})), later});
    ASSERT_EQ(2u, handler.routed.size());
    EXPECT_EQ("/var/tmp/gone.bin", handler.routed[0].data["files"][0]["path"].asString());
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/tmp/gone.bin")));
}

TEST(MultipartUpload, HandleUploadTakesTheFirstStoredFile) {
    const auto echo = [](const std::string& name, const std::string& path, const Json::Value& context) {
        Response answer;
        answer.setSuccess();
        answer.setResult(name + " " + path + " " + context.asString());
        return answer;
    };
    const Json::Value context("ctx");
    struct Case {
        const char* what;
        const char* data;
        int code;
        const char* text;  // result or error
    };
    const Case cases[] = {
        {"first entry with a path", R"({"files": [{"filename": "f"}, {"filename": "a", "path": "/var/tmp/a"},
            {"filename": "b", "path": "/var/tmp/b"}]})",
         200, "a /var/tmp/a ctx"},
        {"refused part only", R"({"files": [{"name": "f", "error": "file name refused: it names a folder"}]})", 400,
         "file name refused: it names a folder"},
        {"no files", "{}", 501, ""},
        // A JSON body's own "files" member names no stored upload.
        {"path outside the upload folder", R"({"files": [{"filename": "db", "path": "/var/config/db.json"}]})", 501,
         ""},
        {"a folder of the upload folder", R"({"files": [{"filename": "up", "path": "/var/tmp/.."}]})", 501, ""},
        {"no data", "null", 501, ""},
    };
    for (const Case& c : cases) {
        Json::Value data;
        Json::Reader().parse(c.data, data);
        const Response answer = SessionHandler::handleUpload(data, context, echo);
        EXPECT_EQ(c.code, answer.getCode()) << c.what;
        const Json::Value& envelope = answer;
        if (c.code == 200) EXPECT_EQ(c.text, answer.getResult().asString()) << c.what;
        else if (c.code == 400) EXPECT_EQ(c.text, answer.getErrorText()) << c.what;
        else EXPECT_EQ("unknown", envelope["status"].asString()) << c.what;
    }
}

}  // namespace
