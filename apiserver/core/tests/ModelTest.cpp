/*
 * Tests Model behaviour through TestModel over an in-memory JsonDatabase seeded from STORED:
 * request path resolution, type-checked merging, updates, save and destroy, validation messages,
 * and the version, timestamp and number helpers. The fixture rebuilds the database for every test,
 * and model() builds either the "lan" object collection or the "users" array collection keyed by
 * "username", registering the same array keys in both cases. Error code and message live on the
 * model and can build up across calls, so each table case builds a new model and checks the return
 * value, output, code and text together.
 */
#include "core/Model.h"

#include <gtest/gtest.h>

#include <regex>

#include "JsonFixture.h"
#include "TestModel.h"

namespace {
namespace ModelCases {

using NRV::API::JsonDatabase;
using NRV::API::Model;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::TestModel;

// "nothing": null lets a path stop at a stored null; hosts keyed by "mac" and pools registered
// with an empty key name exercise lookup by GUID; the third user has the digit username "7",
// showing that digits are read as an index, never as a GUID.
const char* const STORED = R"({
    "lan": {"ip": "192.168.2.1", "name": "lan", "nothing": null,
            "dhcp": {"enabled": true, "hosts": [{"mac": "aa", "ip": "1"}, {"mac": "bb", "ip": "2"}],
                     "pools": [{"id": "p"}]}},
    "users": [{"username": "alice", "ip": "1.1.1.1", "name": "alice"},
              {"username": "bob", "ip": "2.2.2.2", "name": "bob"},
              {"username": "7", "ip": "", "name": "seven"}]
})";

enum Kind { LAN, USERS };

class ModelTest : public ::testing::Test {
protected:
    // The root is overwritten with the parsed STORED text before each test, so tests can change it
    // freely.
    ModelTest() : database("/var/config/model.json") { database.getRoot() = parseJson(STORED); }

    // A model as its controller builds it: the object collection with its
    // stored data, or an empty element of the array collection.
    TestModel model(Kind kind, const Json::Value& data = Json::Value(), bool strict = true) {
        // With null data the LAN model takes the stored "lan" object; the USERS model starts from
        // the given data as one element keyed by "username".
        TestModel made = kind == LAN
                             ? TestModel(database, false, "lan", "", data.isNull() ? database.getRoot()["lan"] : data, strict)
                             : TestModel(database, true, "users", "username", data, strict);
        made.setArrayKey("lan/dhcp/hosts", "mac");
        // An empty key name makes any GUID lookup into "pools" fail with 404.
        made.setArrayKey("lan/dhcp/pools", "");
        made.setArrayKey("dhcp/hosts", "mac");  // updates look keys up by the path inside the data
        return made;
    }

    JsonDatabase database;
};

// "relative" strips everything up to a segment that ends with the collection name ("mylan"
// counts), while "database" needs that exact name as the first segment. "element" rewrites a GUID
// segment to its array index, "database" also resolves GUIDs in nested keyed arrays ("bb" is found
// by "mac" at index 1, giving "lan/dhcp/hosts/1/ip"), and "split" cuts a trailing index off an
// array path, adding the collection name in front when the path does not start with it ("3"
// becomes "lan/3").
TEST_F(ModelTest, ResolvesRequestPaths) {
    const struct {
        const char* operation;
        Kind kind;
        std::string path;
        std::string out;   // result on success
        int code;          // 0 for success
        std::string error;
    } cases[] = {
        {"relative", LAN, "", "", 400, "Path is emtpy"},
        {"element", LAN, "", "", 400, "Path is emtpy"},
        {"indexed", USERS, "", "", 400, "Path is emtpy"},
        {"database", LAN, "", "", 400, "Path is emtpy"},
        {"split", LAN, "", "", 400, "Path is empty and does not lead to an array"},

        {"relative", LAN, "lan/dhcp/enabled", "dhcp/enabled", 0, ""},
        {"relative", LAN, "lan", "", 0, ""},
        {"relative", LAN, "mylan/dhcp/", "dhcp", 0, ""},  // the collection anywhere in the path
        {"database", LAN, "mylan/dhcp", "", 400, "Path [mylan/dhcp] does not contain [lan]"},
        {"relative", LAN, "wan/x", "", 400, "Path [wan/x] does not contain [lan]"},
        {"relative", USERS, "users/bob/keys/0", "keys/0", 0, ""},
        {"relative", USERS, "users/bob", "", 0, ""},
        {"relative", USERS, "users", "", 400,
         "Path [users] leads to an array collection but there is no index to a model. Could not resolve relative "
         "path."},
        {"relative", USERS, "users/", "", 400,
         "Path [users/] leads to an array collection but there is no index to a model. Could not resolve relative "
         "path."},

        {"element", LAN, "lan/dhcp", "lan", 0, ""},
        {"element", USERS, "users/bob/ip", "users/1", 0, ""},
        {"element", USERS, "users/9", "users/9", 0, ""},  // an index is not checked here
        {"element", USERS, "users/7", "users/7", 0, ""},  // digits are an index, never a GUID
        {"element", USERS, "users", "", 400, "Path [users] leads to an array collection but there is no index to a model"},
        {"element", USERS, "users/carol", "", 400,
         "Path [users/carol] leads to a collection array but [carol] does not index into an element"},
        {"indexed", USERS, "users/bob/ip", "bob", 0, ""},

        {"database", LAN, "lan/dhcp/hosts/1/mac", "lan/dhcp/hosts/1/mac", 0, ""},
        {"database", LAN, "lan/dhcp/hosts/bb/ip", "lan/dhcp/hosts/1/ip", 0, ""},
        {"database", LAN, "lan/ip/deeper/still", "lan/ip/deeper/still", 0, ""},
        {"database", LAN, "lan/dhcp/hosts/5", "", 400, "Path [lan/dhcp/hosts/5] contains invalid index at [lan/dhcp/hosts][5]"},
        {"database", LAN, "lan/dhcp/hosts/zz", "", 404,
         "Path [lan/dhcp/hosts/zz] leads to NULL at at [lan/dhcp/hosts] using query [mac] == [zz]"},
        {"database", LAN, "lan/dhcp/pools/p", "", 404,
         "Path [lan/dhcp/pools/p] leads to an array with empty GUID key-name at [lan/dhcp/pools][p]"},
        {"database", LAN, "lan/missing/x", "", 400, "Path [lan/missing/x] leads to null at [lan][missing] HERE"},
        {"database", LAN, "lan/nothing/x", "", 400, "Path [lan/nothing/x] leads to null at [lan/nothing]"},
        {"database", USERS, "users/bob/name", "users/1/name", 0, ""},
        {"database", USERS, "users/7", "", 400, "Path [users/7] contains invalid index at [users][7]"},
        {"database", USERS, "users/-1", "", 400, "Path [users/-1] contains invalid index at [users][-1]"},

        {"split", LAN, "lan/dhcp/hosts/1/mac", "lan/dhcp/hosts#1", 0, ""},
        {"split", LAN, "dhcp/hosts/0", "dhcp/hosts#0", 0, ""},
        {"split", LAN, "lan/dhcp", "", 400, "Path [lan/dhcp] does not lead to an array"},
        {"split", LAN, "lan/ip/3", "", 400, "Path lan/ip does not lead to an array"},
        {"split", LAN, "3", "", 400, "Path lan/3 does not lead to an array"},
        {"split", USERS, "users/2", "users#2", 0, ""},
    };
    // Each case gets a new model so an earlier error does not carry into its code or message.
    for (const auto& c : cases) {
        TestModel subject = model(c.kind);
        const std::string operation = c.operation;
        std::string out;
        bool ok = false;
        if (operation == "relative") ok = subject.getRelativePath(c.path, out);
        if (operation == "element") ok = subject.resolveElementPath(c.path, out);
        if (operation == "indexed") ok = subject.resolveIndexedElementPath(c.path, out);
        if (operation == "database") ok = subject.resolveDatabasePath(c.path, out);
        if (operation == "split") {
            std::string arrayPath;
            int32_t index = -1;
            ok = subject.splitArrayIndexPath(c.path, arrayPath, index);
            // The array path and index are joined as "path#index" so one string comparison covers
            // both outputs.
            if (ok) out = arrayPath + "#" + std::to_string(index);
        }
        const std::string label = operation + " [" + c.path + "]";
        // Success must coincide with an error code of 0.
        EXPECT_EQ(c.code == 0, ok) << label;
        EXPECT_EQ(c.out, out) << label;
        EXPECT_EQ(c.code, subject.getErrorCode()) << label;
        EXPECT_EQ(c.error, subject.getError()) << label;
    }
}

// resolveIndexedElementPath writes the selector before it searches, so a failed lookup still
// leaves it set. resolveArrayElement returns the index for a GUID or for digits without a range
// check, and leaves the index unchanged on failure. On an object collection the first leaves the
// selector alone and succeeds, and the second fails without setting any error.
TEST_F(ModelTest, IndexedSelectorAndArrayElement) {
    TestModel users = model(USERS);
    std::string selector;
    EXPECT_FALSE(users.resolveIndexedElementPath("users/carol/ip", selector));
    EXPECT_EQ("carol", selector);  // written even when the search fails

    int32_t index = -1;
    EXPECT_TRUE(users.resolveArrayElement("users/bob/name", index));
    EXPECT_EQ(1, index);
    EXPECT_TRUE(users.resolveArrayElement("users/9", index));  // like the element path, not checked
    EXPECT_EQ(9, index);
    EXPECT_FALSE(users.resolveArrayElement("users/carol", index));
    EXPECT_EQ(9, index);

    TestModel lan = model(LAN);
    selector = "kept";
    EXPECT_TRUE(lan.resolveIndexedElementPath("lan/dhcp", selector));
    EXPECT_EQ("kept", selector);
    index = -1;
    EXPECT_FALSE(lan.resolveArrayElement("lan/dhcp/hosts/1", index));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(0, lan.getErrorCode());
    EXPECT_EQ("", lan.getError());
}

// Without lenient, a text or number source is converted to the target member's type only when
// nothing is lost: "12" into an int gives int 12, an int target takes unsigned 7 and 7.0 as they
// are but refuses -3.0, a real target takes ints as reals (3 becomes 3.0), a text target takes
// integer-valued numbers as text, and a bool target takes only "true" or "false" text. A null
// target takes anything, and arrays and objects refuse scalars. Objects merge member by member,
// while arrays are replaced whole. Lenient replaces the value on a mismatch.
TEST(ModelMerge, StrictMergeConvertsOnlyCompatibleTypes) {
    const struct {
        Json::Value target;
        Json::Value source;
        bool lenient;
        Json::Value expected;  // the member afterwards (on success)
        std::string error;     // empty for success
    } cases[] = {
        {5, "12", false, 12, ""},
        {5, "12.5", false, Json::Value(), "[m] value type mismatch [INT] to [STRING]"},
        {5, Json::Value(7u), false, Json::Value(7u), ""},
        {5, 7.0, false, 7.0, ""},
        {5, -3.0, false, Json::Value(), "[m] value type mismatch [INT] to [REAL]"},
        {5, true, false, Json::Value(), "[m] value type mismatch [INT] to [BOOL]"},
        {Json::Value(5u), "12", false, Json::Value(12u), ""},
        {Json::Value(5u), "-1", false, Json::Value(), "[m] value type mismatch [UINT] to [STRING]"},
        {Json::Value(5u), -1, false, Json::Value(), "[m] value type mismatch [UINT] to [INT]"},
        {Json::Value(5u), 7, false, 7, ""},
        {1.5, "2.5", false, 2.5, ""},
        {1.5, 3, false, 3.0, ""},
        {1.5, -3, false, -3.0, ""},
        {"7", 12, false, "12", ""},
        {"7", 12.0, false, "12", ""},
        {"7", 12.5, false, Json::Value(), "[m] value type mismatch [STRING] to [REAL]"},
        {"abc", 12, false, Json::Value(), "[m] value type mismatch [STRING] to [INT]"},
        {true, "false", false, false, ""},
        {false, "true", false, true, ""},
        {true, 1, false, Json::Value(), "[m] value type mismatch [BOOL] to [INT]"},
        {true, "yes", false, Json::Value(), "[m] value type mismatch [BOOL] to [STRING]"},
        {Json::Value(), "x", false, "x", ""},
        {Json::Value(Json::arrayValue), "x", false, Json::Value(), "[m] value type mismatch [ARRAY] to [STRING]"},
        {Json::Value(Json::objectValue), 1, false, Json::Value(), "[m] value type mismatch [OBJECT] to [INT]"},
        {"abc", 5, true, 5, ""},
        {5, parseJson(R"({"x": 1})"), true, parseJson(R"({"x": 1})"), ""},
        {parseJson(R"({"x": 1, "y": 2})"), parseJson(R"({"x": "3"})"), false, parseJson(R"({"x": 3, "y": 2})"), ""},
        {parseJson(R"({"x": [1]})"), parseJson(R"({"x": [2, 3]})"), false, parseJson(R"({"x": [2, 3]})"), ""},
    };
    for (const auto& c : cases) {
        Json::Value target(Json::objectValue);
        target["m"] = c.target;
        Json::Value source(Json::objectValue);
        source["m"] = c.source;
        int32_t code = 0;
        // Starting from 0 and a non-empty text shows that failure sets the code to 400 and
        // rewrites the message.
        std::string error = "earlier";
        const bool ok = Model::mergeChecked(target, source, code, error, c.lenient);
        const std::string label = compactJson(c.target) + " <- " + compactJson(c.source);
        EXPECT_EQ(c.error.empty(), ok) << label;
        if (ok) {
            EXPECT_EQ(c.expected, target["m"]) << label;
            // The type is checked on its own so a value that converts to a different numeric kind
            // shows up in a separate failure message.
            EXPECT_EQ(c.expected.type(), target["m"].type()) << label;
        } else {
            EXPECT_EQ(400, code) << label;
            EXPECT_EQ(c.error, error) << label;  // replaced, not appended
        }
    }
}

// Only an object can be merged into an object. A failure returns false with 400 rather than
// throwing, and a lenient merge of text into an object still fails and leaves the object
// unchanged.
TEST(ModelMerge, WrongShapesFailWithoutThrowing) {
    int32_t code = 0;
    std::string error;
    Json::Value target = parseJson("[1]");
    EXPECT_FALSE(Model::mergeChecked(target, parseJson(R"({"a": 1})"), code, error, false));
    EXPECT_EQ(400, code);
    EXPECT_EQ("Can only merge an object into an object.  Target Type [ARRAY] Data Type [OBJECT]", error);
    Json::Value object = parseJson(R"({"a": 1})");
    EXPECT_FALSE(Model::mergeChecked(object, Json::Value("text"), code, error, true));
    EXPECT_EQ(parseJson(R"({"a": 1})"), object);
}

TEST_F(ModelTest, UpdateChecksKeysTypesAndDepth) {
    // Eleven nested objects counting the outermost merge; twelve are refused.
    auto nested = [](int levels) {
        Json::Value data(Json::objectValue);
        for (int i = 1; i < levels; ++i) {
            Json::Value outer(Json::objectValue);
            outer["d"] = data;
            data = outer;
        }
        return data;
    };
    const struct {
        Kind kind;
        bool strict;
        std::string path;
        Json::Value data;
        int code;
        std::string error;
    } cases[] = {
        {LAN, true, "lan", parseJson(R"({"ip": "10.0.0.1"})"), 0, ""},
        {LAN, true, "lan", parseJson(R"({"gateway": "10.0.0.1"})"), 404,
         "Data contains key [gateway] which does not exist and is not allowed in [lan]"},
        {LAN, true, "lan", parseJson(R"({"mtu": 1500})"), 0, ""},  // allowed key
        {LAN, false, "lan", parseJson(R"({"gateway": "10.0.0.1"})"), 0, ""},
        {LAN, true, "lan/dhcp", parseJson(R"({"range": {"start": 1}})"), 404,
         "Data contains key [range] which does not exist and is not allowed in [lan/dhcp]"},
        {LAN, true, "lan", parseJson(R"({"dhcp": {"lease": 60}})"), 0, ""},
        {LAN, true, "lan/dhcp", parseJson("[1]"), 400,
         "path [lan/dhcp] leads to an incompatible element.  Path Element Type [OBJECT] Update Data Element Type "
         "[ARRAY]"},
        {LAN, true, "lan/vlan", parseJson("{}"), 400,
         "Relative path [vlan] does not lead to an element to update within model [test]"},
        {LAN, true, "wan", parseJson("{}"), 400, "Path [wan] does not contain [lan]"},
        {LAN, true, "lan/dhcp/hosts", parseJson(R"([{"mac": "cc"}])"), 0, ""},
        {LAN, true, "lan/dhcp/hosts", parseJson(R"([{"ip": "3"}])"), 400,
         "Data has to contain a guid key [mac] for uniqueness within array [lan/dhcp/hosts]"},
        {LAN, true, "lan/dhcp/hosts/0", parseJson(R"({"ip": "9"})"), 0, ""},
        {LAN, true, "lan/ip", Json::Value("10.1.1.1"), 0, ""},
        {LAN, true, "lan", parseJson(R"({"ip": 5})"), 400, "[ip] value type mismatch [STRING] to [INT]"},
        {LAN, false, "lan", parseJson(R"({"ip": 5})"), 0, ""},
        {LAN, false, "lan", nested(11), 0, ""},
        {LAN, false, "lan", nested(12), 405, "Node has reached maximum depth"},
        {USERS, true, "users", parseJson(R"({"username": "carol"})"), 0, ""},
        {USERS, true, "users/carol", parseJson(R"({"username": "carol"})"), 0, ""},
        {USERS, true, "users/carol/x", parseJson("{}"), 400,
         "Relative path [x] does not lead to an element to update within model [test]"},
        {USERS, true, "groups/1", parseJson("{}"), 400, "Can not update element [test] in [users] using path [groups/1]"},
    };
    for (const auto& c : cases) {
        // USERS models start with empty "username" and "name" so strict updates have those keys to
        // merge into.
        TestModel subject = model(c.kind, c.kind == USERS ? parseJson(R"({"username": "", "name": ""})") : Json::Value(),
                                  c.strict);
        // "mtu" is allowed here, which is why strict updates accept it although the stored "lan"
        // object has no such key.
        subject.allowKey("mtu");
        const std::string label = c.path + " " + compactJson(c.data);
        EXPECT_EQ(c.code == 0, subject.applyUpdate(c.path, c.data)) << label;
        EXPECT_EQ(c.code, subject.getErrorCode()) << label;
        EXPECT_EQ(c.error, subject.getError()) << label;
    }
}

// setData merges through the same checked conversion, so the text "false" becomes bool false
// because the stored value is a bool; "hosts" is absent from the data and keeps both elements.
TEST_F(ModelTest, UpdateMergesIntoTheModelData) {
    TestModel lan = model(LAN);
    ASSERT_TRUE(lan.setData(parseJson(R"({"ip": "10.0.0.1", "dhcp": {"enabled": "false"}})")));
    EXPECT_EQ("10.0.0.1", lan["ip"].asString());
    EXPECT_EQ(Json::Value(false), lan["dhcp"]["enabled"]);
    EXPECT_EQ(2u, lan["dhcp"]["hosts"].size());
    EXPECT_EQ("192.168.2.1", database.getRoot()["lan"]["ip"].asString());  // the database waits for save
}

// Saving a new element appends it at index 3, giving size 4. Saving it again finds the same
// element and replaces it, so the size stays 4. Destroying it leaves the earlier elements where
// they were. Destroying the object collection removes the whole "lan" member.
TEST_F(ModelTest, SaveAndDestroyWriteTheCollection) {
    TestModel carol = model(USERS, parseJson(R"({"username": "carol", "ip": "3.3.3.3", "name": "carol"})"));
    ASSERT_TRUE(carol.validateAndSave());
    EXPECT_EQ(4u, database.size("users", Json::Value()));
    carol["ip"] = "4.4.4.4";
    ASSERT_TRUE(carol.validateAndSave());  // replaces its element
    EXPECT_EQ(4u, database.size("users", Json::Value()));
    EXPECT_EQ("4.4.4.4", database.get("users/3/ip", Json::Value()).asString());
    ASSERT_TRUE(carol.applyDestroy());
    EXPECT_EQ(3u, database.size("users", Json::Value()));
    EXPECT_EQ("bob", database.get("users/1/username", Json::Value()).asString());

    TestModel lan = model(LAN);
    lan["ip"] = "10.9.9.9";
    ASSERT_TRUE(lan.validateAndSave());
    EXPECT_EQ("10.9.9.9", database.get("lan/ip", Json::Value()).asString());
    ASSERT_TRUE(lan.applyDestroy());
    EXPECT_FALSE(database.isObject("lan"));
}

// A failed validation writes nothing and sets 400. Messages from each check are joined without a
// separator, and running isValid again appends the same messages, doubling the text. A later
// applyUpdate failure replaces the text with its own message instead of appending.
TEST_F(ModelTest, FailedValidationSavesNothingAndMessagesAccumulate) {
    TestModel bad = model(USERS, parseJson(R"({"username": "dave", "ip": "999.1.1.1", "name": "much too long"})"));
    EXPECT_FALSE(bad.validateAndSave());
    EXPECT_EQ(3u, database.size("users", Json::Value()));
    EXPECT_EQ(400, bad.getErrorCode());
    const std::string once = "[ip] is not a valid ip address[name] can be a maximum of 8 characters";
    EXPECT_EQ(once, bad.getError());
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(once + once, bad.getError());

    EXPECT_FALSE(bad.applyUpdate("users/dave/zz", parseJson("{}")));
    EXPECT_EQ("Relative path [zz] does not lead to an element to update within model [test]", bad.getError());
}

// A non-negative integer or an integral real is taken as the version, 0 included. Text is accepted
// only when it parses to a positive number, so "0" gives 1. Anything else, including data that is
// not an object, gives 1. The timestamp is to the second and ends in Z.
TEST(ModelData, VersionAndTimestamp) {
    NRV::API::JsonDatabase database("/var/config/none.json");
    const struct {
        std::string data;
        unsigned version;
    } cases[] = {
        {"{}", 1},
        {R"({"__v": "abc"})", 1},
        {R"({"__v": "-3"})", 1},
        {R"({"__v": "0"})", 1},
        {R"({"__v": "5"})", 5},
        {R"({"__v": 0})", 0},
        {R"({"__v": 4})", 4},
        {R"({"__v": 4.0})", 4},
        {R"({"__v": 4.5})", 1},
        {R"({"__v": -2})", 1},
        {R"({"__v": true})", 1},
        {"[1]", 1},
        {"null", 1},
    };
    for (const auto& c : cases) {
        TestModel subject(database, false, "x", "", parseJson(c.data));
        EXPECT_EQ(c.version, subject.getVersion()) << c.data;
    }

    TestModel subject(database, false, "x", "", parseJson("{}"));
    subject.setVersion(3);
    EXPECT_EQ(3u, subject.getVersion());
    subject.stampTimestamp();
    EXPECT_TRUE(std::regex_match(subject["timestamp"].asString(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
        << subject["timestamp"].asString();

    TestModel list(database, false, "x", "", parseJson("[1]"));
    list.setVersion(3);  // data that is not an object is left alone
    list.stampTimestamp();
    // The cast compares the model's own value as a plain Json::Value.
    EXPECT_EQ(parseJson("[1]"), static_cast<const Json::Value&>(list));
}

// numberToString gives integer text for numbers, truncating reals (42.9 gives "42"), returns text
// unchanged, and gives empty text for other types. numberFromValue gives an unsigned 32-bit
// number: 42 from "42", 42 or 42.9, and 0 for negatives, non-numeric text, other types and values
// above the 32-bit range such as 5000000000.
TEST(ModelData, NumberTexts) {
    const struct {
        Json::Value node;
        std::string text;
        unsigned number;
    } cases[] = {
        {"42", "42", 42},
        {42, "42", 42},
        {Json::Value(42u), "42", 42},
        {42.9, "42", 42},
        {-7, "-7", 0},
        {"x", "x", 0},
        {true, "", 0},
        {Json::Value(Json::objectValue), "", 0},
        {Json::Value(Json::UInt64(5000000000u)), "5000000000", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, Model::numberToString(c.node)) << compactJson(c.node);
        EXPECT_EQ(c.number, Model::numberFromValue(c.node)) << compactJson(c.node);
    }
    EXPECT_EQ("UINT", Model::typeName(Json::uintValue));
    // A type value outside the enum falls back to a fixed text instead of failing.
    EXPECT_EQ("UKNOWN", Model::typeName(static_cast<Json::ValueType>(42)));
}

}  // namespace ModelCases
}  // namespace
