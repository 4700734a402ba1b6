/*
 * Reads JSON with the library's reader only after a nesting scan. parseBoundedJson refuses text
 * that nests too deep before reading it, and it turns the reader's own stack-limit throw into the
 * same nesting error, so callers see one message for both. The parseJson overloads only add a
 * default builder or a string wrapper.
 */
#include "nrv/DefaultJson.h"

#include <exception>
#include <memory>

#include "nrv/JsonNesting.h"

namespace NRV {

bool parseBoundedJson(Json::CharReaderBuilder& builder, const char* begin, const char* end, Json::Value& value,
                      std::string& errors) {
    errors.clear();
    if (!jsonNestingWithinLimit(begin, end)) {
        errors = jsonNestingError();
        // The value is reset to null on every refusal, so callers never keep a partial tree.
        value = Json::Value();
        return false;
    }
    // The reader counts the root as well; this only backs the scan above.
    builder["stackLimit"] = JSON_NESTING_LIMIT + 1;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(begin, end, &value, &errors);
    } catch (const std::exception&) {  // the reader's own nesting guard
        errors = jsonNestingError();
        value = Json::Value();
        return false;
    }
}

bool parseJson(const char* begin, const char* end, Json::Value& value, std::string& errors) {
    Json::CharReaderBuilder builder;
    return parseBoundedJson(builder, begin, end, value, errors);
}

bool parseJson(const std::string& text, Json::Value& value, std::string& errors) {
    return parseJson(text.data(), text.data() + text.size(), value, errors);
}

bool parseJson(const std::string& text, Json::Value& value) {
    std::string errors;
    return parseJson(text, value, errors);
}

}  // namespace NRV
