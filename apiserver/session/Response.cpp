/*
 * Keeps the API answer as a JSON envelope together with the integer HTTP code and a failed flag,
 * and every setter updates all three together. The result lives either as the envelope's "result"
 * member or, after setResultText or setStyledResult, as ready-laid-out answer text held in a
 * shared string. getResult parses that text once and caches the value in m_readResult. Calls that
 * set a result value or take over an envelope drop the text form, and taking a text form removes
 * the "result" member, so only one form is present at a time. statusText maps the code to the
 * status line.
 */
#include "session/Response.h"

#include <cstdint>
#include <utility>

#include "nrv/DefaultJson.h"
#include "session/StyledJson.h"

namespace NRV {
namespace API {

const char* const Response::KEY_STATUS = "status";
const char* const Response::KEY_CODE = "code";
const char* const Response::KEY_ERROR = "error";
const char* const Response::KEY_RESULT = "result";
const char* const Response::KEY_TYPE = "type";
const char* const Response::KEY_FILE = "file";
const char* const Response::KEY_FILES = "files";
const char* const Response::KEY_REFERRER = "referrer";

const char* const Response::STATUS_SUCCESS = "success";
const char* const Response::STATUS_FAIL = "fail";
const char* const Response::STATUS_UNKNOWN = "unknown";

namespace {

// Only 200 counts as success; every other code, other 2xx codes included, sets the failed flag.
const int32_t CODE_OK = 200;
const int32_t CODE_UNKNOWN = 501;

// Integer numbers only; a text such as "200" is not a code.
bool readIntegerCode(const Json::Value& member, int32_t& code) {
    if (member.isInt()) {
        code = member.asInt();
        return true;
    }
    // Reached only for values above the int range, since isInt is tested first.
    if (member.isUInt()) {
        code = static_cast<int32_t>(member.asUInt());
        return true;
    }
    return false;
}

// Envelope operations need an object; anything else starts empty so that
// member access cannot throw.
Json::Value asEnvelope(const Json::Value& value) {
    return value.isObject() ? value : Json::Value(Json::objectValue);
}

}  // namespace

Response::Response() : Json::Value(Json::nullValue), m_code(CODE_UNKNOWN), m_failed(true) { reset(); }

Response::Response(const Json::Value& value)
    : Json::Value(asEnvelope(value)), m_code(CODE_UNKNOWN), m_failed(false) {
    Json::Value& envelope = *this;
    // Defaults fill only missing members; a present "status" of the wrong type is kept as it is.
    if (!envelope.isMember(KEY_STATUS)) envelope[KEY_STATUS] = STATUS_UNKNOWN;
    if (!envelope.isMember(KEY_CODE)) envelope[KEY_CODE] = CODE_UNKNOWN;
    // code stays 501 unless readIntegerCode succeeds: {"status":"success","code":"200"} ends with
    // code 501 and failed, while "status" still reads "success".
    int32_t code = CODE_UNKNOWN;
    // A code that is no integer number would contradict the status line.
    if (!readIntegerCode(envelope[KEY_CODE], code)) envelope[KEY_CODE] = CODE_UNKNOWN;
    m_code = code;
    m_failed = m_code != CODE_OK;
}

Response::~Response() = default;

Response& Response::operator=(const Json::Value& value) {
    // Self-assignment returns before dropStyledResult, which would otherwise lose a result held as
    // text.
    if (&value == static_cast<const Json::Value*>(this)) return *this;
    int32_t code = CODE_UNKNOWN;
    // Unlike the constructor, nothing is filled in: a non-object or a non-integer "code" discards
    // the whole value and resets, and "status" is copied as given.
    if (value.isObject() && readIntegerCode(value[KEY_CODE], code)) {
        Json::Value::operator=(value);
        // The taken envelope carries its own "result", so an earlier text result must not shadow
        // it in getResult or hasResult.
        dropStyledResult();
        m_code = code;
        m_failed = m_code != CODE_OK;
    } else {
        reset();
    }
    return *this;
}

void Response::reset() {
    // Leaves {"status":"unknown","code":501,"error":"unknown"} with no result in either form.
    Json::Value::operator=(Json::Value(Json::objectValue));
    dropStyledResult();
    m_code = CODE_UNKNOWN;
    m_failed = true;
    Json::Value& envelope = *this;
    envelope[KEY_STATUS] = STATUS_UNKNOWN;
    envelope[KEY_CODE] = CODE_UNKNOWN;
    envelope[KEY_ERROR] = STATUS_UNKNOWN;
}

void Response::setSuccess() {
    // A non-object is first replaced by an empty object so that keyed access cannot throw; every
    // setter opens with the same guard.
    if (!isObject()) Json::Value::operator=(Json::Value(Json::objectValue));
    Json::Value& envelope = *this;
    envelope[KEY_STATUS] = STATUS_SUCCESS;
    envelope[KEY_CODE] = CODE_OK;
    // A result already set is kept; only the error goes.
    envelope.removeMember(KEY_ERROR);
    m_code = CODE_OK;
    m_failed = false;
}

void Response::setError(const std::string& text, uint32_t code) {
    if (!isObject()) Json::Value::operator=(Json::Value(Json::objectValue));
    Json::Value& envelope = *this;
    envelope[KEY_STATUS] = STATUS_FAIL;
    envelope[KEY_ERROR] = text;
    // A signed number, like the codes of reset and success, so that the
    // JSON library's type-strict comparison sees one kind of code.
    envelope[KEY_CODE] = code <= static_cast<uint32_t>(INT32_MAX) ? Json::Value(static_cast<Json::Int>(code))
                                                                 : Json::Value(code);
    // A failure carries no result in either form.
    envelope.removeMember(KEY_RESULT);
    dropStyledResult();
    // m_failed is set whatever the code, so setError(text, 200) still counts as failed even though
    // getCode is 200 and the status line reads "200 OK".
    m_code = static_cast<int32_t>(code);
    m_failed = true;
}

void Response::setResult(const Json::Value& result) {
    if (!isObject()) Json::Value::operator=(Json::Value(Json::objectValue));
    (*this)[KEY_RESULT] = result;
    dropStyledResult();
}

void Response::setResult(Json::Value&& result) {
    if (!isObject()) Json::Value::operator=(Json::Value(Json::objectValue));
    (*this)[KEY_RESULT] = std::move(result);
    dropStyledResult();
}

void Response::setResult(const std::string& key, const Json::Value& value) {
    if (!isObject()) Json::Value::operator=(Json::Value(Json::objectValue));
    // A text result is parsed into a value first, so the new key joins its existing members.
    if (m_styledResult) {
        // Extended as a value from here on.
        Json::Value current = getResult();
        dropStyledResult();
        (*this)[KEY_RESULT] = std::move(current);
    }
    Json::Value& result = (*this)[KEY_RESULT];
    // A result that is not an object is replaced whole: setResult("a", 1) over [1,2] gives
    // {"a":1}.
    if (!result.isObject()) result = Json::Value(Json::objectValue);
    result[key] = value;
}

bool Response::setResultText(const std::string& text) {
    auto styled = std::make_shared<std::string>();
    // The indentation makes a list about half again as long: one allocation.
    styled->reserve(text.size() * 2);
    // Nothing in the response is touched before this check, so a text that fails leaves it as it
    // was.
    if (!appendStyledPlainJson(text.data(), text.data() + text.size(), STYLED_RESULT_DEPTH, *styled)) return false;
    takeStyledResult(std::move(styled));
    return true;
}

void Response::setStyledResult(std::string&& styled) {
    takeStyledResult(std::make_shared<std::string>(std::move(styled)));
}

void Response::takeStyledResult(std::shared_ptr<std::string>&& styled) {
    if (!isObject()) Json::Value::operator=(Json::Value(Json::objectValue));
    // The value form goes, so hasResult and getResult see only the text; the cached parse belonged
    // to the old text.
    removeMember(KEY_RESULT);
    m_readResult.reset();
    m_styledResult = std::move(styled);
}

void Response::dropStyledResult() {
    m_styledResult.reset();
    m_readResult.reset();
}

const Json::Value& Response::getResult() const {
    if (m_styledResult) {
        if (!m_readResult) {
            // The answer text is JSON of the same value, read once on demand.
            Json::CharReaderBuilder builder;
            builder["collectComments"] = false;
            auto value = std::make_shared<Json::Value>();
            std::string errors;
            // The return value and errors are not looked at; whatever value holds afterwards is
            // cached and returned on every later call.
            NRV::parseBoundedJson(builder, m_styledResult->data(), m_styledResult->data() + m_styledResult->size(),
                                  *value, errors);
            m_readResult = std::move(value);
        }
        return *m_readResult;
    }
    if (!isObject()) return Json::Value::nullSingleton();
    // find gives null for a missing member, and the shared null value is returned in its place.
    const Json::Value* result = find(KEY_RESULT, KEY_RESULT + std::char_traits<char>::length(KEY_RESULT));
    return result != nullptr ? *result : Json::Value::nullSingleton();
}

bool Response::hasResult() const { return m_styledResult || (isObject() && isMember(KEY_RESULT)); }

std::string Response::getErrorText() const {
    if (isObject()) {
        const Json::Value& error = (*this)[KEY_ERROR];
        if (error.isString()) return error.asString();
    }
    return m_code == CODE_OK ? "No error" : "Unknown";
}

std::string Response::getStatusText() const { return statusText(m_code); }

// Codes outside the list, negative ones included, fall to 500, so setError with 422 is sent as
// "500 Internal Server Error" while the envelope's "code" still says 422.
std::string Response::statusText(int32_t code) {
    switch (code) {
        case 200: return "200 OK";
        case 400: return "400 Bad Request";
        case 401: return "401 Unauthorized";
        case 403: return "403 Forbidden";
        case 404: return "404 Not Found";
        case 405: return "405 Method Not Allowed";
        case 406: return "406 Not Acceptable";
        case 408: return "408 Request Timeout";
        case 409: return "409 Conflict";
        case 412: return "412 Precondition Failed";
        case 501: return "501 Not Implemented";
        default: return "500 Internal Server Error";
    }
}

}  // namespace API
}  // namespace NRV
