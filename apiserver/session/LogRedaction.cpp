/*
 * Builds copies of request and answer texts for the logs in which secret values are replaced while
 * their names stay. A name counts as secret when its lower-case form equals one of SECRET_NAMES or
 * ends in "_key". redactEnvironment walks the FastCGI variables and hands query strings and URIs
 * to redactQuery and redactUri. redactAnswer splits an answer at its blank line: the header part
 * goes through redactHeaderLines, and a JSON object or array body goes through redactJson. Every
 * function works on its inputs only and shares no state.
 */
#include "session/LogRedaction.h"

#include <exception>
#include <memory>

#include "nrv/DefaultJson.h"
#include "nrv/Text.h"
#include "session/UrlDecoder.h"

namespace NRV {
namespace API {
namespace LogRedaction {

const char* const REDACTED_MEMBER = "<password redacted>";
const char* const REDACTED_VALUE = "<redacted>";

namespace {

// RADIUS secrets, SNMP communities, SNMPv3 pass phrases and the SIM PIN
// are secrets too, and so are the LoRa keys, key material and pass phrases,
// the IPsec pre-shared and private keys and the MQTT bridge's client key.
const char* const SECRET_NAMES[] = {"password", "newpassword", "aasanswer", "token",   "secret", "community",
                                    "authpass", "privpass",    "simpin",    "appkey",  "key",    "basekey",
                                    "salt",     "passphrase",  "psk",       "localprivkey", "privatekey", "pin"};
// Any name ending so is a key ("app_key", "nwk_s_key").
const char* const SECRET_SUFFIX = "_key";
// The blank line between headers and body; its first "\r\n" also ends the last header line.
const char* const HEADER_END = "\r\n\r\n";

// A substring test on the upper-case variable name, so "HTTP_COOKIE" and "HTTP_AUTHORIZATION" both
// match; the letter case of the name matters here.
bool isHiddenHeader(const std::string& variable) {
    return variable.find("COOKIE") != std::string::npos || variable.find("AUTHORIZATION") != std::string::npos;
}

// Walks the text line by line and keeps each line's own "\r\n", so the lines joined again rebuild
// the text. For example, "Set-Cookie: sid=abc\r\n" becomes "Set-Cookie: <redacted>\r\n".
std::string redactHeaderLines(const std::string& headers) {
    std::string redacted;
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        // A last line without "\r\n" runs to the end of the text; otherwise the line break stays
        // part of the line.
        end = end == std::string::npos ? headers.size() : end + 2;
        const std::string line = headers.substr(start, end - start);
        const std::size_t colon = line.find(':');
        const std::string name = colon == std::string::npos ? "" : Text::toLowerCase(line.substr(0, colon));
        if (name == "set-cookie" || name == "cookie") {
            redacted += line.substr(0, colon + 1) + " " + REDACTED_VALUE;
            if (Text::endsWith(line, "\r\n")) redacted += "\r\n";
        } else {
            redacted += line;
        }
        start = end;
    }
    return redacted;
}

}  // namespace

// Only an exact match after lowercasing counts, so "NewPassword" is secret but "passwordHint" is
// not. The suffix rule catches names such as "nwk_s_key".
bool isSecretName(const std::string& name) {
    const std::string lower = Text::toLowerCase(name);
    for (const char* secret : SECRET_NAMES) {
        if (lower == secret) return true;
    }
    return Text::endsWith(lower, SECRET_SUFFIX);
}

// A substring test, so it matches more widely than isSecretName: any text that contains "key" or
// "pin" anywhere counts.
bool mentionsSecret(const std::string& text) {
    const std::string lower = Text::toLowerCase(text);
    for (const char* secret : SECRET_NAMES) {
        if (lower.find(secret) != std::string::npos) return true;
    }
    return false;
}

// Recurses through objects and arrays. A secret member is replaced whole, even when its value is
// an object, so nothing below it is visited. Scalars are returned unchanged.
Json::Value redactJson(const Json::Value& value) {
    if (value.isObject()) {
        Json::Value copy(Json::objectValue);
        for (const std::string& name : value.getMemberNames()) {
            copy[name] = isSecretName(name) ? Json::Value(REDACTED_MEMBER) : redactJson(value[name]);
        }
        return copy;
    }
    if (value.isArray()) {
        Json::Value copy(Json::arrayValue);
        for (const Json::Value& element : value) copy.append(redactJson(element));
        return copy;
    }
    return value;
}

// Each "&" piece is decoded and then split at its first "=". For example, "pass%77ord=x&a=1"
// becomes "password=<redacted>&a=1": a redacted piece is rebuilt from the decoded name, and every
// other piece keeps its encoded form.
std::string redactQuery(const std::string& query, const UrlDecoder& decoder) {
    std::vector<std::string> pieces = Text::split(query, '&');
    for (std::string& piece : pieces) {
        // Names are compared as the request reading sees them: decoded first.
        const std::vector<std::string> parts = Text::split(decoder.decode(piece), '=', 2);
        if (parts.size() == 2 && isSecretName(parts[0])) piece = parts[0] + "=" + REDACTED_VALUE;
    }
    return Text::join(pieces, "&");
}

std::string redactUri(const std::string& uri, const UrlDecoder& decoder) {
    // Only the text after the first "?" is treated as a query; the path is kept byte for byte.
    const std::size_t question = uri.find('?');
    if (question == std::string::npos) return uri;
    return uri.substr(0, question + 1) + redactQuery(uri.substr(question + 1), decoder);
}

// Only variables with a string value are looked at. Cookies and authorisation headers are checked
// first, so they are hidden whole and never parsed. The suffix tests catch names such as
// REQUEST_URI.
Json::Value redactEnvironment(const Json::Value& environment, const UrlDecoder& decoder) {
    if (!environment.isObject()) return environment;
    Json::Value copy = environment;
    for (const std::string& name : environment.getMemberNames()) {
        if (!environment[name].isString()) continue;
        const std::string value = environment[name].asString();
        if (isHiddenHeader(name)) {
            copy[name] = REDACTED_VALUE;
        } else if (Text::endsWith(name, "QUERY_STRING")) {
            copy[name] = redactQuery(value, decoder);
        } else if (Text::endsWith(name, "URI")) {
            copy[name] = redactUri(value, decoder);
        }
    }
    return copy;
}

std::string redactAnswer(const std::string& answer) {
    const std::size_t headerEnd = answer.find(HEADER_END);
    if (headerEnd == std::string::npos) return redactHeaderLines(answer);
    // The "+ 2" keeps the last header line's "\r\n"; the body starts after all four bytes of the
    // blank line, and the "\r\n" added below puts the blank line back.
    const std::string headers = redactHeaderLines(answer.substr(0, headerEnd + 2));
    const std::string body = answer.substr(headerEnd + 4);
    Json::Value parsed;
    std::string errors;
    const bool isJson = NRV::parseJson(body, parsed, errors);
    // A scalar JSON body falls through to the text check. toStyledString re-lays out the body, so
    // its spacing can differ from what was sent.
    if (isJson && (parsed.isObject() || parsed.isArray())) return headers + "\r\n" + redactJson(parsed).toStyledString();
    // A body that is not JSON is logged only when it names no secret.
    return headers + "\r\n" + (mentionsSecret(body) ? std::string(REDACTED_MEMBER) : body);
}

}  // namespace LogRedaction
}  // namespace API
}  // namespace NRV
