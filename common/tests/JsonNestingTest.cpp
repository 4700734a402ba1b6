/*
 * Checks that JSON_NESTING_LIMIT bounds nesting depth the same way in three places: the text
 * checker jsonNestingWithinLimit, the default reader parseJson and the strict reader
 * parseStrictJson. Helpers build documents of an exact depth, and table rows pair each text with
 * the verdict each reader should reach. For refused text, the checks also cover the error text and
 * the value left behind. Two further tests check that the default reader keeps the library's
 * lenient settings, and that a Json::Value gets the same verdict as its compact text.
 */
#include <gtest/gtest.h>

#include <string>

#include "nrv/DefaultJson.h"
#include "nrv/JsonNesting.h"
#include "nrv/JsonText.h"
#include "nrv/StrictJson.h"

namespace {

using NRV::JSON_NESTING_LIMIT;

// Nests exactly depth arrays, e.g. arrays(3) is "[[[]]]".
std::string arrays(unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level is a one-key object and the innermost holds 1, e.g. objects(2) is {"a":{"a":1}}, so
// depth objects nest.
std::string objects(unsigned depth) {
    std::string text;
    for (unsigned i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

// Every reader of outside text takes documents up to the limit and refuses
// deeper ones with an error, however deep; brackets that the reader does not
// take for nesting (in strings and comments) do not count.
TEST(JsonNesting, ReadersTakeTheLimitAndRefuseDeeperText) {
    // Only the outer array counts if the checker skips string contents, so this is depth 1 despite
    // 100,000 openers.
    const std::string deepInString = "[\"" + std::string(100000, '[') + "\"]";
    // One level past the limit, left unclosed, to be hidden inside comments below.
    const std::string deeper = std::string(JSON_NESTING_LIMIT + 1, '[');
    // Over 3000 brackets but never deeper than 3, so the count must follow depth, not the total of
    // openers.
    std::string wide = "[";
    for (int i = 0; i < 1000; ++i) wide += "[[]],";
    wide += "[]]";
    const struct {
        std::string name;
        std::string text;
        bool withinLimit;
        bool strictAccepts;
    } cases[] = {
        {"arrays at the limit", arrays(JSON_NESTING_LIMIT), true, true},
        {"objects at the limit", objects(JSON_NESTING_LIMIT), true, true},
        {"arrays one deeper", arrays(JSON_NESTING_LIMIT + 1), false, false},
        {"objects one deeper", objects(JSON_NESTING_LIMIT + 1), false, false},
        {"unclosed, one deeper", std::string(JSON_NESTING_LIMIT + 1, '['), false, false},
        {"700 levels", arrays(700), false, false},
        {"100,000 levels", arrays(100000), false, false},
        {"100,000 unclosed objects", std::string(100000, '{'), false, false},
        {"brackets in a string", deepInString, true, true},
        {"escaped quote in a string", "[\"\\\"" + std::string(100, '[') + "\"]", true, true},
        {"closers do not open room", "]]]]" + arrays(JSON_NESTING_LIMIT + 1), false, false},
        {"wide, not deep", wide, true, true},
        {"brackets in a block comment", "[/* " + deeper + " */ 1]", true, false},
        {"brackets in a line comment", "[// " + deeper + "\n 1]", true, false},
        {"a line comment ends at a carriage return", "[// x\r" + arrays(JSON_NESTING_LIMIT) + "]", false, false},
        {"a block comment ends at the first close", "[/* x */ " + arrays(JSON_NESTING_LIMIT) + "]", false, false},
    };
    for (const auto& c : cases) {
        // The raw-text checker alone must give the same verdict as the table.
        EXPECT_EQ(c.withinLimit, NRV::jsonNestingWithinLimit(c.text)) << c.name;
        for (const bool strict : {false, true}) {
            Json::Value value;
            std::string errors;
            const bool read = strict ? NRV::parseStrictJson(c.text, value, errors) : NRV::parseJson(c.text, value, errors);
            EXPECT_EQ(strict ? c.strictAccepts : c.withinLimit, read) << c.name << (strict ? " (strict)" : "");
            // A reader reports no error text exactly when it succeeds.
            EXPECT_EQ(read, errors.empty()) << c.name;
            // The strict reader names a comment first.
            if (!c.withinLimit) {
                if (!strict) {
                    // The default reader's refusal text is exactly the shared nesting message.
                    EXPECT_EQ(NRV::jsonNestingError(), errors) << c.name;
                }
                // A refused document leaves no partial tree in value.
                EXPECT_TRUE(value.isNull()) << c.name;
            }
        }
    }
}

// The default reader reads what the library reads at its default settings.
TEST(JsonNesting, DefaultReaderKeepsTheLibrarySettings) {
    // Each of these except the last is accepted at the library's default settings, unlike the
    // strict reader.
    const struct {
        std::string name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"comment", "{\"status\": true} // signed", true},
        {"repeated key", R"({"status": false, "status": true})", true},
        {"text after the root", "{\"status\": true}\n\nok", true},
        {"root that is no container", "true", true},
        {"no JSON", "not json", false},
    };
    for (const auto& c : cases) {
        Json::Value value;
        std::string errors;
        EXPECT_EQ(c.accepted, NRV::parseJson(c.text, value, errors)) << c.name << ": " << errors;
        EXPECT_EQ(c.accepted, errors.empty()) << c.name;
    }
}

// A value about to be written counts as the text it becomes.
TEST(JsonNesting, ValuesCountAsTheirText) {
    for (const unsigned depth : {1u, JSON_NESTING_LIMIT, JSON_NESTING_LIMIT + 1, 1000u}) {
        Json::Value value(Json::objectValue);
        // Wraps the value from the inside out, starting from an empty object at depth 1. Odd
        // levels wrap it as the second element of an array, and even levels put it under "a"
        // beside "n". After depth-1 passes, depth 3 gives {"n":1,"a":[1,{}]}.
        for (unsigned level = 1; level < depth; ++level) {
            Json::Value outer;
            if (level % 2 == 0) {
                outer["n"] = 1;
                outer["a"] = value;
            } else {
                outer.append(1);
                outer.append(value);
            }
            // The new wrapper becomes value, and outer, now holding the old level, goes out of
            // scope.
            value.swap(outer);
        }
        EXPECT_EQ(depth <= JSON_NESTING_LIMIT, NRV::jsonNestingWithinLimit(value)) << depth;
        // Writing the value as compact text must not change the verdict.
        EXPECT_EQ(NRV::jsonNestingWithinLimit(NRV::compactJson(value)), NRV::jsonNestingWithinLimit(value)) << depth;
    }
}

}  // namespace
