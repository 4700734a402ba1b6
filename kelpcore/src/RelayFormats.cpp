/*
 * Reads and checks relay requests, decides where each one may be sent, and writes and checks the
 * relay reply. parseRelayRequest turns a datagram into a RelayRequest or a rejection line.
 * relayTarget joins the service base and the request path, then uses libcurl's URL parser and a
 * dot-segment scan to decide whether the call stays on the service. relayRequestToken signs each
 * try, relayReplyText writes the reply, and relayReplyUnreadable tells whether the reply's readers
 * would drop it. The functions keep no state between calls.
 */
#include "RelayFormats.h"

#include <curl/curl.h>

#include <memory>

#include "Lora/JoinServer.h"
#include "nrv/DefaultJson.h"
#include "nrv/JsonNesting.h"
#include "nrv/Text.h"

namespace {

struct UrlParts {
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    std::string port;
};

std::string part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* text = nullptr;
    // Empty text for a part the URL lacks. libcurl's copy is freed once it is in the string.
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::string();
    std::string value(text);
    curl_free(text);
    return value;
}

bool parseUrl(const std::string& text, UrlParts& parts) {
    // The handle is freed by the unique_ptr on every return path.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // False when libcurl refuses the text as a URL. The parts are then left untouched.
    if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    parts.scheme = part(url.get(), CURLUPART_SCHEME);
    parts.user = part(url.get(), CURLUPART_USER);
    parts.password = part(url.get(), CURLUPART_PASSWORD);
    parts.host = part(url.get(), CURLUPART_HOST);
    parts.port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return true;
}

// "." and "..", also with their dots percent-encoded: a server that
// decodes them first would resolve them just the same.
bool isDotSegment(const std::string& segment) {
    std::string decoded;
    for (std::size_t at = 0; at < segment.size(); ++at) {
        // Only %2e and %2E are decoded; every other character, including other percent codes, is
        // kept as written. For example, "%2e%2E" decodes to ".." and "%2e." also gives "..".
        if (segment.compare(at, 3, "%2e") == 0 || segment.compare(at, 3, "%2E") == 0) {
            decoded += '.';
            at += 2;
        } else {
            decoded += segment[at];
        }
    }
    return decoded == "." || decoded == "..";
}

// Segments of the path part only: dots in a query or fragment move nothing.
bool hasDotSegment(const std::string& path) {
    // For example, "a/../b?x=.." keeps only "a/../b", then tests "a" and "..", and returns true at
    // the second segment. Empty segments from "//" or a leading "/" are not dot segments.
    const std::string pathPart = path.substr(0, path.find_first_of("?#"));
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = pathPart.find('/', begin);
        if (isDotSegment(pathPart.substr(begin, end == std::string::npos ? std::string::npos : end - begin)))
            return true;
        if (end == std::string::npos) return false;
        begin = end + 1;
    }
}

}  // namespace

bool parseRelayRequest(const std::string& datagram, RelayRequest& request, std::string& rejection) {
    Json::Value value;
    // Checks run from loosest to strictest, and the first that fails writes the rejection line.
    if (!NRV::parseJson(datagram, value)) {
        rejection = "Failed to parse JSON " + NRV::Text::forLog(datagram);
        return false;
    }
    if (value.isNull()) {
        rejection = "Invalid JSON was nullValue " + NRV::Text::forLog(datagram);
        return false;
    }
    if (!value.isObject()) {
        rejection = "Expected JSON object " + NRV::Text::forLog(datagram);
        return false;
    }
    if (!value.isMember("path") || !value.isMember("request")) {
        rejection = "Invalid JSON expected \"path\" and \"request\" members.";
        return false;
    }
    const Json::Value& method = value["method"];
    // path must be text and request an object; method may be absent, null or text. For example,
    // {"path":"x","request":"text"} is rejected here.
    if (!value["path"].isString() || !value["request"].isObject() || !(method.isNull() || method.isString())) {
        rejection = "EXCEPTION: Failed to parse JSON [" + NRV::Text::forLog(datagram) + "]";
        return false;
    }
    // path is kept as a JSON value so relayReplyText can copy it into the reply unchanged.
    request.path = value["path"];
    request.request = value["request"];
    request.method = method.isString() ? method.asString() : "POST";
    return true;
}

std::string relayRequestToken(const std::string& identity, const std::string& timestamp, const std::string& path) {
    // The join-server token is the same digest over "/api/" and what follows.
    return joinServerToken(identity, timestamp, "/api/" + path);
}

RelayTarget relayTarget(const std::string& base, const std::string& path, std::string& url) {
    // url is set before any check, so the caller has the joined text even for a refused target.
    url = base + path;
    UrlParts service;
    if (!parseUrl(base, service) || service.scheme != "https" || service.host.empty()) return RelayTarget::NO_SERVICE;
    if (hasDotSegment(path)) return RelayTarget::DOT_SEGMENT;
    UrlParts target;
    if (!parseUrl(url, target)) return RelayTarget::OFF_SERVICE;
    const bool same = target.scheme == service.scheme && target.user == service.user &&
                      target.password == service.password && target.host == service.host &&
                      target.port == service.port;
    return same ? RelayTarget::SERVICE : RelayTarget::OFF_SERVICE;
}

std::string relayReplyText(const Json::Value& result, const std::string& method, const std::string& timestamp,
                           const Json::Value& path) {
    Json::Value reply(Json::objectValue);
    reply["result"] = result;
    reply["method"] = method;
    reply["timestamp"] = timestamp;
    reply["path"] = path;
    // The default builder indents its output, and that indented text is what relayReplyUnreadable
    // measures.
    return Json::writeString(Json::StreamWriterBuilder(), reply);
}

std::string relayReplyUnreadable(const std::string& text) {
    // Length is checked before nesting, and only the first reason found is returned.
    if (text.size() > NRV::JSON_MESSAGE_MAX_BYTES)
        return "too long: " + std::to_string(text.size()) + " bytes once written, more than the " +
               std::to_string(NRV::JSON_MESSAGE_MAX_BYTES) + " its readers take";
    if (!NRV::jsonNestingWithinLimit(text)) return "too deep: once relayed, its " + NRV::jsonNestingError();
    return std::string();
}
