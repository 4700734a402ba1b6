// The configuration layers: building the current file, re-migrating it when a
// layer version changes, verifying it, and the stamped saves.
#include "core/ConfigurationDatabase.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "JsonFixture.h"
#include "LayerControllers.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {
namespace ConfigurationDatabaseCases {

using NRV::GWX::Database;
using NRV::Testing::compactJson;
using NRV::Testing::LayerControllerFactory;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

const char* const CURRENT = "/var/config/db.json";
const char* const DEFAULTS = "/etc/db_default.json";
const char* const OEM = "/var/oem/db.json";

// Version 2 changes each value and adds "newKey", so the migration cases show which layer every
// value came from.
const char* const DEFAULT_V1 = R"({"databaseInfo": {"version": "1"},
    "settings": {"name": "default", "port": 1}, "items": [{"id": "d"}], "extra": {"x": 1}})";
const char* const DEFAULT_V2 = R"({"databaseInfo": {"version": "2"},
    "settings": {"name": "default2", "port": 2, "newKey": true}, "items": [{"id": "d2"}], "extra": {"x": 2}})";
// The OEM layer overrides "name" and adds "oemKey".
const char* const OEM_O1 = R"({"databaseInfo": {"version": "o1"}, "settings": {"name": "oem", "oemKey": 1}})";

// What the current file records after it was built from these layers.
std::string info(const char* defaultVersion, const char* oemVersion) {
    std::string text = R"({"default": {"version": ")" + std::string(defaultVersion) +
                       R"(", "location": "/etc/db_default.json"}, "oem": )";
    if (oemVersion == nullptr) return text + "null}";
    return text + R"({"version": ")" + oemVersion + R"(", "location": "/var/oem/db.json"}})";
}

// The user values "mine", "u" and 99 occur in no layer, so the expectations show which of them
// survive.
std::string userFile(const std::string& recorded) {
    return R"({"databaseInfo": )" + recorded +
           R"(, "settings": {"name": "mine"}, "items": [{"id": "u"}], "extra": {"x": 99}})";
}

// Marker values for Case::expected, told apart from file contents by comparing texts.
const char* const UNTOUCHED = "untouched";
const char* const ABSENT = "absent";

struct Case {
    const char* what;
    std::string defaults;  // "" : no file
    std::string oem;
    std::string current;
    bool result;
    std::string expected;  // the current file afterwards, UNTOUCHED or ABSENT
    std::string keptAside;  // expected content of "db.json.bad"; "" : none
};

// Lists the folder's entries without "." and ".."; a folder that cannot be opened gives an empty
// set.
std::set<std::string> filesIn(const std::string& boardDirectory) {
    std::set<std::string> names;
    DIR* directory = ::opendir(NRV::Paths::map(boardDirectory).c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(directory);
    return names;
}

// Removing first means an empty content leaves the file absent rather than empty.
void place(const char* path, const std::string& content) {
    ::unlink(NRV::Paths::map(path).c_str());
    if (!content.empty()) writeBoardFile(path, content);
}

class ConfigurationLayers : public ::testing::Test {
protected:
    void SetUp() override {
        // The layer paths are process-wide and other tests move them; the
        // folder check below wants only what these tests write there.
        Database::setCurrentPath(CURRENT);
        Database::setDefaultPath(DEFAULTS);
        Database::setOemPath(OEM);
        NRV::Testing::removeBoardPath("/var/config");
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/config"));
        // Only the collections named here are migrated. "extra" is not named, and the cases expect
        // it to take the layer value over the user's 99.
        Database::setMigrationControllers({"items", "settings", "plain", "unknown"}, &factory);
    }
    // Clearing the controllers keeps them from reaching tests outside this fixture.
    void TearDown() override { Database::setMigrationControllers({}, nullptr); }
    LayerControllerFactory factory;
};

TEST_F(ConfigurationLayers, ReconcilesTheCurrentFileWithTheLayerVersions) {
    // "settings" keeps the user's "mine" and gains port and new keys from the layers. "items"
    // keeps the user list whole. On first start the OEM layer is merged in, yet "oem" is recorded
    // as null.
    const Case cases[] = {
        {"first start: a copy of the default layer with its version recorded", DEFAULT_V1, "", "", true,
         R"({"databaseInfo": )" + info("1", nullptr) +
             R"(, "settings": {"name": "default", "port": 1}, "items": [{"id": "d"}], "extra": {"x": 1}})",
         ""},
        {"first start with an OEM layer: merged over the default, OEM recorded as null", DEFAULT_V1, OEM_O1, "",
         true,
         R"({"databaseInfo": )" + info("1", nullptr) +
             R"(, "settings": {"name": "oem", "port": 1, "oemKey": 1}, "items": [{"id": "d"}], "extra": {"x": 1}})",
         ""},
        {"a new default version: the current file migrated over it, the new version recorded", DEFAULT_V2, "",
         userFile(info("1", nullptr)), true,
         R"({"databaseInfo": )" + info("2", nullptr) +
             R"(, "settings": {"name": "mine", "port": 2, "newKey": true}, "items": [{"id": "u"}],
                "extra": {"x": 2}})",
         ""},
        {"same default version, no OEM layer: nothing written", DEFAULT_V1, "", userFile(info("1", nullptr)), true,
         UNTOUCHED, ""},
        {"same default and OEM versions: nothing written", DEFAULT_V1, OEM_O1, userFile(info("1", "o1")), true,
         UNTOUCHED, ""},
        {"a new OEM version: rebuilt from default, OEM and current layers", DEFAULT_V1, OEM_O1,
         userFile(info("1", "o0")), true,
         R"({"databaseInfo": )" + info("1", "o1") +
             R"(, "settings": {"name": "mine", "port": 1, "oemKey": 1}, "items": [{"id": "u"}], "extra": {"x": 1}})",
         ""},
        {"an unreadable current file is kept aside and rebuilt from the default layer", DEFAULT_V1, "",
         "{\"settings\": broken", true,
         R"({"databaseInfo": )" + info("1", nullptr) +
             R"(, "settings": {"name": "default", "port": 1}, "items": [{"id": "d"}], "extra": {"x": 1}})",
         "{\"settings\": broken"},
        {"a current file that is not an object is kept aside too", DEFAULT_V1, "", "[1, 2]", true,
         R"({"databaseInfo": )" + info("1", nullptr) +
             R"(, "settings": {"name": "default", "port": 1}, "items": [{"id": "d"}], "extra": {"x": 1}})",
         "[1, 2]"},
        {"no default layer fails", "", "", userFile(info("1", nullptr)), false, UNTOUCHED, ""},
        {"no default layer and no current file fails and creates nothing", "", OEM_O1, "", false, ABSENT, ""},
    };
    // Each case resets all four files, so no case depends on what an earlier one left.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        place(DEFAULTS, test.defaults);
        place(OEM, test.oem);
        place(CURRENT, test.current);
        place("/var/config/db.json.bad", "");

        EXPECT_EQ(test.result, Database::reconcileVersions());

        if (test.expected == UNTOUCHED) {
            EXPECT_EQ(test.current, readBoardFile(CURRENT));
        } else if (test.expected == ABSENT) {
            EXPECT_NE(0, ::access(NRV::Paths::map(CURRENT).c_str(), F_OK));
        } else {
            const Json::Value current = parseJson(readBoardFile(CURRENT));
            EXPECT_EQ(parseJson(test.expected), current) << compactJson(current);
        }
        // A case with nothing kept aside expects an empty read of the ".bad" file.
        EXPECT_EQ(test.keptAside, readBoardFile("/var/config/db.json.bad"));
        // No intermediate layer is left behind.
        std::set<std::string> expectedFiles;
        if (test.expected != ABSENT) expectedFiles.insert("db.json");
        if (!test.keptAside.empty()) expectedFiles.insert("db.json.bad");
        // The folder must hold only db.json and, where expected, db.json.bad.
        EXPECT_EQ(expectedFiles, filesIn("/var/config"));
    }
}

TEST_F(ConfigurationLayers, MigratedFilesArePrivate) {
    place(DEFAULTS, DEFAULT_V1);
    place(OEM, OEM_O1);
    place(CURRENT, userFile(info("1", "o0")));
    ASSERT_TRUE(Database::reconcileVersions());
    struct stat status {};
    ASSERT_EQ(0, ::stat(NRV::Paths::map(CURRENT).c_str(), &status));
    // A file rebuilt from the layers gets mode 0600.
    EXPECT_EQ(0600u, status.st_mode & 0777u);
}

TEST_F(ConfigurationLayers, VerificationRepairsAndSavesOnlyWhenSomethingChanged) {
    const Json::Value live = parseJson(R"({"live": 1})");
    Database::instance().getRoot() = live;
    place(DEFAULTS, DEFAULT_V1);
    // The current file lacks "name" and has an item member "count" that the expected result drops.
    // The live root is set to a different document to show that verification reads the file.
    place(CURRENT, R"({"settings": {"port": 80}, "items": [{"id": "d", "count": "x"}, {"id": "u"}]})");
    ASSERT_TRUE(Database::verify());
    EXPECT_EQ(parseJson(R"({"settings": {"name": "default", "port": 80}, "items": [{"id": "d"}, {"id": "u"}]})"),
              parseJson(readBoardFile(CURRENT)));

    // A second verification finds nothing to repair and leaves the file alone.
    struct stat before {};
    struct stat after {};
    ASSERT_EQ(0, ::stat(NRV::Paths::map(CURRENT).c_str(), &before));
    ASSERT_TRUE(Database::verify());
    ASSERT_EQ(0, ::stat(NRV::Paths::map(CURRENT).c_str(), &after));
    // An unchanged inode is taken as proof that the second verification saved nothing.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The live document is not the one under verification.
    EXPECT_EQ(live, Database::instance().getRoot());

    // With no controllers, verification fails.
    Database::setMigrationControllers({}, &factory);
    EXPECT_FALSE(Database::verify());
    place(CURRENT, "");
    Database::setMigrationControllers({"settings"}, &factory);
    // With a controller but no current file, verification fails as well.
    EXPECT_FALSE(Database::verify());
}

TEST(ConfigurationDatabase, SnapshotKeepsTheLiveDocumentAsideUntilRollback) {
    Database& database = Database::instance();
    database.getRoot() = parseJson(R"({"live": 1})");
    // Switches the live root to the given document and keeps the previous one aside.
    ASSERT_TRUE(database.beginSnapshot(parseJson(R"({"first": 1})")));
    // A second snapshot while one is active changes nothing.
    ASSERT_TRUE(database.beginSnapshot(parseJson(R"({"second": 1})")));
    EXPECT_EQ(parseJson(R"({"first": 1})"), database.getRoot());
    ASSERT_TRUE(database.rollback());
    EXPECT_EQ(parseJson(R"({"live": 1})"), database.getRoot());
    // A rollback with no active snapshot still succeeds and leaves the root as it is.
    ASSERT_TRUE(database.rollback());
    EXPECT_EQ(parseJson(R"({"live": 1})"), database.getRoot());
}

TEST(ConfigurationDatabase, OnlyAFullSaveStampsTheFile) {
    writeBoardFile(CURRENT, R"({"databaseInfo": {"timestamp": "old"}, "system": {"a": 1}, "users": []})");
    Database& database = Database::instance();
    ASSERT_TRUE(database.reload());
    database.getRoot()["system"]["a"] = 2;

    // Writes only this collection, so the stored file keeps the old timestamp while the in-memory
    // "databaseInfo" gets a new one.
    ASSERT_TRUE(database.saveCollection("system"));
    Json::Value stored = parseJson(readBoardFile(CURRENT));
    EXPECT_EQ(2, stored["system"]["a"].asInt());
    EXPECT_EQ("old", stored["databaseInfo"]["timestamp"].asString());
    EXPECT_NE("old", database.getRoot()["databaseInfo"]["timestamp"].asString());

    ASSERT_TRUE(database.save());
    stored = parseJson(readBoardFile(CURRENT));
    const std::string stamp = stored["databaseInfo"]["timestamp"].asString();
    // A local date and time, a blank, and the time again in the stamp format.
    EXPECT_EQ(39u, stamp.size()) << stamp;
    EXPECT_EQ(' ', stamp[10]);
    EXPECT_EQ(' ', stamp[19]);
    EXPECT_EQ('T', stamp[30]);
}

TEST(ConfigurationDatabase, DefaultCollectionsComeFromTheLayerTheCurrentFileWasBuiltFrom) {
    // Reading a default collection moves the process-wide default path to
    // the recorded layer: it is put back for the tests that follow.
    struct DefaultPathKept {
        const std::string path = Database::getDefaultPath();
        ~DefaultPathKept() { Database::setDefaultPath(path); }
    } kept;
    writeBoardFile(DEFAULTS, R"({"settings": {"name": "fixed"}})");
    writeBoardFile("/etc/other_default.json", R"({"settings": {"name": "other"}})");
    writeBoardFile(CURRENT, R"({"databaseInfo": {"default": {"location": "/etc/other_default.json"}}})");
    // The collection comes from the location recorded in the current file, not from DEFAULTS.
    EXPECT_EQ(parseJson(R"({"name": "other"})"), Database::getDefaultCollection("settings"));
    // A collection that the layer lacks gives null.
    EXPECT_TRUE(Database::getDefaultCollection("missing").isNull());

    // A recorded layer that is gone falls back to the fixed default path.
    NRV::Testing::removeBoardPath("/etc/other_default.json");
    EXPECT_EQ(parseJson(R"({"name": "fixed"})"), Database::getDefaultCollection("settings"));
}

}  // namespace ConfigurationDatabaseCases
}  // namespace
