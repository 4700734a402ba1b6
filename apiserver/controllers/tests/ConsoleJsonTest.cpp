/*
 * Checks the console JSON fast path `parsePlain` against the bounded library reader. For plain
 * texts the fast path must accept and yield a value, and a styled text, equal to the library's.
 * For anything outside its subset it must refuse, and `LoraRadioctl::parseReply` must then agree
 * with the library on whether the text parses and on the value. A third test writes 1000 random
 * documents from a fixed seed, each compact and styled, and requires the fast path to take both
 * forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controllers/lora/ConsoleJson.h"
#include "controllers/lora/LoraRadioctl.h"
#include "nrv/DefaultJson.h"
#include "nrv/JsonNesting.h"

using NRV::GWX::ConsoleJson::parsePlain;

namespace {

// The library's reader as every reader of outside text runs it.
bool parseWithLibrary(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    // With comment collection off, comments are not attached to the library's value, so its styled
    // text below carries none.
    builder["collectComments"] = false;
    std::string errors;
    // Only the verdict and the value are used; the error text is dropped.
    return NRV::parseBoundedJson(builder, text.data(), text.data() + text.size(), value, errors);
}

// Equal values of equal kinds (the library's comparison tells signed from
// unsigned integers), and the same answer text.
void expectSameAsLibrary(const std::string& text, const Json::Value& value) {
    Json::Value expected;
    // If the library refuses a text the fast path took, there is no value to compare, so this case
    // stops here.
    ASSERT_TRUE(parseWithLibrary(text, expected)) << text;
    EXPECT_EQ(value, expected) << text;
    // The styled texts are compared as well, so any difference in how the two values print fails
    // the case, not only a difference in value.
    EXPECT_EQ(value.toStyledString(), expected.toStyledString()) << text;
}

TEST(ConsoleJsonTest, PlainTextGivesTheLibrarysValue) {
    // The number line covers the integer edges: 9223372036854775807 is the largest signed 64-bit
    // value. 9223372036854775808 and 18446744073709551615 fit only unsigned, and
    // -9223372036854775808 is the smallest signed. The string line holds raw two-byte UTF-8, a
    // control byte and a lone 0xff byte.
    const char* const texts[] = {
        "[]",
        "{}",
        " \t\r\n{ \"a\" : [ 1 , -2 , true , false , null , { } , [ ] ] }\r\n",
        R"({"name":"sensor-1","deveui":"00-80-00-00-00-00-00-01","class":"A","device_profile_id":null})",
        R"({"":0,"b":"","B":"x"})",
        "\"caf\xc3\xa9 \x01 \xff\"",
        "[0, -0, 007, 9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808]",
        "[0.0, -0.0, 1.5, -2.25e3, 1E-3, 6.02e+23, 1.7976931348623157e308, 0.1]",
        "42",
        "null",
        "[[[[[[[[[[1]]]]]]]]]]",
    };
    for (const char* text : texts) {
        Json::Value value;
        // The fast path takes a [begin, end) range, so the end is found with `char_traits` length.
        ASSERT_TRUE(parsePlain(text, text + std::char_traits<char>::length(text), value)) << text;
        expectSameAsLibrary(text, value);
    }
}

// What the fast path does not take is left to the library: some of these
// the library accepts, some it refuses; either way the reply parses as
// before.
TEST(ConsoleJsonTest, AnythingElseIsLeftToTheLibrary) {
    const char* const texts[] = {
        "",
        "  ",
        R"({"a":"x\"y"})",
        R"(["\u00e9"])",
        "\xef\xbb\xbf{}",
        "// note\n{}",
        "[1,]",
        R"({"a":1,})",
        R"({"a":1,"a":2})",
        "18446744073709551616",
        "-9223372036854775809",
        "1e400",
        "1e-400",
        "4.9e-324",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e]",
        "+1",
        "NaN",
        "{\"a\" 1}",
        "{1:2}",
        "[1 2]",
        "[\"open",
        "{} x",
        "tru",
    };
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    // One level deeper than `JSON_NESTING_LIMIT`, as that many opening brackets followed by as
    // many closing ones.
    cases.push_back(std::string(NRV::JSON_NESTING_LIMIT + 1, '[') + std::string(NRV::JSON_NESTING_LIMIT + 1, ']'));
    for (const std::string& text : cases) {
        Json::Value value;
        EXPECT_FALSE(parsePlain(text.data(), text.data() + text.size(), value)) << text;
        Json::Value replied;
        Json::Value expected;
        const bool parsed = parseWithLibrary(text, expected);
        // The reply parser's verdict must equal the library's, whatever the fast path did.
        EXPECT_EQ(NRV::GWX::LoraRadioctl::parseReply(text, replied), parsed) << text;
        // Values are compared only on success; after a refusal `expected` holds nothing
        // meaningful.
        if (parsed) {
            EXPECT_EQ(replied, expected) << text;
        }
    }
}

// Console-like documents of every shape, written compact and styled: the
// fast path takes each and gives the library's value.
TEST(ConsoleJsonTest, RandomPlainDocumentsMatchTheLibrary) {
    // A fixed seed builds the same 1000 documents on every run, so a failure repeats.
    std::mt19937 random(46);
    // `pick(n)` gives 0..n-1 by modulo.
    const auto pick = [&](uint32_t count) { return random() % count; };
    const std::function<Json::Value(int)> make = [&](int depth) -> Json::Value {
        // With depth left, 8 kinds are possible, including arrays (6) and objects (default). At
        // depth 0 only the six leaf kinds are, so `make(4)` nests at most four containers.
        switch (pick(depth > 0 ? 8 : 6)) {
            case 0: return Json::Value();
            case 1: return pick(2) == 0;
            // A 32-bit value shifted by 0..30 bits stays below 2^62, so it fits `Int64` with
            // either sign; for example, 4294967295 << 30 is about 4.6e18.
            case 2: return Json::Value((static_cast<Json::Int64>(random()) << pick(31)) * (pick(2) == 0 ? -1 : 1));
            // The mantissa lies in about [-2e9, 2.3e9] and is scaled by 2^-60..2^59, spreading
            // doubles over a wide range of magnitudes.
            case 3: return std::ldexp(static_cast<double>(random()) - 2e9, static_cast<int>(pick(120)) - 60);
            case 4:
            case 5: {
                // The pieces avoid quote, backslash and control bytes, so no string needs an
                // escape. This includes two-byte and four-byte UTF-8.
                static const char* const pieces[] = {"a", "Z", "-", " ", "/", "\xc3\xa9", "\xf0\x9f\x98\x80", "7"};
                std::string text;
                for (uint32_t i = pick(10); i > 0; --i) text += pieces[pick(8)];
                return text;
            }
            case 6: {
                Json::Value list(Json::arrayValue);
                for (uint32_t i = pick(5); i > 0; --i) list.append(make(depth - 1));
                return list;
            }
            default: {
                Json::Value members(Json::objectValue);
                // Keys come from only twenty names, and a repeated pick overwrites the member, so
                // an object never holds a duplicate key.
                for (uint32_t i = pick(5); i > 0; --i) members["k" + std::to_string(pick(20))] = make(depth - 1);
                return members;
            }
        }
    };
    Json::StreamWriterBuilder compact;
    // Empty indentation writes everything on one line.
    compact["indentation"] = "";
    compact["emitUTF8"] = true;
    Json::StreamWriterBuilder styled;
    // The styled writer keeps its default indentation, so the same document is also seen with
    // newlines and indents.
    styled["emitUTF8"] = true;
    for (int round = 0; round < 1000; ++round) {
        const Json::Value document = make(4);
        for (const Json::StreamWriterBuilder* writer : {&compact, &styled}) {
            const std::string text = Json::writeString(*writer, document);
            Json::Value value;
            ASSERT_TRUE(parsePlain(text.data(), text.data() + text.size(), value)) << text;
            expectSameAsLibrary(text, value);
        }
    }
}

}  // namespace
