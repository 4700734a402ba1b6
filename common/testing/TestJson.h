#pragma once
// Reading a JSON text in a test: a text that does not parse fails the test
// with the parser's words and the text.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>

namespace TestJson {

inline Json::Value parseJson(const std::string& text) {
    Json::Value value;
    std::istringstream stream(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) << errors << text;
    return value;
}

}  // namespace TestJson
