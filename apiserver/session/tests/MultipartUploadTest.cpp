// Multipart bodies through the request loop: every part stored whole as a
// file of the request's own folder in the upload folder, large bodies
// included, and gone once the request is answered.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <regex>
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
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// Default boundary for every body built here. Several tests also place this same text inside part
// content to check that it is not mistaken for a delimiter there.
const std::string BOUNDARY = "----nrvForm7MA4YWxkTrZu0gW";

// One part of a body as multipart() writes it: the headers go out verbatim, and the content
// follows after the blank line.
struct Part {
    std::string headers;  // lines, each ending in CRLF
    std::string content;
};

// Headers of a file part, meaning a Content-Disposition that carries a filename. The Content-Type
// line is added only when a type is given, so fileHeaders("f", "q.bin") yields a single header
// line.
std::string fileHeaders(const std::string& field, const std::string& fileName, const std::string& type = "") {
    std::string headers = "Content-Disposition: form-data; name=\"" + field + "\"; filename=\"" + fileName + "\"\r\n";
    if (!type.empty()) headers += "Content-Type: " + type + "\r\n";
    return headers;
}

// Headers of a plain form field, with no filename. The tests below show that such fields are
// stored too, under a generated name that starts with "tmp_".
std::string fieldHeaders(const std::string& field) {
    return "Content-Disposition: form-data; name=\"" + field + "\"\r\n";
}

// Each part is written as "--boundary", CRLF, its headers, a blank line, its content and then
// CRLF, and the body closes with "--boundary--". The CRLF after the content belongs to the next
// delimiter, so the content "hello" must come back as exactly 5 bytes. An empty parts vector
// yields only the closing delimiter.
std::string multipart(const std::vector<Part>& parts, const std::string& boundary = BOUNDARY) {
    std::string body;
    for (const Part& part : parts) body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.content + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

// Builds a local POST to the upload command. CONTENT_LENGTH is taken from body.size(), so NUL
// bytes and other binary bytes are counted. Tests pass their own content type when they need a
// different boundary or none at all.
ScriptedRequest upload(const std::string& body, const std::string& contentType = "multipart/form-data; boundary=" +
                                                                                     BOUNDARY) {
    return localRequest("POST", "/api/command/upload",
                        {"CONTENT_TYPE=" + contentType, "CONTENT_LENGTH=" + std::to_string(body.size())}, body);
}

// What routing saw of one upload served alone.
RecordingHandler::Routed served(const std::string& body) {
    // Serves the one request and expects a single routing. If nothing was routed, a default Routed
    // is returned, so the caller's asserts fail instead of indexing past the end.
    RecordingHandler handler;
    serve(handler, {upload(body)});
    EXPECT_EQ(1u, handler.routed.size());
    return handler.routed.empty() ? RecordingHandler::Routed() : handler.routed[0];
}

// The request's own folder that a stored path lies in, or "" when the path
// is not a file of such a folder.
std::string requestFolderOf(const std::string& path) {
    // The folder must be upload. followed by exactly six letters or digits, directly under
    // /var/tmp, and the path may have only one name after it. So "/var/tmp/upload.Ab12Cd/fw.bin"
    // gives "/var/tmp/upload.Ab12Cd", while a deeper path or any other folder gives "".
    static const std::regex stored("(/var/tmp/upload\\.[A-Za-z0-9]{6})/[^/]+");
    std::smatch match;
    return std::regex_match(path, match, stored) ? match[1].str() : std::string();
}

// Bytes of every value, CR, LF and hyphens among them.
std::string randomBytes(std::size_t size, unsigned seed) {
    // Seeded, so a given seed yields the same bytes on every run. Also, with one seed, a shorter
    // result is a prefix of a longer one.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Only the low 8 bits of each 32-bit output are kept, which covers all 256 byte values.
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

TEST(MultipartUpload, SmallFormStoresEveryPartInOrder) {
    // The boundary text delimits a part only at the start of a line.
    const std::string firmware = randomBytes(4096, 1) + "\r\n--x\r\n--" + BOUNDARY.substr(1) + " x--" + BOUNDARY;
    // Three parts: a field, a file with a Windows path and an extra Content-Transfer-Encoding
    // header, and a file with no content.
    const RecordingHandler::Routed routed = served(multipart({
        {fieldHeaders("note"), "hello"},
        {fileHeaders("file", "C:\\Users\\me\\fw.bin", "application/octet-stream") +
             "Content-Transfer-Encoding: binary\r\n",
         firmware},
        {fileHeaders("empty", "empty.txt"), ""},
    }));
    const Json::Value& data = routed.data;
    const Json::Value& files = data["files"];
    ASSERT_EQ(3u, files.size()) << data.toStyledString();
    // Every other path is compared against this folder. The assert stops the test early if the
    // file part was not stored in a request folder.
    const std::string folder = requestFolderOf(files[1]["path"].asString());
    ASSERT_NE("", folder) << data.toStyledString();

    EXPECT_EQ("note", files[0]["name"].asString());
    // rfind(..., 0) == 0 means the text starts with "tmp_". A field has no filename, so it gets a
    // generated one, yet it still lies in the same request folder.
    EXPECT_EQ(0u, files[0]["filename"].asString().rfind("tmp_", 0)) << files[0]["filename"].asString();
    EXPECT_EQ(folder, requestFolderOf(files[0]["path"].asString()));
    EXPECT_EQ("hello", routed.uploads.at(files[0]["path"].asString()));

    // Only the last part of the backslash path is kept as the stored name.
    EXPECT_EQ("fw.bin", files[1]["filename"].asString());
    EXPECT_EQ("file", files[1]["name"].asString());
    EXPECT_EQ("application/octet-stream", files[1]["type"].asString());
    EXPECT_EQ("binary", files[1]["encoding"].asString());
    EXPECT_EQ(folder + "/fw.bin", files[1]["path"].asString());
    EXPECT_EQ(firmware.size(), files[1]["size"].asUInt64());
    EXPECT_EQ(firmware, routed.uploads.at(folder + "/fw.bin"));

    EXPECT_EQ("empty.txt", files[2]["filename"].asString());
    // A part with empty content is still stored, as a zero-byte file.
    EXPECT_EQ(0u, files[2]["size"].asUInt64());
    EXPECT_EQ("", routed.uploads.at(folder + "/empty.txt"));
}

TEST(MultipartUpload, LargeBodiesKeepEveryPartWholeAcrossThePieces) {
    // The body is held in pieces of STDIN_CHUNK_SIZE; each layout puts
    // something across the seam between the first two.
    const std::size_t seam = SessionHandler::STDIN_CHUNK_SIZE;
    // At 3 MB, the file spans many pieces of the body, not just the first seam.
    const std::string firmware = randomBytes(3 * 1000 * 1000, 2);
    // The bytes that come before the padding's content: the first delimiter and the "pad" field's
    // headers.
    const std::string opening = "--" + BOUNDARY + "\r\n" + fieldHeaders("pad") + "\r\n";
    // The bytes from the end of the padding to just before filename= in the file part's headers.
    const std::string fileStart = "\r\n--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"fw\"; ";
    struct Layout {
        const char* what;
        std::size_t padding;
    };
    // The first padding ends 3 bytes before the seam, so "\r\n-" falls before it and "-" plus the
    // boundary falls after. The second ends fileStart 4 bytes before the seam, splitting
    // "filename" into "file" and "name". With the third, the file starts early and its content
    // crosses the seam.
    const Layout layouts[] = {
        {"a delimiter across the seam", seam - 3 - opening.size()},
        {"a part's headers across the seam", seam - 4 - opening.size() - fileStart.size()},
        {"the file's content across the seam", 1000},
    };
    for (const Layout& layout : layouts) {
        const std::string padding = randomBytes(layout.padding, 3);
        const RecordingHandler::Routed routed = served(multipart({
            {fieldHeaders("pad"), padding},
            {fileHeaders("fw", "big.bin", "application/octet-stream"), firmware},
            {fieldHeaders("after"), "last part"},
        }));
        const Json::Value& data = routed.data;
        const Json::Value& files = data["files"];
        ASSERT_EQ(3u, files.size()) << layout.what << "\n" << data.toStyledString();
        // Exactly three stored uploads shows that no part was split into two or dropped.
        ASSERT_EQ(3u, routed.uploads.size()) << layout.what;
        EXPECT_EQ(padding, routed.uploads.at(files[0]["path"].asString())) << layout.what;
        EXPECT_EQ("big.bin", files[1]["filename"].asString()) << layout.what;
        EXPECT_EQ(firmware.size(), files[1]["size"].asUInt64()) << layout.what;
        // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print both 3 MB
        // strings.
        EXPECT_TRUE(firmware == routed.uploads.at(files[1]["path"].asString())) << layout.what;
        EXPECT_EQ("after", files[2]["name"].asString()) << layout.what;
        EXPECT_EQ("last part", routed.uploads.at(files[2]["path"].asString())) << layout.what;
    }
}

TEST(MultipartUpload, ClientFileNamesStayInsideTheUploadFolder) {
    struct Case {
        const char* given;
        const char* stored;  // "" for refused, "tmp_" for a generated name
    };
    // The name kept is whatever follows the last / or \. Names that come to ".", "..", or that
    // contain a control character are refused. So "up/.." is refused, since its last name is "..".
    // A name that ends in a separator, or an empty name, gets a generated name instead.
    const Case cases[] = {
        {"C:\\Users\\me\\fw.bin", "fw.bin"},
        {"../../etc/x", "x"},
        // Client names only: none is opened, each lands in the request's folder.
        {"/etc/passwd", "passwd"},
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
        const RecordingHandler::Routed routed = served(multipart({{fileHeaders("f", c.given), "content"}}));
        const Json::Value& data = routed.data;
        ASSERT_EQ(1u, data["files"].size()) << c.given;
        const Json::Value& file = data["files"][0];
        const std::string stored = c.stored;
        if (stored.empty()) {
            // A refused part is still listed, but without a path, and with an error that starts
            // with "file name refused".
            EXPECT_FALSE(file.isMember("path")) << c.given;
            EXPECT_EQ(0u, file["error"].asString().rfind("file name refused", 0)) << c.given;
        } else if (stored == "tmp_") {
            EXPECT_EQ(0u, file["filename"].asString().rfind("tmp_", 0)) << c.given;
        } else {
            const std::string path = file["path"].asString();
            EXPECT_EQ(stored, file["filename"].asString()) << c.given;
            // The stored file lies directly in the request's folder, whatever path the client
            // sent.
            EXPECT_EQ(requestFolderOf(path) + "/" + stored, path) << c.given;
            EXPECT_EQ("content", routed.uploads.at(path)) << c.given;
        }
    }
    // The traversal and absolute names must not have written anything at the board path they name.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Testing::mapIntoRoot("/etc/x")));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Testing::mapIntoRoot("/etc/passwd")));
}

TEST(MultipartUpload, PartsNeverOverwriteEachOther) {
    // Both fields get generated names, which must differ. Both files reduce to "same.bin": the
    // first one is stored, and the second is left without a path rather than overwriting it.
    const RecordingHandler::Routed routed = served(multipart({
        {fieldHeaders("a"), "first field"},
        {fieldHeaders("b"), "second field"},
        {fileHeaders("c", "same.bin"), "first file"},
        {fileHeaders("d", "dir/same.bin"), "second file"},
    }));
    const Json::Value& files = routed.data["files"];
    ASSERT_EQ(4u, files.size());
    EXPECT_NE(files[0]["path"], files[1]["path"]);
    EXPECT_EQ("first field", routed.uploads.at(files[0]["path"].asString()));
    EXPECT_EQ("second field", routed.uploads.at(files[1]["path"].asString()));
    EXPECT_EQ("first file", routed.uploads.at(files[2]["path"].asString()));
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
    // Without a proper closing delimiter, the whole body is dropped and "files" is absent. Without
    // a usable boundary, "files" is present but empty.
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
    // Each limit is checked at its edge: the last value that is accepted and the first that is
    // refused.
    const Case cases[] = {
        {"100 parts", 100, BOUNDARY, true},
        {"101 parts", 101, BOUNDARY, false},
        {"a boundary of 70 bytes", 1, std::string(70, 'b'), true},
        {"a boundary of 71 bytes", 1, std::string(71, 'b'), false},
    };
    for (const Case& c : cases) {
        std::vector<Part> parts;
        // Each part gets its index as its file name, so no two parts collide and every part counts
        // toward the limit.
        for (std::size_t i = 0; i < c.parts; ++i) parts.push_back({fileHeaders("x", std::to_string(i)), "v"});
        RecordingHandler handler;
        // What the upload folder holds while the controller would run.
        std::vector<std::string> folderEntries;
        // The listing is taken while routing runs. For a refused body, no request folder may exist
        // even then, so nothing was stored and then kept.
        handler.onRoute = [&folderEntries] { folderEntries = boardFolderEntries("/var/tmp"); };
        serve(handler, {upload(multipart(parts, c.boundary), "multipart/form-data; boundary=" + c.boundary)});
        ASSERT_EQ(1u, handler.routed.size()) << c.what;
        const Json::Value& data = handler.routed[0].data;
        if (c.stored) {
            EXPECT_EQ(c.parts, data["files"].size()) << c.what;
            EXPECT_EQ(c.parts, handler.routed[0].uploads.size()) << c.what;
        } else {
            EXPECT_FALSE(data.isMember("files")) << c.what << data.toStyledString();
            for (const std::string& name : folderEntries)
                EXPECT_NE(0u, name.rfind("upload.", 0)) << c.what << ": " << name << " kept";
        }
    }
}

// The boundary is given in quotes and followed by another parameter. Only the text between the
// quotes may serve as the boundary.
TEST(MultipartUpload, QuotedBoundaryWithFurtherParameters) {
    RecordingHandler handler;
    serve(handler, {upload(multipart({{fileHeaders("f", "q.bin"), "quoted"}}),
                           "multipart/form-data; boundary=\"" + BOUNDARY + "\"; charset=utf-8")});
    ASSERT_EQ(1u, handler.routed.size());
    const Json::Value& files = handler.routed[0].data["files"];
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("quoted", handler.routed[0].uploads.at(files[0]["path"].asString()));
}

TEST(MultipartUpload, UploadsGoOnceTheRequestIsAnswered) {
    // The upload folder also holds files of the gateway's own: a part named
    // like one of them must leave it as it is, whatever the answer.
    writeBoardFile("/var/tmp/mdm_cookies", "cookie jar");
    struct Case {
        const char* what;
        Json::Value answer;
        bool throws;
    };
    // An answer of the kind given when a role is refused. The uploads must go even then.
    Json::Value refused(Json::objectValue);
    refused["status"] = "fail";
    refused["code"] = 403;
    refused["error"] = "Request not permitted for [guest] role.";
    const Case cases[] = {
        {"answered", Json::Value(), false},
        {"refused for the role", refused, false},
        {"failed in the controller", Json::Value(), true},
    };
    for (const Case& c : cases) {
        RecordingHandler handler;
        handler.answer = c.answer;
        handler.throwOnRoute = c.throws;
        // The file part asks for the gateway file's name, and the field after it gets a generated
        // name. Both land in the request's folder.
        serve(handler, {upload(multipart({{fileHeaders("f", "mdm_cookies"), "planted"}, {fieldHeaders("n"), "x"}}))});
        ASSERT_EQ(1u, handler.routed.size()) << c.what;
        const RecordingHandler::Routed& routed = handler.routed[0];
        const std::string path = routed.data["files"][0]["path"].asString();
        EXPECT_EQ("planted", routed.uploads.at(path)) << c.what;
        EXPECT_EQ("cookie jar", readBoardFile("/var/tmp/mdm_cookies")) << c.what;
        // After the answer, the request's folder is gone, and so is every other request folder
        // under /var/tmp.
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(requestFolderOf(path)))) << c.what;
        for (const std::string& name : boardFolderEntries("/var/tmp"))
            EXPECT_NE(0u, name.rfind("upload.", 0)) << c.what << ": " << name << " left behind";
    }
}

TEST(MultipartUpload, UploadsOfARunThatEndedMidRequestGoWhenServingStarts) {
    // A request folder with a file in it, the kind left behind when a run ended mid-request.
    writeBoardFile("/var/tmp/upload.Xy12Zq/fw.bin", "left by a run that ended");
    // Neither of these is a request folder. The first name does not have the six-character form,
    // and the second has the form but is a file. Cleanup has to leave both alone.
    writeBoardFile("/var/tmp/upload.notes", "a file of that name stays");
    writeBoardFile("/var/tmp/upload.Ab34Cd", "so does a file of a folder's name");
    RecordingHandler handler;
    // Any request will do, since the leftover folder has to be gone once serving has started.
    serve(handler, {localRequest("GET", "/api/system")});
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/tmp/upload.Xy12Zq")));
    EXPECT_EQ("a file of that name stays", readBoardFile("/var/tmp/upload.notes"));
    EXPECT_EQ("so does a file of a folder's name", readBoardFile("/var/tmp/upload.Ab34Cd"));
    // The planted files stay after cleanup, so they are removed here to keep later listings of
    // /var/tmp free of upload.* entries.
    for (const char* planted : {"/var/tmp/upload.notes", "/var/tmp/upload.Ab34Cd"}) removeBoardPath(planted);
}

TEST(MultipartUpload, HandleUploadTakesOnlyWhatThisRequestStored) {
    // The result repeats the name, path and context that handleUpload passed on, so each case can
    // see which stored part was chosen.
    const auto echo = [](const std::string& name, const std::string& path, const Json::Value& context) {
        Response answer;
        answer.setSuccess();
        answer.setResult(name + " " + path + " " + context.asString());
        return answer;
    };
    const Json::Value context("ctx");
    writeBoardFile("/var/tmp/mdm_cookies", "jar");
    struct Case {
        const char* what;
        const char* data;  // "A" and "B" stand for the entries of the two stored parts
        int code;
        const char* text;  // result ("A" for the first stored part's name and path) or error
    };
    // handleUpload takes the first entry that has a path, and that path must be one this request
    // stored. An entry without a path, such as the leading one, is passed over. When only refused
    // parts exist, the answer is 400 with the part's error. Any other data gives 501, even a path
    // inside /var/tmp or one that climbs out of it.
    const Case cases[] = {
        {"first entry with a path", R"({"files": [{"filename": "f"}, "A", "B"]})", 200, "A"},
        {"refused part only", R"({"files": [{"name": "f", "error": "file name refused: it names a folder"}]})", 400,
         "file name refused: it names a folder"},
        {"no files", "{}", 501, ""},
        // A JSON body's own "files" member names no stored upload.
        {"path outside the upload folder", R"({"files": [{"filename": "db", "path": "/var/config/db.json"}]})", 501,
         ""},
        {"a file of the gateway in the upload folder",
         R"({"files": [{"filename": "x.pem", "path": "/var/tmp/mdm_cookies"}]})", 501, ""},
        {"a folder of the upload folder", R"({"files": [{"filename": "up", "path": "/var/tmp/.."}]})", 501, ""},
        {"no data", "null", 501, ""},
    };
    RecordingHandler handler;
    std::vector<Response> answers;
    Json::Value stored;
    // handleUpload is called from inside routing, while this request's stored parts still exist.
    handler.onRoute = [&] {
        stored = handler.getRequestData()["files"];
        for (const Case& c : cases) {
            Json::Value data;
            // "null" parses to a null value, which is not an object, so that case passes null data
            // through unchanged.
            Json::Reader().parse(c.data, data);
            if (data.isObject()) {
                for (Json::Value& entry : data["files"]) {
                    // The placeholder strings are replaced with the real entries of the two stored
                    // parts.
                    if (entry == "A") entry = stored[0];
                    if (entry == "B") entry = stored[1];
                }
            }
            answers.push_back(SessionHandler::handleUpload(data, context, echo));
        }
    };
    serve(handler, {upload(multipart({{fileHeaders("f", "a.bin"), "a"}, {fileHeaders("g", "b.bin"), "b"}}))});
    ASSERT_EQ(std::size(cases), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const Case& c = cases[i];
        const Response& answer = answers[i];
        EXPECT_EQ(c.code, answer.getCode()) << c.what;
        // The Response read as its JSON envelope, so the "status" member can be checked in the 501
        // cases.
        const Json::Value& envelope = answer;
        if (c.code == 200)
            EXPECT_EQ("a.bin " + stored[0]["path"].asString() + " ctx", answer.getResult().asString()) << c.what;
        else if (c.code == 400) EXPECT_EQ(c.text, answer.getErrorText()) << c.what;
        else EXPECT_EQ("unknown", envelope["status"].asString()) << c.what;
    }
    // The case that named the gateway file must have left it untouched.
    EXPECT_EQ("jar", readBoardFile("/var/tmp/mdm_cookies"));

    // Once its request is answered, a stored part is no upload of anyone's.
    Json::Value later(Json::objectValue);
    // A copy of the first stored entry, offered again after serve() has answered the request.
    later["files"].append(stored[0]);
    EXPECT_EQ(501, SessionHandler::handleUpload(later, context, echo).getCode());
}

}  // namespace
