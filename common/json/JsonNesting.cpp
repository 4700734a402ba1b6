#include "nrv/JsonNesting.h"

namespace NRV {

namespace {

// Past a comment that starts at `at` (a slash outside strings): line comments
// end at either line end (as the reader ends them), block comments after
// "*/". Anything else after the slash is an error the reader stops at.
const char* skipComment(const char* at, const char* end) {
    if (at + 1 >= end) return end;
    if (at[1] == '/') {
        at += 2;
        while (at < end && *at != '\n' && *at != '\r') ++at;
        return at;
    }
    if (at[1] == '*') {
        at += 2;
        while (at + 1 < end && !(at[0] == '*' && at[1] == '/')) ++at;
        return at + 1 < end ? at + 2 : end;
    }
    return end;
}

// Descends no further than one level past the limit.
bool valueWithin(const Json::Value& value, unsigned depth) {
    if (!value.isArray() && !value.isObject()) return true;
    if (depth >= JSON_NESTING_LIMIT) return false;
    for (const Json::Value& member : value) {
        if (!valueWithin(member, depth + 1)) return false;
    }
    return true;
}

}  // namespace

bool jsonNestingWithinLimit(const char* begin, const char* end, unsigned limit) {
    unsigned depth = 0;
    const char* at = begin;
    while (at < end) {
        const char c = *at;
        if (c == '"') {
            ++at;
            while (at < end && *at != '"') at += *at == '\\' && at + 1 < end ? 2 : 1;
            if (at < end) ++at;
        } else if (c == '/') {
            at = skipComment(at, end);
        } else {
            if (c == '[' || c == '{') {
                if (++depth > limit) return false;
            } else if ((c == ']' || c == '}') && depth > 0) {
                // A closer that matches nothing ends the reader's document.
                --depth;
            }
            ++at;
        }
    }
    return true;
}

bool jsonNestingWithinLimit(const std::string& text, unsigned limit) {
    return jsonNestingWithinLimit(text.data(), text.data() + text.size(), limit);
}

bool jsonNestingWithinLimit(const Json::Value& value) { return valueWithin(value, 0); }

std::string jsonNestingError() {
    return "arrays and objects nest deeper than " + std::to_string(JSON_NESTING_LIMIT) + " levels";
}

bool isJsonNestingError(const std::string& errors) { return errors == jsonNestingError(); }

}  // namespace NRV
