/*
 * Tests how restoreWorkingDatabase chooses the database a starting server runs on: a working copy
 * at settings.workingPath(), compressed backup generations checked by checksum, or a plain
 * database at the backup base path. Each test gets its own run and config folders named after the
 * test. It builds SQLite databases holding a single marker row and reads back which marker ended
 * up at the source path. The helpers expect writeTwoGenerations to run first; checksums are then
 * spoiled, or modification times stamped relative to the newest backup, so call order matters. The
 * boolean result is checked as whether the restore asks for an immediate backup.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Database/DatabaseBackup.h"
#include "Database/DatabaseFiles.h"
#include "Process/DatabaseStartup.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

// A database folder and backup base of its own for every test.
class DatabaseStartupTest : public ::testing::Test {
public:
    // Every path is built from the running test's name, so no two tests share a database, backups
    // or working copy.
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        settings.runDirectory = "/var/run/" + name;
        settings.sourcePath = "/var/run/" + name + "/lora/radiocore.db";
        settings.backupBasePath = "/var/config/" + name + "/radiocore.db";
        // Both folders must exist before makeDatabase or writeCompressedCopies write into them.
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/" + name + "/lora"));
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/config/" + name));
    }

    // A database holding one row with `marker` at a board path.
    static void makeDatabase(const std::string& boardPath, const std::string& marker) {
        const std::string path = NRV::Paths::map(boardPath);
        // An earlier file is removed first; otherwise CREATE TABLE would fail on the existing
        // marker table.
        std::remove(path.c_str());
        sqlite3* db = nullptr;
        // An ASSERT inside a helper returns only from the helper; the calling test keeps running
        // but is marked failed.
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        // The marker is pasted into the SQL between single quotes, so it must not itself contain
        // one; every caller passes a fixed word.
        const std::string sql = "CREATE TABLE marker(text); INSERT INTO marker VALUES('" + marker + "');";
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }

    // The marker of the database now at the source path.
    std::string sourceMarker() const {
        sqlite3* db = nullptr;
        std::string marker;
        // Opened for reading only: nothing may have to be recovered in it.
        if (sqlite3_open_v2(NRV::Paths::map(settings.sourcePath).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            // The callback keeps the text of the last row it sees; with the single row
            // makeDatabase writes, that is the marker, and a failed open leaves the string empty.
            sqlite3_exec(
                db, "SELECT text FROM marker;",
                [](void* out, int, char** values, char**) {
                    *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
                    return 0;
                },
                &marker, nullptr);
        }
        // Closed even when the open failed, since sqlite3_open_v2 can return a handle in that case
        // too.
        sqlite3_close(db);
        return marker;
    }

    // Two backup generations: "older" in .2, "newest" in .1.
    void writeTwoGenerations() {
        // One staging file in the run folder is rebuilt between the two writes; the order of the
        // two writeCompressedCopies calls is what leaves "older" in the older generation.
        const std::string staging = "/var/run/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/staging.db";
        makeDatabase(staging, "older");
        ASSERT_TRUE(DatabaseBackup::writeCompressedCopies(staging, settings.backupBasePath));
        makeDatabase(staging, "newest");
        ASSERT_TRUE(DatabaseBackup::writeCompressedCopies(staging, settings.backupBasePath));
    }

    // Overwrites the checksum file of generation `index`; the tests below then expect that
    // generation to be rejected.
    void breakChecksum(int index) const {
        NRV::Testing::writeBoardFile(DatabaseBackup::checksumPath(settings.backupBasePath, index),
                                     "00000000000000000000000000000000  copy\n");
    }

    // Lists files in the backup folder whose names contain ".damaged-", the names the tests expect
    // rejected copies to be moved to.
    std::vector<std::string> damagedCopies() const {
        std::vector<std::string> names;
        // The folder is backupBasePath up to its last slash, e.g.
        // "/var/config/<test>/radiocore.db" gives "/var/config/<test>".
        const std::string folder = NRV::Paths::map(settings.backupBasePath.substr(0, settings.backupBasePath.rfind('/')));
        if (DIR* directory = opendir(folder.c_str())) {
            while (dirent* entry = readdir(directory)) {
                if (std::string(entry->d_name).find(".damaged-") != std::string::npos) names.push_back(entry->d_name);
            }
            closedir(directory);
        }
        return names;
    }

    // The working copy's board path, mapped for direct file checks and SQLite opens.
    std::string working() const { return NRV::Paths::map(settings.workingPath()); }

    // utimensat takes the access time then the modification time; both are set to `seconds`.
    static void setModified(const std::string& path, time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // Dates the working copy (and its log) `offset` seconds from the newest
    // backup.
    void dateWorkingCopy(time_t offset) const {
        // Both stamps derive from BACKUP_TIME, so only `offset` decides: +10 is newer than
        // generation 1, 0 is as old, -10 is older.
        setModified(NRV::Paths::map(DatabaseBackup::copyPath(settings.backupBasePath, 1)), BACKUP_TIME);
        setModified(working(), BACKUP_TIME + offset);
        // A -wal file left by leaveKilledWorkingCopy gets the same time as its database.
        if (NRV::System::fileExists(working() + "-wal")) setModified(working() + "-wal", BACKUP_TIME + offset);
    }

    // What a killed server leaves: its last rows only in the write-ahead
    // log, which nobody checkpointed.
    void leaveKilledWorkingCopy(const std::string& marker) const {
        // The child writes and then _exits without closing the connection, so SQLite never
        // checkpoints and the row stays only in the -wal file.
        const pid_t child = ::fork();
        if (child == 0) {
            sqlite3* db = nullptr;
            sqlite3_open(working().c_str(), &db);
            const std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE marker(text); INSERT INTO marker VALUES('" +
                                    marker + "');";
            ::_exit(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
        }
        // A status of 0 means the child exited normally with code 0, i.e. every statement
        // succeeded.
        int status = -1;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(0, status);
        // Guards the layout: without a log the case would only test a plain database.
        ASSERT_TRUE(NRV::System::fileExists(working() + "-wal"));
    }

    // Fixed modification time given to the newest backup; only offsets from it matter.
    static constexpr time_t BACKUP_TIME = 1700000000;
    // Paths for one test, filled by SetUp and passed to restoreWorkingDatabase.
    DatabaseSettings settings;
};

TEST_F(DatabaseStartupTest, AWorkingCopyLeftByAKilledServerIsUsedWhenSoundAndNotOlderThanTheBackups) {
    // One layout of the working copy, the marker the source must then hold, and whether the
    // working copy must survive.
    struct Case {
        const char* name;
        // Lays out the working copy once the backups exist.
        void (*layOut)(DatabaseStartupTest& test);
        const char* expectedMarker;
        // Checked three ways: as restoreWorkingDatabase's result, as whether the working file
        // still exists afterwards, and, when false, as the -wal file being gone.
        bool workingCopyKept;
    };
    const Case cases[] = {
        {"sound and newer",
         [](DatabaseStartupTest& t) {
             makeDatabase(t.settings.workingPath(), "working");
             t.dateWorkingCopy(10);
         },
         "working", true},
        {"sound and as old as the backup",
         [](DatabaseStartupTest& t) {
             makeDatabase(t.settings.workingPath(), "working");
             t.dateWorkingCopy(0);
         },
         "working", true},
        {"newest rows only in its log",
         [](DatabaseStartupTest& t) {
             t.leaveKilledWorkingCopy("working");
             t.dateWorkingCopy(10);
         },
         "working", true},
        {"sound and no backup checks out",
         [](DatabaseStartupTest& t) {
             makeDatabase(t.settings.workingPath(), "working");
             t.dateWorkingCopy(-10);
             // Older than the backups yet kept: with both generations failing their checksums and
             // no plain database, the working copy is the only sound choice.
             t.breakChecksum(1);
             t.breakChecksum(2);
         },
         "working", true},
        {"older than the backup (put back by hand)",
         [](DatabaseStartupTest& t) {
             t.leaveKilledWorkingCopy("working");
             // Dated before the backup, even a copy whose rows are still only in its log is
             // dropped in favour of generation 1.
             t.dateWorkingCopy(-10);
         },
         "newest", false},
        {"missing", [](DatabaseStartupTest&) {}, "newest", false},
        {"damaged",
         [](DatabaseStartupTest& t) {
             // 4096 bytes of 'x' lack the SQLite file header, so the copy cannot be opened as a
             // database.
             NRV::Testing::writeBoardFile(t.settings.workingPath(), std::string(4096, 'x'));
             t.dateWorkingCopy(10);
         },
         "newest", false},
        {"empty (killed before its first load)",
         [](DatabaseStartupTest& t) {
             // A zero-length file, dated newer than the backups, must still lose to them.
             NRV::Testing::writeBoardFile(t.settings.workingPath(), "");
             t.dateWorkingCopy(10);
         },
         "newest", false},
    };
    for (const Case& c : cases) {
        // Files from the previous case are removed, fresh generations are written, and only then
        // is this case's layout applied on top.
        DatabaseFiles::remove(working());
        DatabaseFiles::remove(NRV::Paths::map(settings.sourcePath));
        writeTwoGenerations();
        c.layOut(*this);

        // The restore runs after the layout, so it sees the modification times dateWorkingCopy
        // set.
        const bool forceBackup = restoreWorkingDatabase(settings);
        EXPECT_EQ(c.expectedMarker, sourceMarker()) << c.name;
        // Only a working copy that may hold more than the backups asks for
        // one at once.
        EXPECT_EQ(c.workingCopyKept, forceBackup) << c.name;
        EXPECT_EQ(c.workingCopyKept, NRV::System::fileExists(working())) << c.name;
        if (!c.workingCopyKept) {
            EXPECT_FALSE(NRV::System::fileExists(working() + "-wal")) << c.name << ": a log without its database";
        }
        // No case may leave a -wal beside the restored source.
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(settings.sourcePath) + "-wal")) << c.name;
    }
}

// A save into the source file cut short by a kill leaves its journal; the
// database restored in its place must not have that journal applied.
TEST_F(DatabaseStartupTest, AJournalLeftBesideTheSourceDoesNotReachTheRestoredDatabase) {
    writeTwoGenerations();
    // The source first holds a sound "saved" database, which the child below then changes without
    // committing.
    makeDatabase(settings.sourcePath, "saved");
    const std::string source = NRV::Paths::map(settings.sourcePath);
    // The child's transaction is still open when it _exits, so the rollback journal stays beside
    // the source.
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(source.c_str(), &db);
        // A small cache spills the changed pages into the file before the
        // commit that never comes.
        const int result = sqlite3_exec(db,
                                        "PRAGMA cache_size=1; BEGIN; UPDATE marker SET text='torn';"
                                        " CREATE TABLE filler(x); INSERT INTO filler SELECT randomblob(4000)"
                                        " FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n"
                                        " WHERE i<50) SELECT i FROM n);",
                                        nullptr, nullptr, nullptr);
        ::_exit(result == SQLITE_OK ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(0, status);
    // Guards the setup: without the journal, the test would prove nothing.
    ASSERT_TRUE(NRV::System::fileExists(source + "-journal"));

    // The source is taken from a backup, so no immediate backup is asked for. The journal must be
    // gone, and the source must hold "newest", neither "saved" nor "torn".
    EXPECT_FALSE(restoreWorkingDatabase(settings));
    EXPECT_FALSE(NRV::System::fileExists(source + "-journal"));
    EXPECT_EQ("newest", sourceMarker());
}

TEST_F(DatabaseStartupTest, NewestSoundCopyIsRestoredWithoutForcedBackup) {
    writeTwoGenerations();
    // With two sound generations, the newest is restored and no immediate backup is requested.
    EXPECT_FALSE(restoreWorkingDatabase(settings));
    EXPECT_EQ("newest", sourceMarker());
}

TEST_F(DatabaseStartupTest, OlderCopyServesWhenTheNewestFailsItsChecksum) {
    writeTwoGenerations();
    // Only generation 1 is spoiled, so generation 2 serves, and no file is expected to be set
    // aside.
    breakChecksum(1);
    EXPECT_FALSE(restoreWorkingDatabase(settings));
    EXPECT_EQ("older", sourceMarker());
    EXPECT_TRUE(damagedCopies().empty());
}

TEST_F(DatabaseStartupTest, DamagedCopiesAreKeptAsideAndThePlainDatabaseIsTried) {
    writeTwoGenerations();
    breakChecksum(1);
    breakChecksum(2);
    // The plain database sits at the backup base path itself, the name the compressed generations
    // are derived from.
    makeDatabase(settings.backupBasePath, "plain");

    // Falling back to the plain database asks for an immediate backup, unlike a restore from a
    // compressed generation.
    EXPECT_TRUE(restoreWorkingDatabase(settings));
    EXPECT_EQ("plain", sourceMarker());
    // Four ".damaged-" names are expected, and neither generation's copy may remain at its path.
    EXPECT_EQ(4u, damagedCopies().size());
    for (int index = 1; index <= 2; ++index) {
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(DatabaseBackup::copyPath(settings.backupBasePath, index))));
    }
}

TEST_F(DatabaseStartupTest, WithoutCompressedCopiesThePlainDatabaseIsUsedAndBackedUpAtOnce) {
    // No compressed generation exists at all; only the plain database is there.
    makeDatabase(settings.backupBasePath, "plain");
    EXPECT_TRUE(restoreWorkingDatabase(settings));
    EXPECT_EQ("plain", sourceMarker());
}

}  // namespace
