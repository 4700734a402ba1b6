/*
 * Tests the JSON path helpers against parsed fixture documents: lookup by slash-separated path,
 * query objects that pick array elements or confirm an object, removal of members and elements,
 * erasure by array index, and collection of matches into a cursor. Each test runs a table of cases
 * through one helper and compares results as compact JSON text, so a failure message shows the
 * node that was actually found. Documents are parsed fresh for each test, and for each case where
 * a case edits them, so no case sees another's changes.
 */
#include "core/JsonPath.h"

#include <gtest/gtest.h>

#include "JsonFixture.h"

namespace {
namespace JsonPathCases {

using NRV::API::Cursor;
using NRV::API::eraseArrayElement;
using NRV::API::findArrayElement;
using NRV::API::findIntoCursor;
using NRV::API::findJsonNode;
using NRV::API::removeJsonNode;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

// The "nis" array holds ids of three JSON types (int 1, text "1", real 1.0) so the query tests can
// show that matching compares type as well as value; the two "eth0" entries show that the first
// match wins.
const char* const INTERFACES = R"({
    "ni": {"nis": [{"name": "lo", "id": 1}, {"name": "eth0", "id": "1"}, {"name": "eth0", "id": 1.0}],
           "mode": "static"},
    "count": 5,
    "tags": ["a", "b"]
})";

// Text of the node found, or "none".
std::string found(const Json::Value* node) { return node == nullptr ? "none" : compactJson(*node); }

// Empty segments from leading, doubled or trailing slashes are skipped, so "", "/" and "//" all
// give the root. A segment indexes an array only when it is a nonnegative number within range,
// text looks up an object member, and a scalar such as "count" has no children.
TEST(JsonPath, WalksPathsWithoutCreatingAnything) {
    const Json::Value document = parseJson(INTERFACES);
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"", compactJson(document)},
        {"/", compactJson(document)},
        {"//", compactJson(document)},
        {"ni/nis/1/name", "\"eth0\""},
        {"/ni//nis/0/name/", "\"lo\""},
        {"ni/nis/x/name", "none"},
        {"ni/nis/7/name", "none"},
        {"ni/nis/-1", "none"},
        {"ni/missing", "none"},
        {"count/0", "none"},       // a number has no members
        {"tags/1", "\"b\""},
        {"tags/b", "none"},
    };
    // A null query applies no filter, so each case tests only the path walk.
    for (const auto& c : cases) EXPECT_EQ(c.expected, found(findJsonNode(document, Json::Value(), c.path))) << c.path;
    // The walk runs on a non-const copy and must not insert null members along a missing path, as
    // a plain operator[] walk would; equality with the original shows nothing was added.
    Json::Value copy = document;
    findJsonNode(copy, Json::Value(), "ni/other/x");
    EXPECT_EQ(document, copy);
}

// At an array the query picks the first element whose members equal every query pair with the same
// JSON type: {"id": 1} finds the int id of "lo", not the text "1" or the real 1.0. At an object
// the object itself is returned only if it matches. A query that is not an object is ignored, and
// "{}" matches the first object element.
TEST(JsonPath, QueriesPickElementsByTypeStrictEquality) {
    const Json::Value document = parseJson(INTERFACES);
    const struct {
        std::string path;
        std::string query;
        std::string expected;
    } cases[] = {
        {"ni/nis", R"({"name": "eth0"})", R"({"id":"1","name":"eth0"})"},  // the first of two matches
        {"ni/nis", R"({"id": 1})", R"({"id":1,"name":"lo"})"},
        {"ni/nis", R"({"id": "1"})", R"({"id":"1","name":"eth0"})"},
        {"ni/nis", R"({"id": 1.0})", R"({"id":1.0,"name":"eth0"})"},
        {"ni/nis", R"({"name": "eth0", "id": 1})", "none"},
        {"ni/nis", "{}", R"({"id":1,"name":"lo"})"},
        {"ni/nis", R"({"name": "wlan0"})", "none"},
        {"ni", R"({"mode": "static"})", compactJson(document["ni"])},
        {"ni", R"({"mode": "dhcp"})", "none"},
        {"ni", "{}", compactJson(document["ni"])},
        {"ni", R"("text query")", compactJson(document["ni"])},  // not an object: ignored
        {"ni", "7", compactJson(document["ni"])},
        {"count", R"({"a": 1})", "none"},
        {"tags", R"({"a": 1})", "none"},  // text elements never match a pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, found(findJsonNode(document, parseJson(c.query), c.path))) << c.path << " " << c.query;
    }
}

// The index is written only on a match; no match, a query that is not an object, or a container
// that is not an array all return null and leave the index at 99.
TEST(JsonPath, FindArrayElementReportsTheIndexOfTheFirstMatch) {
    const Json::Value nis = parseJson(INTERFACES)["ni"]["nis"];
    Json::ArrayIndex index = 99;
    ASSERT_NE(nullptr, findArrayElement(nis, parseJson(R"({"name": "eth0"})"), index));
    EXPECT_EQ(1u, index);

    index = 99;
    EXPECT_EQ(nullptr, findArrayElement(nis, parseJson(R"({"name": "none"})"), index));
    EXPECT_EQ(nullptr, findArrayElement(nis, Json::Value("name"), index));
    EXPECT_EQ(nullptr, findArrayElement(parseJson(R"({"name": "eth0"})"), parseJson("{}"), index));
    EXPECT_EQ(99u, index);
}

// A null query erases the member or array element named by the last segment; a missing last member
// still counts as success with the document unchanged. A missing or scalar parent, an out-of-range
// or non-numeric index, or the empty path fails. An object query removes only from an array,
// taking the first matching object element: "{}" skips the inner array ["x"] and removes {"n":
// "a"}. An object query on an object path fails even when the object matches.
TEST(JsonPath, RemovesMembersAndMatchingElements) {
    const char* const document = R"({"a": 1, "ni": {"x": 2, "nis": [["x"], {"n": "a"}, {"n": "b"}, {"n": "b", "k": 1}]}})";
    const struct {
        std::string path;
        std::string query;
        bool removed;
        std::string after;  // the document afterwards; empty means unchanged
    } cases[] = {
        {"a", "null", true, R"({"ni": {"x": 2, "nis": [["x"], {"n": "a"}, {"n": "b"}, {"n": "b", "k": 1}]}})"},
        {"ni/x", "null", true, R"({"a": 1, "ni": {"nis": [["x"], {"n": "a"}, {"n": "b"}, {"n": "b", "k": 1}]}})"},
        {"ni/missing", "null", true, ""},
        {"missing", "null", true, ""},
        {"nope/x", "null", false, ""},
        {"a/x", "null", false, ""},
        {"ni/nis/9/n", "null", false, ""},
        {"", "null", false, ""},
        {"ni/nis/0", "null", true, R"({"a": 1, "ni": {"x": 2, "nis": [{"n": "a"}, {"n": "b"}, {"n": "b", "k": 1}]}})"},
        {"ni/nis/x", "null", false, ""},
        {"ni/nis", R"({"n": "b"})", true, R"({"a": 1, "ni": {"x": 2, "nis": [["x"], {"n": "a"}, {"n": "b", "k": 1}]}})"},
        {"ni/nis", "{}", true, R"({"a": 1, "ni": {"x": 2, "nis": [["x"], {"n": "b"}, {"n": "b", "k": 1}]}})"},
        {"ni/nis", R"({"n": "c"})", false, ""},
        {"ni/nis", R"("n")", false, ""},
        {"ni", R"({"x": 2})", false, ""},
        {"nope", R"({"x": 2})", false, ""},
        {"a", R"({"x": 2})", false, ""},
    };
    for (const auto& c : cases) {
        Json::Value value = parseJson(document);
        EXPECT_EQ(c.removed, removeJsonNode(value, parseJson(c.query), c.path)) << c.path << " " << c.query;
        EXPECT_EQ(parseJson(c.after.empty() ? document : c.after), value) << c.path << " " << c.query;
    }
}

// Erasing index 1 of [0, 1, 2] shifts 2 down to index 1. An index past the end (2 once the size is
// 2) or a container that is not an array returns false and leaves both values unchanged.
TEST(JsonPath, EraseArrayElementShiftsTheRest) {
    Json::Value array = parseJson("[0, 1, 2]");
    EXPECT_TRUE(eraseArrayElement(array, 1));
    EXPECT_EQ(parseJson("[0, 2]"), array);
    EXPECT_FALSE(eraseArrayElement(array, 2));
    Json::Value object = parseJson(R"({"0": 1})");
    EXPECT_FALSE(eraseArrayElement(object, 0));
    EXPECT_EQ(parseJson("[0, 2]"), array);
}

// Matches are visited in document order, the first offset matches are skipped, and each kept row
// goes to the front. With limit 2 and offset 1, i0 is skipped and i1 then i2 are kept, which reads
// front to back as [i2, i1]. A null or array query gives no rows, an object path yields the object
// itself when it matches, and a scalar or missing path yields nothing.
TEST(JsonPath, FindIntoCursorSkipsOffsetAndStopsAtLimit) {
    const Json::Value document =
        parseJson(R"({"list": [{"k": 1, "i": 0}, {"k": 2}, {"k": 1, "i": 1}, {"k": 1, "i": 2}, {"k": 1, "i": 3}],
                      "obj": {"k": 1}, "n": 3})");
    const struct {
        std::string path;
        std::string query;
        unsigned limit;
        unsigned offset;
        std::string rows;  // front to back
    } cases[] = {
        {"list", R"({"k": 1})", 2, 1, R"([{"k": 1, "i": 2}, {"k": 1, "i": 1}])"},
        {"list", R"({"k": 1})", 0, 0, R"([{"k": 1, "i": 0}])"},  // the limit is tested after each row
        {"list", R"({"k": 1})", 10, 3, R"([{"k": 1, "i": 3}])"},
        {"list", R"({"k": 1})", 10, 4, "[]"},
        {"list", "{}", 1, 1, R"([{"k": 2}])"},
        {"list", "null", 5, 0, "[]"},
        {"list", "[]", 5, 0, "[]"},
        {"obj", R"({"k": 1})", 5, 0, R"([{"k": 1}])"},
        {"obj", R"({"k": 2})", 5, 0, "[]"},
        {"n", "{}", 5, 0, "[]"},
        {"missing", "{}", 5, 0, "[]"},
    };
    for (const auto& c : cases) {
        const Cursor cursor = findIntoCursor(document, parseJson(c.query), c.path, c.limit, c.offset);
        Json::Value rows(Json::arrayValue);
        // The rows are copied into a JSON array so one equality check and one message cover the
        // whole result.
        for (const Json::Value& row : cursor.getRows()) rows.append(row);
        EXPECT_EQ(parseJson(c.rows), rows) << c.path << " " << c.query << " " << c.limit << "/" << c.offset;
    }
}

}  // namespace JsonPathCases
}  // namespace
