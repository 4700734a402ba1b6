#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "nrv/StrictJson.h"

namespace {

// Every string of four bytes or more counts as long here, so that each case
// goes through the decoding in place; the answer must be the reader's own,
// value and error text alike.
TEST(ConsumingStrictJson, AnswersAsTheReaderDoes) {
    const std::string longText(100000, 'x');
    const std::string cases[] = {
        R"({"a": "plain", "b": ["first", "second"], "c": {"d": "nested"}})",
        R"(["esc \" \\ \/ \b \f \n \r \t end", "\u00e9\u20AC\ud83d\ude00", "\u0000zero"])",
        // What the reader makes of odd surrogates: kept as it makes them.
        R"(["\udc00 lone low", "\ud800\u0041 odd pair"])",
        R"({"long key stays with the reader": "value", "x": "yyyy"})",
        R"({"a": "xxxx", "a": "yyyy"})",
        R"({"a": "xxxx",})",
        R"({"a" "bbbb"})",
        R"(["aaaa" "bbbb"])",
        R"(["aaaa"] "cccc")",
        R"("root string")",
        R"([}"aaaa"])",
        R"({"a": "xxxx")",
        R"({"a": "xxxx)",
        R"(["\ud800 no pair"])",
        R"(["\ud800\x0041"])",
        R"(["bad \x escape"])",
        R"(["bad \u12g4 digit"])",
        R"(["short \u12"])",
        "[\"raw\ttab\"]",
        "[\"not utf-8 \xFF\xFF\"]",
        "[\"zero \0 byte\"]",
        "{\"first\": \"xxxx\",\n \"second\": [\"yyyy\" 1]}",
        "[\"" + longText + "\", {\"k\": \"" + longText + "\\n\"}]",
    };
    for (const std::string& text : cases) {
        Json::Value expected;
        std::string expectedErrors;
        const bool accepted = NRV::parseStrictJson(text, expected, expectedErrors);
        for (const std::size_t longStringBytes : {std::size_t(0), NRV::LONG_JSON_STRING_BYTES}) {
            std::string given = text;
            Json::Value value;
            std::string errors;
            EXPECT_EQ(accepted, NRV::parseStrictJsonConsuming(std::move(given), value, errors, longStringBytes))
                << text.substr(0, 60);
            EXPECT_EQ(expectedErrors, errors) << text.substr(0, 60);
            if (accepted) {
                EXPECT_EQ(expected, value) << text.substr(0, 60);
            }
            EXPECT_TRUE(given.empty());
        }
    }
}

}  // namespace
