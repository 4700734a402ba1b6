// Multipart uploads: every part of a multipart/form-data body becomes a
// file of the request's own upload folder, removed again once the request is
// answered, and the request data lists them as "files". Bodies of any size
// keep every part whole: the parts are streamed from the body's pieces to
// their files.
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "session/MultipartBody.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

namespace {

const char* const KEY_FILENAME = "filename";
const char* const KEY_NAME = "name";
const char* const KEY_TYPE = "type";
const char* const KEY_ENCODING = "encoding";
const char* const KEY_SIZE = "size";
const char* const KEY_PATH = "path";
const char* const KEY_ERROR = "error";
// Longest file name the file system takes.
const std::size_t MAX_FILE_NAME = 255;
// Header lines are short; a longer one is only looked at this far.
const std::size_t MAX_HEADER_LINE = 8192;
// A form has a handful of parts. Every stored part costs a file and its
// description, many times the few bytes a part takes in the body, so a body
// cut into tiny parts is refused rather than stored.
const int MAX_PARTS = 100;
// The longest boundary a client may choose (RFC 2046). Finding a longer one
// costs up to its length per byte of the body.
const std::size_t MAX_BOUNDARY = 70;

// What the header lines of one part say.
struct PartHeaders {
    bool hasFileName = false;
    std::string fileName;  // as the client gave it, quotes removed
    std::string fieldName;
    std::string type;
    std::string encoding;
    bool hasType = false;
    bool hasEncoding = false;
};

// The text after `marker` in `line`, or after `marker` less its trailing
// space when the client left that out.
std::string valueAfter(const std::string& line, const std::string& marker) {
    std::size_t at = line.find(marker);
    if (at != std::string::npos) return line.substr(at + marker.size());
    const std::string bare = marker.substr(0, marker.size() - 1);
    at = line.find(bare);
    return Text::trim(line.substr(at + bare.size()));
}

void readHeaderLine(const std::string& line, PartHeaders& headers) {
    if (line.find("Content-Disposition:") != std::string::npos) {
        const std::size_t file = line.find("filename=");
        if (file != std::string::npos) {
            headers.hasFileName = true;
            headers.fileName.clear();
            for (char c : line.substr(file + 9)) {
                if (c != '"') headers.fileName += c;
            }
        }
        const std::string nameMarker = " name=\"";
        const std::size_t name = line.find(nameMarker);
        if (name != std::string::npos) {
            const std::size_t start = name + nameMarker.size();
            const std::size_t quote = line.find('"', start);
            if (quote != std::string::npos && quote > start) headers.fieldName = line.substr(start, quote - start);
        }
    } else if (line.find("Content-Type:") != std::string::npos) {
        headers.hasType = true;
        headers.type = valueAfter(line, "Content-Type: ");
    } else if (line.find("Content-Transfer-Encoding:") != std::string::npos) {
        headers.hasEncoding = true;
        headers.encoding = valueAfter(line, "Content-Transfer-Encoding: ");
    }
}

// The client's file name cut to its last path element ("/" or "\"
// separated). Empty, with `refusal` set, when it cannot name a file of the
// upload folder.
std::string storableName(const std::string& given, std::string& refusal) {
    std::string name = given;
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::size_t backslash = name.find_last_of('\\');
    if (backslash != std::string::npos) name = name.substr(backslash + 1);
    refusal.clear();
    if (name == "." || name == "..") refusal = "file name refused: it names a folder";
    else if (name.size() > MAX_FILE_NAME) refusal = "file name refused: longer than 255 bytes";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) refusal = "file name refused: it holds a control character";
    }
    return refusal.empty() ? name : std::string();
}

// One part's bytes into a new file; false (nothing left behind) on failure.
bool storeContent(const MultipartBody& body, uint64_t from, uint64_t to, const std::string& boardPath) {
    const std::string path = Paths::map(boardPath);
    // The name is new in a folder of the request's own: never an existing file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = body.write(fd, from, to);
    const bool closed = ::close(fd) == 0;
    if (written && closed) return true;
    ::unlink(path.c_str());
    return false;
}

// Everything one parse keeps between parts.
struct UploadRun {
    RequestUploads& uploads;
    Json::Value& files;
    std::set<std::string> usedNames;
    std::size_t pieceCount;
};

// A name for a part that names no file: "tmp_" and the time, made unique
// within the request.
std::string generatedName(UploadRun& run) {
    const std::string base = "tmp_" + Text::time(System::timeMicros(), Text::TIME_FORMAT_FILE);
    std::string name = base;
    for (int n = 2; run.usedNames.count(name) != 0; ++n) name = base + "_" + std::to_string(n);
    return name;
}

void storePart(UploadRun& run, const MultipartBody& body, uint64_t headerStart, uint64_t contentEnd) {
    // Header lines up to the first empty one; the content follows it.
    PartHeaders headers;
    uint64_t contentStart = contentEnd;
    for (uint64_t lineStart = headerStart; lineStart < contentEnd;) {
        const uint64_t lineEnd = body.find("\n", lineStart);
        if (lineEnd == MultipartBody::NOT_FOUND || lineEnd >= contentEnd) break;
        std::string line = body.copy(lineStart, std::min<uint64_t>(lineEnd, lineStart + MAX_HEADER_LINE));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lineStart = lineEnd + 1;
        if (line.empty()) {
            contentStart = lineStart;
            break;
        }
        readHeaderLine(line, headers);
    }

    Json::Value description(Json::objectValue);
    if (!headers.fieldName.empty()) description[KEY_NAME] = headers.fieldName;
    if (headers.hasType) description[KEY_TYPE] = headers.type;
    if (headers.hasEncoding) description[KEY_ENCODING] = headers.encoding;

    std::string refusal;
    std::string name = headers.hasFileName ? storableName(headers.fileName, refusal) : std::string();
    if (refusal.empty() && !name.empty() && run.usedNames.count(name) != 0)
        refusal = "file name refused: an earlier part of the upload has the same name";
    if (!refusal.empty()) {
        NRV_LOG_WARNING("[SESSION] Upload part [%s] not stored: %s", Text::forLog(headers.fieldName).c_str(),
                        refusal.c_str());
        description[KEY_ERROR] = refusal;
        run.files.append(description);
        return;
    }
    if (name.empty()) name = generatedName(run);
    run.usedNames.insert(name);
    description[KEY_FILENAME] = name;

    const std::string path = run.uploads.placeFor(name);
    NRV_LOG_INFO("[SESSION] num StdIn chunks :%d", static_cast<int>(run.pieceCount));
    if (path.empty() || !storeContent(body, contentStart, contentEnd, path)) {
        NRV_LOG_WARNING("[SESSION] Failed to upload %s", path.c_str());
        return;
    }
    description[KEY_SIZE] = static_cast<Json::UInt64>(contentEnd - contentStart);
    description[KEY_PATH] = path;
    if (Logger::isPrintable(Logger::INFO_LEVEL)) {
        // The part's own headers are the caller's text.
        Json::Value shown = description;
        for (const char* key : {KEY_NAME, KEY_TYPE, KEY_ENCODING})
            if (shown.isMember(key)) shown[key] = Text::forLog(shown[key].asString());
        NRV_LOG_INFO("[SESSION] Uploading File:\n%s\n", shown.toStyledString().c_str());
    }
    run.files.append(description);
    run.uploads.recordStored(path);
    NRV_LOG_INFO("[SESSION] Successfully uploaded %s", path.c_str());
}

// The boundary parameter of the content type, without quotes; empty when
// there is none.
std::string boundaryOf(const std::string& contentType) {
    const std::size_t at = contentType.find("boundary=");
    if (at == std::string::npos) return std::string();
    std::string boundary = contentType.substr(at + 9);
    const std::size_t semicolon = boundary.find(';');
    if (semicolon != std::string::npos) boundary.erase(semicolon);
    boundary = Text::trim(boundary);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

}  // namespace

bool SessionHandler::parseMultipart() {
    NRV_LOG_DEBUG("[SESSION] Parsing Multipart/Form-Data");
    const Json::Value& environment = m_environment;
    const Json::Value& typeValue = environment["CONTENT_TYPE"];
    if (!typeValue.isString()) return false;
    const std::string contentType = typeValue.asString();
    if (contentType.find("multipart/form-data") == std::string::npos) {
        NRV_LOG_WARNING("[SESSION] Failed to parse data.  CONTENT-TYPE is not Multipart/Form-Data");
        return false;
    }
    m_uploadedFiles = Json::Value(Json::arrayValue);
    const std::string boundary = boundaryOf(contentType);
    NRV_LOG_TRACE("[SESSION] Boundary \n[%s]", Text::forLog(boundary).c_str());
    if (m_stdIn.empty()) return false;
    if (boundary.empty()) return true;
    if (boundary.size() > MAX_BOUNDARY) {
        NRV_LOG_WARNING("[SESSION] Upload refused: the boundary is longer than %d bytes", static_cast<int>(MAX_BOUNDARY));
        return false;
    }

    const std::string delimiter = "--" + boundary;
    // Every delimiter after the first begins on a line of its own.
    const std::string nextDelimiter = "\n" + delimiter;
    MultipartBody body(m_stdIn);
    uint64_t position = body.find(delimiter, 0);
    if (position == MultipartBody::NOT_FOUND) return true;

    UploadRun run{m_uploads, m_uploadedFiles, {}, m_stdIn.size()};
    bool parsed = true;
    for (int block = 0;; ++block) {
        if (block == MAX_PARTS) {
            NRV_LOG_WARNING("[SESSION] Upload refused: more than %d parts", MAX_PARTS);
            // Nothing of a refused upload stays behind.
            m_uploads.removeAll();
            m_uploadedFiles = Json::Value(Json::arrayValue);
            parsed = false;
            break;
        }
        NRV_LOG_TRACE("[SESSION] Starting Boundary found at %lld", static_cast<long long>(position));
        // A body that opens with the closing delimiter has no parts.
        if (body.startsWith("--", position + delimiter.size())) break;
        const uint64_t lineEnd = body.find("\n", position + delimiter.size());
        const uint64_t next = lineEnd == MultipartBody::NOT_FOUND ? lineEnd : body.find(nextDelimiter, lineEnd);
        if (next == MultipartBody::NOT_FOUND) {
            NRV_LOG_WARNING("[SESSION] Missing Ending Boundary at block %d", block);
            parsed = false;
            break;
        }
        const uint64_t ending = next + 1;
        const bool isFinal = body.startsWith("--", ending + delimiter.size());
        if (isFinal) NRV_LOG_DEBUG("[SESSION] Final Boundary found at %lld", static_cast<long long>(ending));
        else NRV_LOG_TRACE("[SESSION] Ending Boundary found at %lld", static_cast<long long>(ending));

        NRV_LOG_DEBUG("[SESSION] Parsing block %d", block);
        // The line break before the delimiter belongs to it, not to the part.
        const uint64_t contentEnd = next > lineEnd + 1 && body.at(next - 1) == '\r' ? next - 1 : next;
        storePart(run, body, lineEnd + 1, contentEnd);
        body.releaseBefore(ending);
        if (isFinal) break;
        position = ending;
    }
    // A large body has been given back piece by piece; drop what is left.
    if (m_stdIn.size() > 1) clearStdIn();
    return parsed;
}

Response SessionHandler::handleUpload(const Json::Value& requestData, const Json::Value& context,
                                      const UploadCallback& callback) {
    const Json::Value* files = requestData.isObject() ? requestData.find("files", "files" + 5) : nullptr;
    std::string refusal;
    if (files != nullptr && files->isArray()) {
        for (const Json::Value& file : *files) {
            if (!file.isObject()) continue;
            const Json::Value& name = file[KEY_FILENAME];
            const Json::Value& path = file[KEY_PATH];
            if (name.isString() && path.isString()) {
                // A controller may read, move or delete what it is handed:
                // only a part that this request stored is handed over.
                if (isStoredUpload(path.asString())) return callback(name.asString(), path.asString(), context);
                NRV_LOG_WARNING("[SESSION] Ignoring an upload entry that names no file of this request");
                continue;
            }
            if (refusal.empty() && file[KEY_ERROR].isString()) refusal = file[KEY_ERROR].asString();
        }
    }
    if (!refusal.empty()) {
        Response refused;
        refused.setError(refusal, 400);
        return refused;
    }
    return Response(Json::Value());
}

}  // namespace API
}  // namespace NRV
