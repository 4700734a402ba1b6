/*
 * Table test of parseStrictJson. It expects acceptance only of one object or array, optionally
 * surrounded by whitespace, in well-formed UTF-8 with control characters escaped. Trailing text, a
 * second root, trailing commas, comments, repeated keys, single quotes, a string root, empty text,
 * embedded NUL bytes, excessive depth, raw control characters inside strings and malformed byte
 * sequences must all be refused. Each case checks that errors is empty exactly when parsing
 * succeeds.
 */
#include <gtest/gtest.h>

#include <string>

#include "nrv/StrictJson.h"

namespace {

TEST(StrictJson, TakesOneObjectOrArrayAndNothingElse) {
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {R"({"a": [1, "x\u0000y"]})", true},
        {" [1, 2]\n", true},
        {R"({"a": 1}x)", false},
        {R"({"a": 1} {"b": 2})", false},
        {R"({"a": 1,})", false},
        {R"([1, 2,])", false},
        {R"({"a": 1 /* note */})", false},
        {R"({"a": 1, "a": 2})", false},
        {R"({'a': 1})", false},
        {R"("text")", false},
        {"", false},
        {std::string("{\"a\": 1}\0{}", 11), false},
        {std::string("{\"a\": \"x\0y\"}", 12), false},
        {std::string(100000, '[') + std::string(100000, ']'), false},
        // Text must be UTF-8, and control characters inside strings escaped.
        {"{\n\t\"a\": \"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"\r\n}", true},
        {"{\"a\": \"x\ty\"}", false},
        {"{\"a\": \"x\ny\"}", false},
        {"{\"a\": \"x\\\ny\"}", false},
        {"{\"a\": \"\xFF\"}", false},
        {"{\"a\": \"\xC0\xAF\"}", false},
        {"{\"a\": \"\xED\xA0\x80\"}", false},
        {"{\"a\": \"\xE2\x82\"}", false},
        {"{\"a\": \"\xF4\x90\x80\x80\"}", false},
    };
    for (const auto& c : cases) {
        Json::Value value;
        std::string errors;
        EXPECT_EQ(c.accepted, NRV::parseStrictJson(c.text, value, errors)) << c.text.substr(0, 40);
        EXPECT_EQ(c.accepted, errors.empty()) << c.text.substr(0, 40);
    }
}

}  // namespace
