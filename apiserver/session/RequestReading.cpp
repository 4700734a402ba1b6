// Reading one request: the environment, the query, the body and the path.
#include <cstdint>
#include <memory>

#include "nrv/Logger.h"
#include "nrv/Text.h"
#include "session/LogRedaction.h"
#include "session/RequestChannel.h"
#include "session/SessionHandler.h"
#include "nrv/StrictJson.h"
#include "session/TemporaryFiles.h"
#include "session/UrlDecoder.h"

namespace NRV {
namespace API {

namespace {

const char* const BROWSER_MARKS[] = {"mozilla", "chrome", "msie", "opera", "safari"};

// The environment's text member, or empty.
std::string environmentText(const Json::Value& environment, const char* name) {
    const Json::Value& value = environment[name];
    return value.isString() ? value.asString() : std::string();
}

// CONTENT_LENGTH as a number; a run of digits too long for any number counts
// as too large rather than as no body.
bool readContentLength(const std::string& text, uint64_t& length) {
    length = 0;
    if (text.empty()) return false;
    if (Text::parse(length, text)) return true;
    if (text.find_first_not_of("0123456789") != std::string::npos) return false;
    length = UINT64_MAX;
    return true;
}

}  // namespace

void SessionHandler::readRequest() {
    clearStdIn();
    m_outputText.clear();
    m_errorText.clear();
    // Prepared texts belong to one request; a cookie of the previous caller
    // must never reach the next one.
    m_statusLineText.clear();
    m_cookieHeaderText.clear();
    m_jsonAnswerText.clear();
    m_environment = Json::Value(Json::objectValue);
    m_request = Json::Value(Json::objectValue);

    if (m_channel != nullptr) {
        for (const std::string& entry : m_channel->environment()) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos) continue;
            m_environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }

    if (m_environment.isMember("FCGI_ROLE")) {
        const std::string role = environmentText(m_environment, "FCGI_ROLE");
        m_fcgiRole = role == "AUTHORIZER" ? ROLE_AUTHORIZER : role == "FILTER" ? ROLE_FILTER : ROLE_RESPONDER;
    }

    parseQuery();
    m_requestUri = m_environment.isMember("REQUEST_URI")
                       ? m_urlDecoder->decode(environmentText(m_environment, "REQUEST_URI"))
                       : std::string();
    readMethod();

    m_isBrowser = false;
    if (m_environment.isMember("HTTP_USER_AGENT")) {
        const std::string agent = Text::toLowerCase(environmentText(m_environment, "HTTP_USER_AGENT"));
        for (const char* mark : BROWSER_MARKS) {
            if (agent.find(mark) != std::string::npos) m_isBrowser = true;
        }
    }

    m_response.reset();
    readBodyLength();
}

void SessionHandler::parseQuery() {
    m_queryString = environmentText(m_environment, "QUERY_STRING");
    for (const std::string& piece : Text::split(m_queryString, '&')) {
        if (piece.empty()) continue;
        const std::vector<std::string> parts = Text::split(m_urlDecoder->decode(piece), '=', 2);
        // A bare word is a flag: its name is its value.
        m_request[parts[0]] = parts.size() == 1 ? parts[0] : parts[1];
    }
}

void SessionHandler::readMethod() {
    std::string method = "GET";
    if (m_request.isMember("method")) method = m_request["method"].asString();
    else if (m_environment.isMember("REQUEST_METHOD")) method = environmentText(m_environment, "REQUEST_METHOD");
    if (method == "PUT") m_methodCode = METHOD_PUT;
    else if (method == "POST") m_methodCode = METHOD_POST;
    else if (method == "DELETE") m_methodCode = METHOD_DELETE;
    else m_methodCode = METHOD_GET;
}

void SessionHandler::readBodyLength() {
    m_stdInRead = false;
    m_stdInTooLarge = false;
    if (!readContentLength(environmentText(m_environment, "CONTENT_LENGTH"), m_stdInLength)) m_stdInLength = 0;
    if (m_stdInLength > MAX_STDIN_SIZE) {
        // Refused before anything is buffered: the answer is a 400.
        NRV_LOG_ERROR("[SESSION] StdIn Length [%s] greater than allowed maximum %llu.  Refusing the request.",
                      environmentText(m_environment, "CONTENT_LENGTH").c_str(),
                      static_cast<unsigned long long>(MAX_STDIN_SIZE));
        m_errorText += "error: Stdin greater than allowed maximum stdin size.  Request refused.\n";
        m_stdInTooLarge = true;
    }
}

void SessionHandler::readStdin() {
    // The channel holds one body per request: a second read would find it
    // gone and drop what the first one kept.
    if (m_stdInRead) return;
    m_stdInRead = true;
    clearStdIn();
    const uint64_t expected = m_stdInLength;
    if (expected == 0 || m_stdInTooLarge) return;
    if (m_channel == nullptr) return;

    // Pieces of STDIN_CHUNK_SIZE; the short piece that ends the body is kept
    // even when empty, then joined to the one before it, so only the last
    // piece differs in size.
    // A small body needs no chunk-sized buffer.
    const std::size_t bufferSize = expected < STDIN_CHUNK_SIZE ? static_cast<std::size_t>(expected) : STDIN_CHUNK_SIZE;
    std::unique_ptr<char[]> buffer(new char[bufferSize + 1]);
    uint64_t total = 0;
    std::size_t count = 0;
    do {
        const uint64_t remaining = expected - total;
        const std::size_t wanted = remaining < STDIN_CHUNK_SIZE ? static_cast<std::size_t>(remaining) : STDIN_CHUNK_SIZE;
        count = wanted == 0 ? 0 : m_channel->read(buffer.get(), wanted);
        m_stdIn.emplace_back(buffer.get(), count);
        total += count;
    } while (count == STDIN_CHUNK_SIZE);
    if (m_stdIn.size() >= 2) {
        std::string last;
        last.swap(m_stdIn.back());
        m_stdIn.pop_back();
        m_stdIn.back() += last;
    }
    NRV_LOG_INFO("[SESSION] count %d total %d v_mStdIn.size %d", static_cast<int>(count), static_cast<int>(total),
                 static_cast<int>(m_stdIn.size()));

    if (total < expected || m_channel->hasReadError()) {
        NRV_LOG_ERROR("[SESSION] Missing data on StdIn. Expected %d Received %d", static_cast<int>(expected),
                      static_cast<int>(total));
        m_errorText += "error: Not enough bytes received on standard input.\n";
        clearStdIn();
    }
    logStdInTrace();
}

bool SessionHandler::readBody() {
    removeTemporaryFiles();
    readStdin();
    m_uploadedFiles = Json::Value();
    m_requestData = Json::Value();
    if (m_stdIn.empty() || m_stdIn.front().empty() || !m_environment.isMember("CONTENT_TYPE")) return true;

    const std::string contentType = environmentText(m_environment, "CONTENT_TYPE");
    if (contentType.find("json") != std::string::npos) {
        Json::Value data;
        std::string errors;
        // The text goes once parsed: the controller is handed the document
        // alone.
        if (!parseStrictJsonConsuming(takeBodyText(), data, errors)) {
            Response failure;
            failure.setError("json parser: " + errors, 400);
            m_outputText = "Status: 400 Bad Request\r\nContent-type: application/json\r\n\r\n" + failure.toStyledString();
            return false;
        }
        m_requestData.swap(data);
        NRV_LOG_DEBUG("[SESSION] Json Form Data\n%s", LogRedaction::redactJson(m_requestData).toStyledString().c_str());
        return true;
    }
    if (contentType.find("multipart/form-data") != std::string::npos) {
        if (parseMultipart()) {
            m_requestData["files"] = m_uploadedFiles;
            NRV_LOG_DEBUG("[SESSION] Parsed MultiPart/Form-Data");
        } else {
            NRV_LOG_DEBUG("[SESSION] Failed to Parse MultiPart/Form-Data");
        }
    }
    return true;
}

std::string SessionHandler::takeBodyText() {
    std::string text;
    if (m_stdIn.size() == 1) {
        text.swap(m_stdIn.front());
    } else {
        std::size_t size = 0;
        for (const std::string& piece : m_stdIn) size += piece.size();
        text.reserve(size);
        for (std::string& piece : m_stdIn) {
            text += piece;
            std::string().swap(piece);
        }
    }
    clearStdIn();
    return text;
}

void SessionHandler::removeTemporaryFiles() {
    for (const std::string& path : m_temporaryFiles) {
        NRV_LOG_TRACE("[SESSION] Removing temp file [%s]", path.c_str());
        if (removeInsideFolder(path, getUploadDirectory())) {
            NRV_LOG_TRACE("[SESSION] Success!");
        } else {
            NRV_LOG_WARNING("[SESSION] Temp file [%s] not removed: outside [%s] or not removable", path.c_str(),
                            getUploadDirectory().c_str());
        }
    }
    m_temporaryFiles.clear();
}

bool SessionHandler::parsePath() {
    m_request["version"] = 1;
    const std::size_t api = m_requestUri.find("api");
    if (api == std::string::npos) {
        NRV_LOG_WARNING("[SESSION] Expected 'api' to exist in path");
        m_path = m_requestUri;
        return false;
    }
    m_path = m_requestUri.substr(api + 3);
    if (m_path.find('v') == 1 && m_path.size() >= 4) {
        const std::size_t slash = m_path.find('/', 2);
        const std::string number = m_path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        uint32_t version = 0;
        if (Text::parse(version, number) && version <= static_cast<uint32_t>(INT32_MAX)) {
            m_path = slash == std::string::npos ? std::string() : m_path.substr(slash);
            // Stored as a signed number, like the default 1, so that the two
            // compare equal under the JSON library's type-strict equality.
            m_request["version"] = static_cast<Json::Int>(version);
            NRV_LOG_DEBUG("[SESSION] API Call Requesting Version [%d]", static_cast<int>(version));
        }
    }
    return true;
}

}  // namespace API
}  // namespace NRV
