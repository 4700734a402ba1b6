/*
 * Tests a JSON diff that keeps only what changed. A changed leaf becomes an object with "_old_"
 * and/or "_new_". An array difference becomes an object tagged "_type_": "ARRAY" with one "_N" key
 * per differing index. Unchanged members are dropped, so equal documents give {}. Arrays are
 * compared position by position, not aligned, so inserting at the front shows as every index
 * changing. Further tests pin integer signedness, the byte-order merge of member names from both
 * sides, and the helpers that build and recognise reserved keys.
 */
#include "core/DbChanges.h"

#include <gtest/gtest.h>

#include "JsonFixture.h"

namespace {
namespace DbChangesCases {

using NRV::GWX::DbChanges;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

// One table row: a label printed on failure, the old and new documents as JSON text, and the
// expected diff as JSON text.
struct DiffCase {
    const char* what;
    const char* oldValue;
    const char* newValue;
    const char* expected;
};

TEST(DbChangesTest, DiffKeepsOnlyWhatChanged) {
    const DiffCase cases[] = {
        {"equal documents", R"({"a": {"b": [1, 2]}, "c": "x"})", R"({"a": {"b": [1, 2]}, "c": "x"})", "{}"},
        {"changed integer", R"({"n": 5})", R"({"n": 6})", R"({"n": {"_old_": 5, "_new_": 6}})"},
        {"removed member", R"({"gone": [1], "kept": 1})", R"({"kept": 1})", R"({"gone": {"_old_": [1]}})"},
        {"added member", R"({"kept": 1})", R"({"kept": 1, "new": {"x": 1}})", R"({"new": {"_new_": {"x": 1}}})"},
        {"shorter array, changed element", R"({"a": [1, {"x": 1}, 3]})", R"({"a": [1, {"x": 2}]})",
         R"({"a": {"_type_": "ARRAY", "_1": {"x": {"_old_": 1, "_new_": 2}}, "_2": {"_old_": 3}}})"},
        {"longer array", "[1]", "[1, 2]", R"({"_type_": "ARRAY", "_1": {"_new_": 2}})"},
        {"insert at the front shifts every index", "[1, 2]", "[0, 1, 2]",
         R"({"_type_": "ARRAY", "_0": {"_old_": 1, "_new_": 0}, "_1": {"_old_": 2, "_new_": 1}, "_2": {"_new_": 2}})"},
        {"array against object", R"({"a": [1]})", R"({"a": {"x": 1}})", R"({"a": {"_old_": [1], "_new_": {"x": 1}}})"},
        {"null against value", R"({"a": null})", R"({"a": 0})", R"({"a": {"_old_": null, "_new_": 0}})"},
        {"text against number", R"({"a": "5"})", R"({"a": 5})", R"({"a": {"_old_": "5", "_new_": 5}})"},
        {"boolean change", "true", "false", R"({"_old_": true, "_new_": false})"},
        {"deep change keeps the enclosing names only", R"({"a": {"b": {"c": 1, "d": 2}, "e": 3}, "f": 4})",
         R"({"a": {"b": {"c": 9, "d": 2}, "e": 3}, "f": 4})", R"({"a": {"b": {"c": {"_old_": 1, "_new_": 9}}}})"},
    };
    for (const DiffCase& c : cases) {
        // Take "shorter array, changed element": index 0 is equal and left out, index 1 holds a
        // nested object diff, and index 2 exists only in the old array, so it gets just "_old_".
        const Json::Value result = DbChanges::diff(parseJson(c.oldValue), parseJson(c.newValue));
        // Parsed values are compared, not text, so member order and spacing in the expected text
        // do not matter. compactJson only formats the actual result for the failure message.
        EXPECT_EQ(parseJson(c.expected), result) << c.what << ": " << compactJson(result);
    }
}

TEST(DbChangesTest, IntegersOfDifferentSignednessAreEqualButRealsAreNot) {
    Json::Value oldDocument(Json::objectValue);
    Json::Value newDocument(Json::objectValue);
    oldDocument["n"] = Json::Value(Json::Int(5));
    newDocument["n"] = Json::Value(Json::UInt(5));
    // A signed 5 and an unsigned 5 count as equal, so no change is reported.
    EXPECT_TRUE(DbChanges::diff(oldDocument, newDocument).empty());

    // An integral real reads as "5.0", so it is a change.
    newDocument["n"] = Json::Value(5.0);
    EXPECT_EQ(parseJson(R"({"n": {"_old_": 5, "_new_": 5.0}})"), DbChanges::diff(oldDocument, newDocument));
}

TEST(DbChangesTest, MemberNamesAreMergedInByteOrder) {
    const std::vector<std::string> names =
        DbChanges::getAllMemberNames(parseJson(R"({"b": 1, "ab": 1, "Z": 1})"), parseJson(R"({"a": 1, "b": 2})"));
    // Byte order puts "Z" (uppercase) before every lowercase name, and "ab" before "b". A name
    // present on both sides, "b", appears once.
    EXPECT_EQ((std::vector<std::string>{"Z", "a", "ab", "b"}), names);
}

TEST(DbChangesTest, KeyTests) {
    EXPECT_EQ("_3", DbChanges::indexKey(3));
    // Together with the next loop, these fix which underscore forms count as reserved: "___" does,
    // while index keys such as "_12", "__", "_" and "__v" do not.
    for (const char* reserved : {"_old_", "_new_", "_type_", "_index_", "___"})
        EXPECT_TRUE(DbChanges::isReservedKey(reserved)) << reserved;
    for (const char* plain : {"_12", "__", "_", "name", "__v"}) EXPECT_FALSE(DbChanges::isReservedKey(plain)) << plain;

    EXPECT_TRUE(DbChanges::isArrayDiff(parseJson(R"({"_type_": "ARRAY"})")));
    // The "_type_" tag must be exactly "ARRAY", and a plain JSON array is not an array diff.
    EXPECT_FALSE(DbChanges::isArrayDiff(parseJson(R"({"_type_": "array"})")));
    EXPECT_FALSE(DbChanges::isArrayDiff(parseJson("[1]")));
    // A "_new_" member marks an addition even when its value is null.
    EXPECT_TRUE(DbChanges::isAdded(parseJson(R"({"_new_": null})")));
    // An object that only wraps a nested change is not a leaf change, and neither is a bare
    // number.
    EXPECT_FALSE(DbChanges::isLeafChange(parseJson(R"({"a": {"_new_": 1}})")));
    EXPECT_FALSE(DbChanges::isLeafChange(parseJson("3")));
}

}  // namespace DbChangesCases
}  // namespace
