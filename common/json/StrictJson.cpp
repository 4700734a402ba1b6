#include "nrv/StrictJson.h"

#include <cstddef>

#include "StrictJsonDetail.h"
#include "nrv/DefaultJson.h"

namespace NRV {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms,
// surrogates and code points above U+10FFFF are not well formed).
std::size_t utf8SequenceLength(const unsigned char* at, const unsigned char* end) {
    const unsigned char lead = at[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - at) < length) return 0;
    if (at[1] < low || at[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at[i] < 0x80 || at[i] > 0xBF) return 0;
    }
    return length;
}

}  // namespace

namespace StrictJsonDetail {

// What jsoncpp's strict mode lets through although JSON has no place for it:
// a comment after a member value, a zero byte (taken for the end of the
// text, hiding what follows), raw control characters inside strings and text
// that is not UTF-8. Empty when the text has none of them.
std::string lexicalFault(const char* begin, const char* end) {
    const auto* at = reinterpret_cast<const unsigned char*>(begin);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    bool inString = false;
    while (at < stop) {
        const unsigned char c = *at;
        if (c == 0) return "zero bytes are not allowed";
        const std::size_t length = utf8SequenceLength(at, stop);
        if (length == 0) return "the text is not valid UTF-8";
        if (inString) {
            if (c < 0x20) return "control characters in strings must be escaped";
            if (c == '\\' && at + 1 < stop) {
                if (at[1] < 0x20) return "control characters in strings must be escaped";
                at += 2;
                continue;
            }
            if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '/') {
            return "comments are not allowed";
        }
        at += length;
    }
    return std::string();
}

}  // namespace StrictJsonDetail

bool parseStrictJson(const char* begin, const char* end, Json::Value& value, std::string& errors) {
    errors.clear();
    errors = StrictJsonDetail::lexicalFault(begin, end);
    if (!errors.empty()) {
        value = Json::Value();
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    return parseBoundedJson(builder, begin, end, value, errors);
}

bool parseStrictJson(const std::string& text, Json::Value& value, std::string& errors) {
    return parseStrictJson(text.data(), text.data() + text.size(), value, errors);
}

}  // namespace NRV
