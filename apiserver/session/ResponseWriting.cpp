// Turning the response into the FastCGI output: status line, headers, an
// empty line and the envelope.
#include <algorithm>

#include "core/Downloads.h"
#include "session/SessionHandler.h"
#include "session/StyledJson.h"

namespace NRV {
namespace API {

namespace {

const char* const LINE_END = "\r\n";
const char* const CACHE_CONTROL = "Cache-Control: no-cache\r\n";
// Each content-type header ends with the blank line that closes the header block, so it must come
// last and the envelope follows directly.
const char* const CONTENT_TYPE_JSON = "Content-type: application/json\r\n\r\n";
const char* const CONTENT_TYPE_TEXT = "Content-type: text/plain\r\n\r\n";
const char* const REDIRECT_STATUS = "Status: 307 Temporary Redirect";
const char* const LOCATION = "Location: ";

// A non-object envelope or a non-text member gives an empty text, which matches neither "file" nor
// "upload".
std::string memberText(const Json::Value& envelope, const char* key) {
    if (!envelope.isObject()) return std::string();
    const Json::Value& value = envelope[key];
    return value.isString() ? value.asString() : std::string();
}

}  // namespace

// Uses m_statusLineText as it was built before, so composeStatusAndAnswer must run first when the
// code has changed; no cookie header is added here.
void SessionHandler::composeJsonAnswer() {
    m_jsonAnswerText = m_statusLineText + CACHE_CONTROL + CONTENT_TYPE_JSON;
    appendStyledJson(m_response, m_jsonAnswerText);
}

void SessionHandler::composeStatusAndAnswer() {
    m_statusLineText = "Status: " + m_response.getStatusText() + LINE_END;
    composeJsonAnswer();
}

void SessionHandler::writeResponse() {
    const std::string type = memberText(m_response, Response::KEY_TYPE);
    // A download is answered with a 307 redirect to the file and no body; the envelope itself is
    // not written.
    if (type == "file") {
        std::string location = downloadLocation(memberText(m_response, Response::KEY_FILE));
        // A line break in the name would end the header early.
        location.erase(
            std::remove_if(location.begin(), location.end(), [](char c) { return c == '\r' || c == '\n'; }),
            location.end());
        m_outputText = std::string(REDIRECT_STATUS) + LINE_END + LOCATION + location + LINE_END + CACHE_CONTROL +
                       m_cookieHeaderText + LINE_END;
        const Json::Value& envelope = m_response;
        // Paths listed in "files" are queued in m_temporaryFiles; entries that are not text are
        // skipped.
        const Json::Value& files = envelope[Response::KEY_FILES];
        if (files.isArray()) {
            for (const Json::Value& path : files) {
                if (path.isString()) m_temporaryFiles.push_back(path.asString());
            }
        }
        return;
    }
    // An upload answer keeps the JSON body but is labelled plain text.
    const char* contentType = type == "upload" ? CONTENT_TYPE_TEXT : CONTENT_TYPE_JSON;
    m_outputText = "Status: " + m_response.getStatusText() + LINE_END + m_cookieHeaderText + CACHE_CONTROL +
                   contentType;
    appendStyledJson(m_response, m_outputText);
}

}  // namespace API
}  // namespace NRV
