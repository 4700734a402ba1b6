/*
 * Parses a JSON text with the library's strict-mode reader into `value`, with the reader's
 * messages in `errors`. An exception thrown while reading becomes a false return carrying its
 * message. The string overload passes its bytes on unchanged.
 */
#include "session/StrictJson.h"

#include <exception>
#include <memory>

namespace NRV {
namespace API {

bool parseStrictJson(const char* begin, const char* end, Json::Value& value, std::string& errors) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    errors.clear();
    try {
        return reader->parse(begin, end, &value, &errors);
    } catch (const std::exception& error) {
        errors = error.what();
        // After a throw the caller gets a null value, not whatever the reader had built.
        value = Json::Value();
        return false;
    }
}

bool parseStrictJson(const std::string& text, Json::Value& value, std::string& errors) {
    return parseStrictJson(text.data(), text.data() + text.size(), value, errors);
}

}  // namespace API
}  // namespace NRV
