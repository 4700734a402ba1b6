/*
 * Checks styledJson and the append helpers against JsonCpp's styled writer. A table pins the exact
 * bytes for empty containers, indentation, member order, escapes and numbers, and 2000 seeded
 * random documents must match toStyledString. Response::setResultText is tested as a path that
 * takes plain JSON text straight into an answer. It must accept only texts whose value can be told
 * without the library's reader, produce the same answer as parsing followed by setResult, and
 * otherwise refuse while leaving both the response and the output untouched. RandomDocument serves
 * both random tests and is seeded, so the seed in a failure message reproduces the document.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "session/StyledJson.h"

using NRV::API::Response;
using NRV::API::styledJson;

namespace {

// Builds the string from a pointer range so that embedded NUL bytes are kept; a bare const char*
// would stop at the first one.
Json::Value text(const char* bytes, std::size_t length) { return Json::Value(bytes, bytes + length); }

// Members are assigned in list order, so a repeated key keeps its last value; the output order is
// by key bytes regardless of this order.
Json::Value object(std::initializer_list<std::pair<std::string, Json::Value>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& member : members) value[member.first] = member.second;
    return value;
}

Json::Value array(std::initializer_list<Json::Value> elements) {
    Json::Value value(Json::arrayValue);
    for (const Json::Value& element : elements) value.append(element);
    return value;
}

// make builds the value only when the case runs; name labels a failure.
struct PinnedCase {
    const char* name;
    std::function<Json::Value()> make;
    const char* bytes;
};

// The exact answer text clients have always received; any change here is a
// change of the API.
TEST(StyledJsonTest, PinnedBytes) {
    const PinnedCase cases[] = {
        {"null", [] { return Json::Value(); }, "null\n"},
        {"empty object", [] { return Json::Value(Json::objectValue); }, "{}\n"},
        {"empty array", [] { return Json::Value(Json::arrayValue); }, "[]\n"},
        {"lone text", [] { return Json::Value("a"); }, "\"a\"\n"},
        {"empty containers inside",
         [] {
             // Empty array and object as member values and as array elements, to show they stay
             // inline at every depth.
             return object({{"a", Json::Value(Json::arrayValue)},
                            {"b", Json::Value(Json::objectValue)},
                            {"c", array({Json::Value(Json::objectValue), Json::Value(Json::arrayValue)})}});
         },
         "{\n\t\"a\" : [],\n\t\"b\" : {},\n\t\"c\" : \n\t[\n\t\t{},\n\t\t[]\n\t]\n}\n"},
        {"nesting and indentation",
         [] {
             // Five mixed elements and a doubly nested array: each level adds one tab, and each
             // closing bracket sits at its opener's indentation.
             return object({{"list", array({1, "x", Json::Value(), true, object({{"k", false}})})},
                            {"o", object({{"deep", array({array({2})})}})}});
         },
         "{\n\t\"list\" : \n\t[\n\t\t1,\n\t\t\"x\",\n\t\tnull,\n\t\ttrue,\n\t\t{\n\t\t\t\"k\" : false\n\t\t}\n\t],"
         "\n\t\"o\" : \n\t{\n\t\t\"deep\" : \n\t\t[\n\t\t\t[\n\t\t\t\t2\n\t\t\t]\n\t\t]\n\t}\n}\n"},
        {"array at the root", [] { return array({object({{"a", 1}}), 2}); },
         "[\n\t{\n\t\t\"a\" : 1\n\t},\n\t2\n]\n"},
        {"members in byte order", [] { return object({{"b", 1}, {"aa", 2}, {"a", 3}, {"B", 4}, {"", 5}}); },
         "{\n\t\"\" : 5,\n\t\"B\" : 4,\n\t\"a\" : 3,\n\t\"aa\" : 2,\n\t\"b\" : 1\n}\n"},
        {"escapes",
         [] { return Json::Value("q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f end"); },
         "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f end\"\n"},
        {"embedded NUL", [] { return text("a\0b", 3); }, "\"a\\u0000b\"\n"},
        {"unicode as escapes", [] { return Json::Value("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"); },
         "\"\\u00e9 \\u20ac \\ud83d\\ude00\"\n"},
        {"escaped member name", [] { return object({{"k\"\xc3\xa9\n", 1}}); },
         "{\n\t\"k\\\"\\u00e9\\n\" : 1\n}\n"},
        {"integers",
         [] {
             // The limits of both 64-bit types, plus a value just above the signed 32-bit range,
             // must print exactly, without any loss through double.
             return array({Json::Value(Json::Int64(std::numeric_limits<int64_t>::min())),
                           Json::Value(Json::UInt64(std::numeric_limits<uint64_t>::max())), -1, 0, 4294967295u});
         },
         "[\n\t-9223372036854775808,\n\t18446744073709551615,\n\t-1,\n\t0,\n\t4294967295\n]\n"},
        {"doubles",
         [] {
             // Doubles print with 17 significant digits (0.1 becomes 0.10000000000000001), whole
             // values keep a ".0", and negative zero keeps its sign. NaN prints as null and the
             // infinities as 1e+9999 and -1e+9999.
             return array({0.1, 1.0, -0.0, 1e300, 5e-324, 1.0 / 3, 123456789012345678.0, 2.5e-7,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()});
         },
         "[\n\t0.10000000000000001,\n\t1.0,\n\t-0.0,\n\t1.0000000000000001e+300,\n\t4.9406564584124654e-324,"
         "\n\t0.33333333333333331,\n\t1.2345678901234568e+17,\n\t2.4999999999999999e-07,\n\tnull,\n\t1e+9999,"
         "\n\t-1e+9999\n]\n"},
    };
    for (const PinnedCase& c : cases) {
        EXPECT_EQ(styledJson(c.make()), c.bytes) << c.name;
    }
}

// Random documents against the JSON library's own styled text: every kind of
// value, unicode and control characters, every nesting shape.
class RandomDocument {
public:
    // Each seed gives a fixed sequence, so a document can be rebuilt from the seed that failed.
    explicit RandomDocument(uint32_t seed) : m_random(seed) {}

    // Only when depth is above 0 can cases 7 and 8 (array, object) be drawn, so make(4) yields at
    // most four container levels with scalars below them. Strings come up twice as often as other
    // scalars because cases 5 and 6 share them.
    Json::Value make(int depth) {
        switch (pick(depth > 0 ? 9 : 7)) {
            case 0: return Json::Value();
            case 1: return pick(2) == 0;
            // m_random() yields 32 bits, so subtracting 2^31 centres the value on zero: from -2^31
            // to 2^31-1.
            case 2: return Json::Value(static_cast<Json::Int64>(m_random()) - (Json::Int64(1) << 31));
            // A shift of 0 to 32 bits moves some values above the 32-bit range.
            case 3: return Json::Value(static_cast<Json::UInt64>(m_random()) << pick(33));
            // Scales by a power of two between 2^-100 and 2^99, which yields tiny, huge and
            // fractional values.
            case 4: return std::ldexp(static_cast<double>(m_random()) - 2e9, static_cast<int>(pick(200)) - 100);
            case 5:
            case 6: return Json::Value(textOf(pick(12)));
            case 7: {
                Json::Value list(Json::arrayValue);
                // pick(5) may yield 0, so empty arrays are generated too.
                for (uint32_t i = pick(5); i > 0; --i) list.append(make(depth - 1));
                return list;
            }
            default: {
                Json::Value members(Json::objectValue);
                // Keys are 0 to 5 pieces long, and a repeated key overwrites its earlier member,
                // so an object may end up with fewer members than were drawn.
                for (uint32_t i = pick(5); i > 0; --i) members[textOf(pick(6))] = make(depth - 1);
                return members;
            }
        }
    }

private:
    // Returns a value in [0, count); count must not be zero.
    uint32_t pick(uint32_t count) { return m_random() % count; }

    // The pieces mix ASCII, a quote, a backslash, control bytes and multi-byte UTF-8 sequences,
    // plus two single bytes that are not complete UTF-8 on their own.
    std::string textOf(uint32_t length) {
        static const char* const pieces[] = {"a", "Z", "0", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x7f",
                                             "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff", "\xc3"};
        std::string result;
        for (uint32_t i = 0; i < length; ++i) result += pieces[pick(sizeof pieces / sizeof *pieces)];
        // One string in eight ends in a NUL byte, which must survive into the output.
        if (pick(8) == 0) result += std::string(1, '\0');
        return result;
    }

    std::mt19937 m_random;
};

// The ASSERT stops at the first seed whose styled text differs from the library's.
TEST(StyledJsonTest, SameTextAsTheLibraryForRandomDocuments) {
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        RandomDocument document(seed);
        const Json::Value value = document.make(4);
        ASSERT_EQ(styledJson(value), value.toStyledString()) << "seed " << seed;
    }
}

// A JSON text as the result of a successful answer: the text the answer
// gets when the text is taken as it is, and the library's text of the value
// it reads from the text.
struct ResultAnswer {
    // What setResultText returned for the text.
    bool taken;
    // styledJson of the whole response, written whether or not the text was taken.
    std::string answer;
};

// The response is marked successful first, so its answer has the same shape as libraryAnswer's.
ResultAnswer answerFromText(const std::string& text) {
    Response response;
    response.setSuccess();
    const bool taken = response.setResultText(text);
    return {taken, styledJson(response)};
}

// Comments are not kept on the value, so its styled text carries none; the return tells whether
// the library accepts the text at all.
bool readWithLibrary(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// The reference answer: the library parses the text, setResult stores the value, and the library's
// own toStyledString writes the response. The cast selects the library's writer on the response
// itself.
std::string libraryAnswer(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(readWithLibrary(text, value)) << text;
    Response response;
    response.setSuccess();
    response.setResult(value);
    return static_cast<const Json::Value&>(response).toStyledString();
}

// These must all be taken: whitespace around the text, raw UTF-8 and control bytes, integers at
// the 64-bit limits, a leading-zero "007", the largest finite double, bare scalars, and ten levels
// of nesting.
TEST(StyledJsonTest, PlainTextGoesIntoTheAnswerAsTheLibraryWritesItsValue) {
    const char* const texts[] = {
        "[]",
        "{}",
        " \t\r\n{ \"a\" : [ 1 , -2 , true , false , null , { } , [ ] , [ { } ] ] }\r\n",
        R"([{"class":"A","deveui":"00-80-00-00-00-00-00-01","device_profile_id":null,"last_nonce":7,)"
        R"("name":"sensor-1","tags":""},{"class":"C","deveui":"00-80-00-00-00-00-00-02","name":"b"}])",
        R"({"":0,"B":"x","b":"","bb":{"":[]}})",
        "\"caf\xc3\xa9 / \x01 \x7f\"",
        "[0, -0, 007, 9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808]",
        "[0.0, -0.0, 1.5, -2.25e3, 1E-3, 6.02e+23, 1.7976931348623157e308, 0.1]",
        "42",
        "null",
        "[[[[[[[[[[1]]]]]]]]]]",
        R"({"a":{"b":{"c":[{"d":[[],{}]}]}}})",
    };
    for (const char* text : texts) {
        const ResultAnswer answer = answerFromText(text);
        EXPECT_TRUE(answer.taken) << text;
        EXPECT_EQ(libraryAnswer(text), answer.answer) << text;
    }
}

// The texts whose value only the library's reader can tell: refused, and
// nothing written.
TEST(StyledJsonTest, OtherTextsAreRefusedWithoutTrace) {
    // These are refused: blank texts, any backslash escape, members out of byte order or repeated,
    // a byte-order mark, comments, trailing commas, integers beyond the 64-bit ranges, "1e400" and
    // "4.9e-324", and malformed syntax or trailing text.
    const char* const texts[] = {
        "",
        "  ",
        R"({"a":"x\"y"})",
        R"(["\u00e9"])",
        R"({"b":1,"a":2})",
        R"([{"a":1},{"name":1,"class":2}])",
        R"({"a":1,"a":2})",
        "\xef\xbb\xbf{}",
        "// note\n{}",
        "[1,]",
        R"({"a":1,})",
        "18446744073709551616",
        "-9223372036854775809",
        "1e400",
        "4.9e-324",
        "[1.]",
        "[-]",
        "+1",
        "{\"a\" 1}",
        "[1 2]",
        "[\"open",
        "{} x",
        "tru",
    };
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    // Three hundred levels of nesting are refused as well, while the ten-level text above is
    // taken.
    cases.push_back(std::string(300, '[') + std::string(300, ']'));
    for (const std::string& text : cases) {
        // The "head" prefix shows that a refusal neither appends nor truncates.
        std::string written = "head";
        EXPECT_FALSE(NRV::API::appendStyledPlainJson(text.data(), text.data() + text.size(), 1, written)) << text;
        EXPECT_EQ("head", written) << text;
        Response response;
        response.setSuccess();
        // A result set earlier must survive a refused setResultText unchanged.
        response.setResult(Json::Value("kept"));
        EXPECT_FALSE(response.setResultText(text)) << text;
        EXPECT_EQ(Json::Value("kept"), response.getResult()) << text;
    }
}

// Random documents as a program writes them, compact and indented: every
// one without escapes is taken and gives the library's text of its value.
TEST(StyledJsonTest, RandomPlainTextsGiveTheLibrarysAnswer) {
    // With emitUTF8, non-ASCII bytes are written raw, so a written text contains a backslash only
    // where a quote, backslash or control character had to be escaped.
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    compact["emitUTF8"] = true;
    Json::StreamWriterBuilder indented;
    indented["emitUTF8"] = true;
    // Counts the texts taken out of the 4000 written (two per seed), to prove that the comparison
    // really ran.
    int taken = 0;
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        RandomDocument document(seed);
        const Json::Value value = document.make(4);
        for (const Json::StreamWriterBuilder* writer : {&compact, &indented}) {
            const std::string text = Json::writeString(*writer, value);
            const ResultAnswer answer = answerFromText(text);
            // A text must be taken exactly when it contains no backslash: every escaped text is
            // refused and every escape-free one accepted.
            ASSERT_EQ(text.find('\\') == std::string::npos, answer.taken) << "seed " << seed << ": " << text;
            if (!answer.taken) continue;
            ++taken;
            ASSERT_EQ(libraryAnswer(text), answer.answer) << "seed " << seed << ": " << text;
        }
    }
    // Most documents have no escape; the comparison must not go empty.
    EXPECT_GT(taken, 1000);
}

// With collectComments on, the comments stay attached to the value, and styledJson must place them
// exactly as the library does.
TEST(StyledJsonTest, CommentsAreWrittenAsTheLibraryWritesThem) {
    const char* const source = "// before\n{ \"a\" : 1, // after a\n \"b\" : [ 2 /* in */, 3 ] }\n";
    Json::Value value;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(source, source + std::char_traits<char>::length(source), &value, &errors)) << errors;
    EXPECT_EQ(styledJson(value), value.toStyledString());
    // Appended behind what is there, the library's text replaces only the
    // part begun.
    std::string text = "head\r\n";
    // Appends after the existing "head\r\n", which must stay byte for byte.
    NRV::API::appendStyledJson(value, text);
    EXPECT_EQ("head\r\n" + value.toStyledString(), text);
}

}  // namespace
