#include <gtest/gtest.h>

#include <dirent.h>
#include <sqlite3.h>

#include "Database/DatabaseBackup.h"
#include "Process/DatabaseStartup.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

// A database folder and backup base of its own for every test.
class DatabaseStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        settings.runDirectory = "/var/run/" + name;
        settings.sourcePath = "/var/run/" + name + "/lora/radiocore.db";
        settings.backupBasePath = "/var/config/" + name + "/radiocore.db";
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/" + name + "/lora"));
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/config/" + name));
    }

    // A database holding one row with `marker` at a board path.
    static void makeDatabase(const std::string& boardPath, const std::string& marker) {
        const std::string path = NRV::Paths::map(boardPath);
        std::remove(path.c_str());
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        const std::string sql = "CREATE TABLE marker(text); INSERT INTO marker VALUES('" + marker + "');";
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }

    // The marker of the database now at the source path.
    std::string sourceMarker() const {
        sqlite3* db = nullptr;
        std::string marker;
        if (sqlite3_open_v2(NRV::Paths::map(settings.sourcePath).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_exec(
                db, "SELECT text FROM marker;",
                [](void* out, int, char** values, char**) {
                    *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
                    return 0;
                },
                &marker, nullptr);
        }
        sqlite3_close(db);
        return marker;
    }

    // Two backup generations: "older" in .2, "newest" in .1.
    void writeTwoGenerations() {
        const std::string staging = "/var/run/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/staging.db";
        makeDatabase(staging, "older");
        ASSERT_TRUE(DatabaseBackup::writeCompressedCopies(staging, settings.backupBasePath));
        makeDatabase(staging, "newest");
        ASSERT_TRUE(DatabaseBackup::writeCompressedCopies(staging, settings.backupBasePath));
    }

    void breakChecksum(int index) const {
        NRV::Testing::writeBoardFile(DatabaseBackup::checksumPath(settings.backupBasePath, index),
                                     "00000000000000000000000000000000  copy\n");
    }

    std::vector<std::string> damagedCopies() const {
        std::vector<std::string> names;
        const std::string folder = NRV::Paths::map(settings.backupBasePath.substr(0, settings.backupBasePath.rfind('/')));
        if (DIR* directory = opendir(folder.c_str())) {
            while (dirent* entry = readdir(directory)) {
                if (std::string(entry->d_name).find(".damaged-") != std::string::npos) names.push_back(entry->d_name);
            }
            closedir(directory);
        }
        return names;
    }

    DatabaseSettings settings;
};

TEST_F(DatabaseStartupTest, NewestSoundCopyIsRestoredWithoutForcedBackup) {
    writeTwoGenerations();
    EXPECT_FALSE(restoreWorkingDatabase(settings));
    EXPECT_EQ("newest", sourceMarker());
}

TEST_F(DatabaseStartupTest, OlderCopyServesWhenTheNewestFailsItsChecksum) {
    writeTwoGenerations();
    breakChecksum(1);
    EXPECT_FALSE(restoreWorkingDatabase(settings));
    EXPECT_EQ("older", sourceMarker());
    EXPECT_TRUE(damagedCopies().empty());
}

TEST_F(DatabaseStartupTest, DamagedCopiesAreKeptAsideAndThePlainDatabaseIsTried) {
    writeTwoGenerations();
    breakChecksum(1);
    breakChecksum(2);
    makeDatabase(settings.backupBasePath, "plain");

    EXPECT_TRUE(restoreWorkingDatabase(settings));
    EXPECT_EQ("plain", sourceMarker());
    EXPECT_EQ(4u, damagedCopies().size());
    for (int index = 1; index <= 2; ++index) {
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(DatabaseBackup::copyPath(settings.backupBasePath, index))));
    }
}

TEST_F(DatabaseStartupTest, WithoutCompressedCopiesThePlainDatabaseIsUsedAndBackedUpAtOnce) {
    makeDatabase(settings.backupBasePath, "plain");
    EXPECT_TRUE(restoreWorkingDatabase(settings));
    EXPECT_EQ("plain", sourceMarker());
}

}  // namespace
