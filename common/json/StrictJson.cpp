#include "nrv/StrictJson.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace NRV {

namespace {

// jsoncpp's strict mode still skips a comment that follows a member value; a
// "/" outside a string is never valid JSON, so any such comment is refused here.
bool hasCommentOutsideStrings(const char* begin, const char* end) {
    bool inString = false;
    for (const char* at = begin; at < end; ++at) {
        if (inString) {
            if (*at == '\\') ++at;
            else if (*at == '"') inString = false;
        } else if (*at == '"') {
            inString = true;
        } else if (*at == '/') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool parseStrictJson(const char* begin, const char* end, Json::Value& value, std::string& errors) {
    errors.clear();
    if (hasCommentOutsideStrings(begin, end)) {
        errors = "comments are not allowed";
        value = Json::Value();
        return false;
    }
    // jsoncpp takes a zero byte for the end of the text and would not see
    // what follows it; JSON has no place for one.
    if (std::find(begin, end, '\0') != end) {
        errors = "zero bytes are not allowed";
        value = Json::Value();
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(begin, end, &value, &errors);
    } catch (const std::exception& error) {  // nesting beyond the reader's stack limit
        errors = error.what();
        value = Json::Value();
        return false;
    }
}

bool parseStrictJson(const std::string& text, Json::Value& value, std::string& errors) {
    return parseStrictJson(text.data(), text.data() + text.size(), value, errors);
}

}  // namespace NRV
