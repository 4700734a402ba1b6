/*
 * Tests the file-backed JSON database, the strict JSON file reader and writer, and the runtime
 * database singleton. Each fixture test writes a file named after itself, so no two tests share a
 * file. The database tests cover load versus reload, failures that must keep both the in-memory
 * document and the file on disk, saving through a ".tmp" file with mode 0600, refusing documents
 * too deep to read back, and the path-based read, update, add and collection operations. The
 * reader tests show which loose JSON forms are refused and that a failed read leaves a null value.
 */
#include "core/JsonDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nrv/JsonNesting.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonFile.h"
#include "core/RuntimeDatabase.h"

namespace {
namespace JsonDatabaseCases {

using NRV::API::JsonDatabase;
using NRV::API::readJsonFile;
using NRV::API::writeJsonFile;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

const char* const STORED = R"({"lan": {"ip": "192.168.2.1"}, "users": [{"name": "a"}, {"name": "b"}], "n": 1})";

// A database over a fresh board file for each test.
class JsonDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is named after the running test, so each test gets its own file.
        path = "/var/config/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".json";
        writeBoardFile(path, STORED);
    }

    // Returns the permission bits, including setuid, setgid and sticky, of the mapped file, or 0
    // when stat fails.
    unsigned fileMode() const {
        struct stat info {};
        return ::stat(NRV::Paths::map(path).c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

    std::string path;
};

// Once loaded, load does not read the file again; only reload picks up the new content.
TEST_F(JsonDatabaseTest, LoadReadsOnceAndReloadReadsAgain) {
    JsonDatabase database(path);
    ASSERT_TRUE(database.load(Json::Value()));
    EXPECT_TRUE(database.isLoaded());
    EXPECT_EQ(parseJson(STORED), database.getRoot());

    writeBoardFile(path, R"({"other": true})");
    EXPECT_TRUE(database.load(Json::Value()));
    EXPECT_EQ(parseJson(STORED), database.getRoot());
    EXPECT_TRUE(database.reload());
    EXPECT_EQ(parseJson(R"({"other": true})"), database.getRoot());
}

// A failed load leaves the database unloaded with a null root, and a later load tries the file
// again.
TEST_F(JsonDatabaseTest, MissingFileFailsAndIsTriedAgain) {
    JsonDatabase database("/var/config/absent.json");
    EXPECT_FALSE(database.load(Json::Value()));
    EXPECT_FALSE(database.isLoaded());
    EXPECT_TRUE(database.getRoot().isNull());

    writeBoardFile("/var/config/absent.json", R"({"late": 1})");
    EXPECT_TRUE(database.load(Json::Value()));
    EXPECT_EQ(1, database.getRoot()["late"].asInt());
}

// A failed reload marks the database unloaded but keeps the previously read document.
TEST_F(JsonDatabaseTest, AFailedReloadKeepsTheDocument) {
    JsonDatabase database(path);
    ASSERT_TRUE(database.load(Json::Value()));
    writeBoardFile(path, R"({"half": )");
    EXPECT_FALSE(database.reload());
    EXPECT_FALSE(database.isLoaded());
    EXPECT_EQ(parseJson(STORED), database.getRoot());
}

// The reader refuses comments, nesting 2000 deep, duplicate keys, trailing text, a bare number,
// empty input and NaN, while "//" inside strings is accepted; each refusal also resets the value,
// which starts out as "stale", to null.
TEST(JsonFile, StrictReadingRefusesLooseFiles) {
    const struct {
        std::string content;
        bool ok;
    } cases[] = {
        {R"({"a": 1})", true},
        {"[1, 2]", true},
        {"{\"a\": 1 // note\n}", false},
        {"/* note */ {\"a\": 1}", false},
        {R"({"url": "http://x/y", "q": "\"//\""})", true},
        {std::string(2000, '[') + std::string(2000, ']'), false},
        {R"({"a": 1, "a": 2})", false},
        {R"({"a": 1} trailing)", false},
        {"42", false},
        {"", false},
        {R"({"a": NaN})", false},
    };
    for (const auto& c : cases) {
        writeBoardFile("/var/tmp/strict.json", c.content);
        Json::Value value = "stale";
        EXPECT_EQ(c.ok, readJsonFile("/var/tmp/strict.json", value, "")) << c.content;
        if (!c.ok) {
            EXPECT_TRUE(value.isNull()) << c.content;
        }
    }
}

// The third argument names a node inside the file; a missing node still reads successfully as
// null, while a missing file fails and also leaves null.
TEST(JsonFile, ReadsTheNodeAJsonPathNames) {
    writeBoardFile("/var/tmp/info.json", R"({"databaseInfo": {"version": 3}, "lan": {}})");
    Json::Value value;
    EXPECT_TRUE(readJsonFile("/var/tmp/info.json", value, "databaseInfo/version"));
    EXPECT_EQ(3, value.asInt());
    writeBoardFile("/var/tmp/info.json", R"({"lan": {}})");
    EXPECT_TRUE(readJsonFile("/var/tmp/info.json", value, "databaseInfo"));
    EXPECT_TRUE(value.isNull());
    EXPECT_FALSE(readJsonFile("/var/tmp/none.json", value, ""));
    EXPECT_TRUE(value.isNull());
}

TEST_F(JsonDatabaseTest, SaveIsPrivateAndLeavesNoTemporaryFile) {
    JsonDatabase database(path);
    ASSERT_TRUE(database.load(Json::Value()));
    ASSERT_TRUE(database.update("lan/ip", Json::Value(), "10.0.0.1"));
    EXPECT_TRUE(database.isModified());

    // A zero umask lets the check see the mode the save itself chooses, not one reduced by the
    // process mask; the old mask is restored straight after.
    const mode_t previous = ::umask(0);
    const bool saved = database.save();
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(database.isModified());
    EXPECT_EQ(0600u, fileMode());
    // The temporary file must be gone after a successful save.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(path + ".tmp")));
    Json::Value stored;
    ASSERT_TRUE(readJsonFile(path, stored, ""));
    EXPECT_EQ(database.getRoot(), stored);
}

TEST_F(JsonDatabaseTest, AFailedSaveLeavesTheOldFileByteForByte) {
    const std::string before = readBoardFile(path);
    JsonDatabase database(path);
    ASSERT_TRUE(database.load(Json::Value()));
    ASSERT_TRUE(database.remove("lan", Json::Value()));
    // The temporary file cannot be created where a directory stands.
    ASSERT_TRUE(NRV::Paths::makeDirectories(NRV::Paths::map(path + ".tmp")));

    EXPECT_FALSE(database.save());
    // A failed save keeps the modified flag, so the change is not lost.
    EXPECT_TRUE(database.isModified());
    EXPECT_EQ(before, readBoardFile(path));
    EXPECT_FALSE(writeJsonFile(path, database.getRoot()));
    EXPECT_EQ(before, readBoardFile(path));
}

TEST(JsonFile, AFailedRenameKeepsTheNewTextInTheTemporaryFile) {
    // Nothing can be renamed over a directory that holds a file.
    const std::string path = "/var/config/blocked.json";
    // A non-empty directory stands at the target path, so the temporary file can be written but
    // not renamed onto it.
    writeBoardFile(path + "/inside", "kept");
    LogCapture log;

    EXPECT_FALSE(writeJsonFile(path, parseJson(R"({"lan": {"ip": "10.0.0.1"}})")));
    EXPECT_TRUE(log.contains("[JSONDB] Unable to rename file [" + path + ".tmp] to [" + path +
                             "].  Save to file failed."))
        << log.text();
    // The failure must be reported as a rename failure only, because the write itself succeeded.
    EXPECT_FALSE(log.contains("Unable to write")) << log.text();
    Json::Value kept;
    ASSERT_TRUE(readJsonFile(path + ".tmp", kept, ""));
    EXPECT_EQ(parseJson(R"({"lan": {"ip": "10.0.0.1"}})"), kept);
    EXPECT_EQ("kept", readBoardFile(path + "/inside"));
}

// Arrays nested `depth` levels deep.
Json::Value nestedArrays(unsigned depth) {
    // Depth 1 is a single empty array, and each pass wraps the value in one more array: depth 3
    // gives [[[]]].
    Json::Value value(Json::arrayValue);
    for (unsigned level = 1; level < depth; ++level) {
        Json::Value outer(Json::arrayValue);
        outer.append(value);
        value.swap(outer);
    }
    return value;
}

TEST_F(JsonDatabaseTest, ADocumentTooDeepToReadBackIsNotSaved) {
    const std::string before = readBoardFile(path);
    JsonDatabase database(path);
    // The root object and "lan" add two levels, so arrays of JSON_NESTING_LIMIT - 1 levels end one
    // level past the limit and those of JSON_NESTING_LIMIT - 2 reach it exactly.
    ASSERT_TRUE(database.load(Json::Value()));
    // Two levels down ("lan", "ip"): one level past what a reader takes.
    ASSERT_TRUE(database.update("lan/ip", Json::Value(), nestedArrays(NRV::JSON_NESTING_LIMIT - 1)));
    // Both whole and per-collection saves refuse the document, and the file stays unchanged.
    EXPECT_FALSE(database.save());
    EXPECT_FALSE(database.saveCollection("lan"));
    EXPECT_TRUE(database.isModified());
    EXPECT_EQ(before, readBoardFile(path));

    JsonDatabase shallower(path);
    ASSERT_TRUE(shallower.load(Json::Value()));
    ASSERT_TRUE(shallower.update("lan/ip", Json::Value(), nestedArrays(NRV::JSON_NESTING_LIMIT - 2)));
    ASSERT_TRUE(shallower.save());
    Json::Value stored;
    ASSERT_TRUE(readJsonFile(path, stored, ""));
    EXPECT_EQ(shallower.getRoot(), stored);
}

// Update replaces an object member, and on an array it replaces the element matching the query or
// appends when none matches or the query is null; an empty path replaces the whole root. Add sets
// an object node or appends to an array; both fail on a missing parent or a non-container node.
TEST_F(JsonDatabaseTest, UpdateAndAddFollowTheNodeType) {
    const struct {
        const char* operation;
        std::string path;
        std::string query;
        std::string value;
        bool ok;
        std::string after;  // empty: unchanged
    } cases[] = {
        {"update", "lan/ip", "null", R"("10.0.0.1")", true,
         R"({"lan": {"ip": "10.0.0.1"}, "users": [{"name": "a"}, {"name": "b"}], "n": 1})"},
        {"update", "wan/ip", "null", R"("1.1.1.1")", false, ""},
        {"update", "users", R"({"name": "b"})", R"({"name": "b", "x": 1})", true,
         R"({"lan": {"ip": "192.168.2.1"}, "users": [{"name": "a"}, {"name": "b", "x": 1}], "n": 1})"},
        {"update", "users", R"({"name": "z"})", R"({"name": "z"})", true,
         R"({"lan": {"ip": "192.168.2.1"}, "users": [{"name": "a"}, {"name": "b"}, {"name": "z"}], "n": 1})"},
        {"update", "users", "null", R"({"name": "c"})", true,
         R"({"lan": {"ip": "192.168.2.1"}, "users": [{"name": "a"}, {"name": "b"}, {"name": "c"}], "n": 1})"},
        {"update", "", "null", R"({"n": 2})", true, R"({"n": 2})"},
        {"add", "lan", "null", R"({"ip": "1.2.3.4"})", true,
         R"({"lan": {"ip": "1.2.3.4"}, "users": [{"name": "a"}, {"name": "b"}], "n": 1})"},
        {"add", "users", "null", R"({"name": "c"})", true,
         R"({"lan": {"ip": "192.168.2.1"}, "users": [{"name": "a"}, {"name": "b"}, {"name": "c"}], "n": 1})"},
        {"add", "lan/gateway", "null", R"("1.2.3.4")", false, ""},
    };
    for (const auto& c : cases) {
        // A fresh database per case, so no case sees the change made by another.
        JsonDatabase database(path);
        ASSERT_TRUE(database.load(Json::Value()));
        const std::string operation = c.operation;
        const bool ok = operation == "add" ? database.add(c.path, parseJson(c.value))
                                           : database.update(c.path, parseJson(c.query), parseJson(c.value));
        EXPECT_EQ(c.ok, ok) << operation << " " << c.path;
        // The modified flag follows success exactly: a failed operation leaves it clear.
        EXPECT_EQ(c.ok, database.isModified()) << operation << " " << c.path;
        EXPECT_EQ(parseJson(c.after.empty() ? STORED : c.after), database.getRoot()) << operation << " " << c.path;
    }
}

TEST_F(JsonDatabaseTest, ReadOperationsSeeTheLiveDocument) {
    JsonDatabase database(path);
    ASSERT_TRUE(database.load(Json::Value()));
    // "/" names the root; an index past the end of an array yields null.
    EXPECT_EQ(parseJson(STORED), database.get("/", Json::Value()));
    EXPECT_EQ("b", database.get("users", parseJson(R"({"name": "b"})"))["name"].asString());
    EXPECT_TRUE(database.get("users/5", Json::Value()).isNull());
    EXPECT_EQ(2u, database.size("users", Json::Value()));
    // size counts array elements or object members and gives 0 for a scalar or a missing node.
    EXPECT_EQ(1u, database.size("lan", Json::Value()));
    EXPECT_EQ(0u, database.size("n", Json::Value()));
    EXPECT_EQ(0u, database.size("missing", Json::Value()));
    EXPECT_TRUE(database.isArray("users"));
    EXPECT_TRUE(database.isObject("lan"));
    EXPECT_FALSE(database.isArray("lan"));
    EXPECT_FALSE(database.isObject("missing"));
    EXPECT_EQ(2u, database.find("users", parseJson("{}"), 10, 0).size());

    // resolve returns a pointer into the live document, so writing through it is seen by later
    // reads; a missing node gives nullptr.
    Json::Value* live = database.resolve("lan/ip", Json::Value());
    ASSERT_NE(nullptr, live);
    *live = "10.1.1.1";
    EXPECT_EQ("10.1.1.1", database.query("lan/ip", Json::Value()).asString());
    EXPECT_EQ(nullptr, database.resolve("lan/none", Json::Value()));
}

TEST_F(JsonDatabaseTest, SaveCollectionWritesOnlyThatCollection) {
    JsonDatabase database(path);
    ASSERT_TRUE(database.load(Json::Value()));
    database.getRoot()["lan"]["ip"] = "10.0.0.1";
    database.getRoot()["n"] = 2;
    database.getRoot()["fresh"] = Json::Value(Json::objectValue);
    // The direct edits bypass update, so the modified flag is set by hand.
    database.setModified(true);

    const std::string before = readBoardFile(path);
    // A collection that exists only in memory cannot be saved on its own, and the file is left
    // unchanged.
    EXPECT_FALSE(database.saveCollection("fresh"));  // the file has no such collection
    EXPECT_EQ(before, readBoardFile(path));

    EXPECT_TRUE(database.saveCollection("lan"));
    // Only "lan" reaches the file; "n" and "fresh" are still unsaved, so the database stays
    // modified.
    EXPECT_TRUE(database.isModified());
    Json::Value stored;
    ASSERT_TRUE(readJsonFile(path, stored, ""));
    EXPECT_EQ("10.0.0.1", stored["lan"]["ip"].asString());
    EXPECT_EQ(1, stored["n"].asInt());
    EXPECT_FALSE(stored.isMember("fresh"));
}

TEST_F(JsonDatabaseTest, GetOrCreateCollectionCreatesOnlyWhatIsMissing) {
    JsonDatabase database(path);
    ASSERT_TRUE(database.load(Json::Value()));
    EXPECT_EQ(Json::Value(Json::arrayValue), database.getOrCreateCollection("status", true));
    EXPECT_EQ(Json::Value(Json::objectValue), database.getOrCreateCollection("wan", false));
    // An existing collection is returned with its contents, whatever the flag says.
    EXPECT_EQ(2u, database.getOrCreateCollection("users", false).size());
    EXPECT_TRUE(database.getRoot()["status"].isArray());

    // clear leaves an unloaded, null root, and getOrCreateCollection still creates an array on it.
    EXPECT_TRUE(database.clear());
    EXPECT_FALSE(database.isLoaded());
    EXPECT_TRUE(database.getRoot().isNull());
    EXPECT_TRUE(database.getOrCreateCollection("status", true).isArray());

    // A root that is not an object cannot hold collections; it stays as it is.
    writeBoardFile(path, "[1, 2]");
    ASSERT_TRUE(database.reload());
    // With an array root the returned collection is detached, so the append leaves the root
    // unchanged.
    database.getOrCreateCollection("status", true).append(1);
    EXPECT_EQ(parseJson("[1, 2]"), database.getRoot());
}

TEST(RuntimeDatabase, IsCreatedOnceAndNotMovedByALaterPath) {
    NRV::GWX::RuntimeDatabase& first = NRV::GWX::RuntimeDatabase::instance();
    const std::string path = first.getPath();
    // The path was fixed when the instance was first created; a later setPath moves neither the
    // instance nor its path.
    NRV::GWX::RuntimeDatabase::setPath("/var/run/elsewhere.json");
    EXPECT_EQ(&first, &NRV::GWX::RuntimeDatabase::instance());
    EXPECT_EQ(path, NRV::GWX::RuntimeDatabase::instance().getPath());
    EXPECT_NE(static_cast<JsonDatabase*>(&first), &NRV::GWX::Database::instance());

    // Nothing loads it: collections live in memory only (and as long as the
    // process, so an earlier run of this test may have added to it).
    first.getOrCreateCollection("status", true);
    const std::size_t before = first.size("status", Json::Value());
    EXPECT_TRUE(first.add("status", parseJson(R"({"id": 1})")));
    EXPECT_EQ(before + 1, first.size("status", Json::Value()));
    // Nothing saves the runtime database, so no file appears at its path.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(path)));
}

}  // namespace JsonDatabaseCases
}  // namespace
