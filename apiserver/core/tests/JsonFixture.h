#pragma once
// JSON literals for test tables.
#include <memory>
#include <stdexcept>
#include <string>

#include <json/json.h>

namespace NRV {
namespace Testing {

// Parses a JSON text (any root, including plain values); throws on a typo in
// the test itself.
inline Json::Value parseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        throw std::invalid_argument("bad JSON in test: " + text + " " + errors);
    return value;
}

// Compact one-line text of a value, for failure messages.
inline std::string compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace Testing
}  // namespace NRV
