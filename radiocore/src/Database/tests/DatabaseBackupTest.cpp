/*
 * Tests the backup pairs of the database. Each backup writes a gzip copy with an md5sum-style
 * checksum file as pair 1 and moves the previous pair to slot 2. The tests cover restore picking
 * the newest sound pair or falling back to the older pair or to a plain file, recovery from staged
 * files a killed backup left, file modes under any umask, the time a pair is dated by, and
 * reconnecting after the source file was removed. Paths pass through mapped before any raw system
 * call.
 */
#include <gtest/gtest.h>

#include <map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Database/BackupFiles.h"
#include "Database/DatabaseBackup.h"
#include "Database/DatabaseFiles.h"
#include "Database/LoraDatabase.h"
#include "DatabaseTestSupport.h"

namespace {

using DatabaseBackup::checksumPath;
using DatabaseBackup::copyPath;
using DatabaseTest::LogCapture;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

class DatabaseBackupTest : public DatabaseTest::DatabaseFolders {
protected:
    // Pair files are named from this base by copyPath and checksumPath, e.g. base.1.gz and
    // base.md5.1.
    std::string base() const { return settings().backupBasePath; }

    // Opens the database, adds the gateways and takes a backup.
    int backupWithGateways(const std::vector<std::string>& euis, int allAtOnce = 1) {
        LoraDatabase database(settings().sourcePath);
        database.OpenDatabase();
        for (const std::string& eui : euis) {
            // INSERT OR IGNORE lets a later backup add an EUI that is already present without
            // failing.
            database.connection().query(nullptr,
                                        "INSERT OR IGNORE INTO gateways (gateway_eui, protocol_version, ip_address,"
                                        " ip_port, last_seen, created_at) VALUES (?, 2, '10.0.0.1', '1700', 'x', 'x');",
                                        {eui}, false);
        }
        return database.BackupDatabase(allAtOnce);
    }

    // The gateway EUIs of a plain database file; empty when it does not open.
    std::vector<std::string> gatewaysIn(const std::string& boardPath) const {
        std::vector<std::string> euis;
        sqlite3* db = nullptr;
        // Opened read-only with plain SQLite, so reading the result cannot change the file under
        // test.
        if (sqlite3_open_v2(mapped(boardPath).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT gateway_eui FROM gateways ORDER BY id;", -1, &statement, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    euis.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
                }
            }
            // SQLite's finalize and close accept null, so a failed prepare or open needs no
            // separate branch.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return euis;
    }

    // Holds both copies and both checksum files, so a test can damage them and put them back
    // before each case.
    std::map<std::string, std::string> snapshotPairs() const {
        std::map<std::string, std::string> files;
        for (int index : {1, 2}) {
            files[copyPath(base(), index)] = readBoardFile(copyPath(base(), index));
            files[checksumPath(base(), index)] = readBoardFile(checksumPath(base(), index));
        }
        return files;
    }
    void restorePairs(const std::map<std::string, std::string>& files) const {
        for (const auto& file : files) writeBoardFile(file.first, file.second);
    }
};

TEST_F(DatabaseBackupTest, BackupWritesAVerifiedCompressedCopyWithItsChecksumAndRemovesThePlainDatabase) {
    // A plain database left at the base path by an older installation must be gone after the
    // backup.
    writeBoardFile(base(), "database of an older installation");
    ASSERT_EQ(0, backupWithGateways({"0000000000000001"}));

    const std::string copy = readBoardFile(copyPath(base(), 1));
    std::string unpacked;
    // The copy must unpack to exactly the bytes of the source file.
    ASSERT_TRUE(BackupFiles::gzipDecompress(copy, unpacked));
    EXPECT_EQ(readBoardFile(settings().sourcePath), unpacked);
    // md5sum layout: the hex digest, two spaces, the path of the copy, then a newline.
    EXPECT_EQ(BackupFiles::md5Hex(copy) + "  " + base() + ".1.gz\n", readBoardFile(base() + ".md5.1"));
    EXPECT_EQ(32u, BackupFiles::md5Hex(copy).size());

    struct stat info;
    ASSERT_EQ(0, ::stat(mapped(copyPath(base(), 1)).c_str(), &info));
    // Mode 0600 means only the owner may read and write.
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    EXPECT_FALSE(exists(base()));
    EXPECT_FALSE(exists(copyPath(base(), 2))) << "no earlier pair to keep";
    // The staged .new file must not be left behind once the pair is in place.
    EXPECT_FALSE(exists(copyPath(base(), 1) + ".new"));
}

TEST_F(DatabaseBackupTest, EachBackupKeepsThePreviousPairAsTheOlderOne) {
    ASSERT_EQ(0, backupWithGateways({"0000000000000001"}));
    const std::string firstCopy = readBoardFile(copyPath(base(), 1));
    // After the second backup the first copy sits unchanged in slot 2, and its checksum line now
    // names the .2.gz path.
    ASSERT_EQ(0, backupWithGateways({"0000000000000002"}, 0));

    EXPECT_EQ(firstCopy, readBoardFile(copyPath(base(), 2)));
    EXPECT_EQ(BackupFiles::md5Hex(firstCopy) + "  " + base() + ".2.gz\n", readBoardFile(checksumPath(base(), 2)));
    EXPECT_TRUE(DatabaseBackup::checkPair(base(), 1).sound);
    EXPECT_TRUE(DatabaseBackup::checkPair(base(), 2).sound);

    // A clean database is not saved again, but its copies are rewritten.
    ::unlink(mapped(checksumPath(base(), 1)).c_str());
    LogCapture log;
    ASSERT_EQ(0, backupWithGateways({}));
    EXPECT_TRUE(log.contains("DB not dirty"));
    // Pair 1 checks sound again even though its checksum file was deleted before this backup.
    EXPECT_TRUE(DatabaseBackup::checkPair(base(), 1).sound);
}

TEST_F(DatabaseBackupTest, RestoreTakesTheNewestSoundPairAndFallsBackToTheOlderOne) {
    ASSERT_EQ(0, backupWithGateways({"00000000000000aa"}));
    ASSERT_EQ(0, backupWithGateways({"00000000000000bb"}));
    // Pair 1 holds aa and bb and pair 2 only aa; every case starts again from these files.
    const std::map<std::string, std::string> pairs = snapshotPairs();
    const std::vector<std::string> newest = {"00000000000000aa", "00000000000000bb"};
    const std::vector<std::string> older = {"00000000000000aa"};

    struct Case {
        const char* name;
        void (*damage)(const std::string& base);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"both sound", [](const std::string&) {}, newest},
        {"flipped byte",
         [](const std::string& base) {
             std::string copy = readBoardFile(base + ".1.gz");
             // XOR with 0x40 flips one bit in the middle of the copy, so its digest no longer
             // matches.
             copy[copy.size() / 2] ^= 0x40;
             writeBoardFile(base + ".1.gz", copy);
         },
         older},
        {"truncated with a matching checksum",
         [](const std::string& base) {
             // The checksum is recomputed for the cut copy, so the digest matches, yet restore
             // still has to fall back to pair 2.
             const std::string copy = readBoardFile(base + ".1.gz").substr(0, 40);
             writeBoardFile(base + ".1.gz", copy);
             writeBoardFile(base + ".md5.1", BackupFiles::md5sumLine(BackupFiles::md5Hex(copy), base + ".1.gz"));
         },
         older},
        {"checksum missing", [](const std::string& base) { ::unlink(NRV::Paths::map(base + ".md5.1").c_str()); },
         older},
    };
    for (const Case& c : cases) {
        restorePairs(pairs);
        c.damage(base());
        ::unlink(mapped(settings().sourcePath).c_str());
        LogCapture log;
        // Every case restores something; the restored EUIs show which pair was used.
        EXPECT_TRUE(DatabaseBackup::restoreDatabase(settings())) << c.name;
        EXPECT_TRUE(log.contains("MD5 check passed on main db, loading database...")) << c.name;
        EXPECT_EQ(c.expected, gatewaysIn(settings().sourcePath)) << c.name;
    }
}

TEST_F(DatabaseBackupTest, WithoutASoundPairTheServerStartsAfreshButKeepsASoundSourceFile) {
    ASSERT_EQ(0, backupWithGateways({"00000000000000aa"}));
    ASSERT_EQ(0, backupWithGateways({"00000000000000bb"}));
    // Both copies are overwritten, so neither matches its checksum.
    for (int index : {1, 2}) writeBoardFile(copyPath(base(), index), "garbage");
    // The expected digest is read first so that the whole log line can be matched.
    const std::string expected = DatabaseBackup::checkPair(base(), 1).expected;

    {
        LogCapture log;
        EXPECT_FALSE(DatabaseBackup::restoreDatabase(settings()));
        EXPECT_TRUE(log.contains("Database MD5Sum error, expected: " + expected + ", got: " +
                                 BackupFiles::md5Hex("garbage") + ". Initializing new Database"));
        // No pair restores, yet the sound source file stays with both gateways.
        EXPECT_EQ((std::vector<std::string>{"00000000000000aa", "00000000000000bb"}), gatewaysIn(settings().sourcePath));
    }

    // A source file that is not a database is removed, so the server starts from an empty one.
    writeBoardFile(settings().sourcePath, "not a database");
    EXPECT_FALSE(DatabaseBackup::restoreDatabase(settings()));
    EXPECT_FALSE(exists(settings().sourcePath));
}

TEST_F(DatabaseBackupTest, WithoutCompressedCopiesThePlainDatabaseOfAnOlderInstallationIsUsed) {
    // With compression off a backup writes only the source file; the test then copies it to the
    // base path to stand where an older installation kept it.
    databaseSettings().compression = false;
    ASSERT_EQ(0, backupWithGateways({"00000000000000cc"}));
    EXPECT_FALSE(exists(copyPath(base(), 1))) << "compression off: only the source file is saved";
    writeBoardFile(base(), readBoardFile(settings().sourcePath));
    ::unlink(mapped(settings().sourcePath).c_str());

    LogCapture log;
    EXPECT_TRUE(DatabaseBackup::restoreDatabase(settings()));
    EXPECT_TRUE(log.contains("Database with compression not found, using " + base()));
    EXPECT_EQ(std::vector<std::string>{"00000000000000cc"}, gatewaysIn(settings().sourcePath));
}

TEST_F(DatabaseBackupTest, BrokenSourceOrDamagedNewestCopyNeverReplacesASoundPair) {
    ASSERT_EQ(0, backupWithGateways({"00000000000000aa"}));
    ASSERT_EQ(0, backupWithGateways({"00000000000000bb"}));
    const std::map<std::string, std::string> pairs = snapshotPairs();

    // A source that does not load leaves the connection closed.
    writeBoardFile(settings().sourcePath, "not a database");
    {
        LoraDatabase database(settings().sourcePath);
        // A non-zero result, with the pairs unchanged byte for byte below.
        EXPECT_NE(0, database.BackupDatabase(1));
    }
    EXPECT_EQ(pairs, snapshotPairs());

    // A damaged newest copy is replaced, the sound older pair stays.
    ::unlink(mapped(settings().sourcePath).c_str());
    restorePairs(pairs);
    // With pair 1 damaged, restore uses pair 2. The next backup must write a new pair 1 without
    // moving the damaged copy over pair 2.
    writeBoardFile(copyPath(base(), 1), "damaged");
    ASSERT_TRUE(DatabaseBackup::restoreDatabase(settings()));
    ASSERT_EQ(0, backupWithGateways({"00000000000000cc"}));
    EXPECT_EQ(pairs.at(copyPath(base(), 2)), readBoardFile(copyPath(base(), 2)));
    EXPECT_TRUE(DatabaseBackup::checkPair(base(), 1).sound);
}

// A kill between the steps of a backup leaves staged files beside the pairs.
// Whatever step it hit, the next reader finds every pair whole: a copy never
// stands with another copy's checksum.
TEST_F(DatabaseBackupTest, APairCutShortByAKillIsCompletedOrDroppedBeforeAnyoneReadsIt) {
    ASSERT_EQ(0, backupWithGateways({"00000000000000aa"}));
    ASSERT_EQ(0, backupWithGateways({"00000000000000bb"}));
    const std::map<std::string, std::string> pairs = snapshotPairs();
    // The copies of pair 2 and pair 1 as they were before any kill.
    const std::string older = pairs.at(copyPath(base(), 2));
    const std::string newest = pairs.at(copyPath(base(), 1));
    const std::string next = "next copy";

    struct Case {
        const char* name;
        // The state the kill left, laid over the two pairs above.
        std::map<std::string, std::string> files;
        // What each pair holds afterwards.
        std::string expectedOlder;
        std::string expectedNewest;
    };
    const std::string b = base();
    // Files not yet renamed into a pair are dropped, and so is a checksum that fits no copy. Where
    // a copy was already renamed, its staged checksum is put in place beside it, as the
    // expectations of the second and fourth cases show.
    const Case cases[] = {
        {"older pair staged",
         {{b + ".2.gz.new", newest}, {b + ".md5.2.new", BackupFiles::md5sumLine(BackupFiles::md5Hex(newest), b + ".2.gz")}},
         older, newest},
        {"older copy renamed, its checksum not",
         {{b + ".2.gz", newest}, {b + ".md5.2.new", BackupFiles::md5sumLine(BackupFiles::md5Hex(newest), b + ".2.gz")}},
         newest, newest},
        {"newest copy staged half written",
         {{b + ".1.gz.new.tmp", next.substr(0, 4)}, {b + ".1.gz.new", next}},
         older, newest},
        {"newest copy renamed, its checksum not",
         {{b + ".1.gz", next}, {b + ".md5.1.new", BackupFiles::md5sumLine(BackupFiles::md5Hex(next), b + ".1.gz")}},
         older, next},
        {"a staged checksum that fits no copy",
         {{b + ".md5.1.new", BackupFiles::md5sumLine(BackupFiles::md5Hex("other"), b + ".1.gz")}},
         older, newest},
    };
    for (const Case& c : cases) {
        restorePairs(pairs);
        for (const auto& file : c.files) writeBoardFile(file.first, file.second);

        // After recovery no staged file may remain, and every checksum must match its copy.
        DatabaseBackup::finishInterruptedBackup(base());
        for (const auto& file : c.files) {
            if (file.first.find(".new") != std::string::npos) {
                EXPECT_FALSE(exists(file.first)) << c.name;
            }
        }
        EXPECT_EQ(c.expectedOlder, readBoardFile(copyPath(base(), 2))) << c.name;
        EXPECT_EQ(c.expectedNewest, readBoardFile(copyPath(base(), 1))) << c.name;
        for (int index : {1, 2}) {
            // md5sumHex reads the digest back out of a checksum line.
            EXPECT_EQ(BackupFiles::md5Hex(readBoardFile(copyPath(base(), index))),
                      BackupFiles::md5sumHex(readBoardFile(checksumPath(base(), index))))
                << c.name << ", pair " << index;
        }
    }
}

// Every file that holds the database is the owner's alone, also when the
// process runs with a umask that lets everyone read.
TEST_F(DatabaseBackupTest, EveryDatabaseFileIsPrivateWhateverTheUmask) {
    // A working copy left readable by an earlier build is made private too.
    NRV::Paths::makeDirectories(mapped(settings().runDirectory + "/lora"));
    writeBoardFile(settings().workingPath(), "", 0644);
    // With umask 0 every new file keeps the mode it is created with, so any 0600 found below is
    // set by the code itself.
    const mode_t savedUmask = ::umask(0);
    std::map<std::string, unsigned> modes;
    {
        LoraDatabase database(settings().sourcePath);
        database.OpenDatabase();
        ASSERT_EQ(0, database.BackupDatabase(1));
        ASSERT_EQ(0, database.BackupDatabase(0));
        // -wal and -shm are SQLite's write-ahead log and shared-memory files beside the working
        // copy.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string path = settings().workingPath() + suffix;
            struct stat info;
            ASSERT_EQ(0, ::stat(mapped(path).c_str(), &info)) << path;
            modes[path] = info.st_mode & 0777u;
        }
    }
    // SQLite gives a rollback journal the mode of its database; a
    // persistent one shows the journal the source file's saves use.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(mapped(settings().sourcePath).c_str(), &db));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA journal_mode=PERSIST; CREATE TABLE journaled(x);", nullptr,
                                          nullptr, nullptr));
        sqlite3_close(db);
    }
    ::umask(savedUmask);
    // The source file, its journal and both pairs are checked after the umask is restored.
    for (const std::string& path : {settings().sourcePath, settings().sourcePath + "-journal", copyPath(base(), 1), checksumPath(base(), 1),
                                    copyPath(base(), 2), checksumPath(base(), 2)}) {
        struct stat info;
        ASSERT_EQ(0, ::stat(mapped(path).c_str(), &info)) << path;
        modes[path] = info.st_mode & 0777u;
    }
    for (const auto& mode : modes) EXPECT_EQ(0600u, mode.second) << mode.first;
}

// Start-up compares the working copy's time with the backup's: a backup is
// never dated later than the working copy it was taken from, and any change
// after it dates the working copy later.
TEST_F(DatabaseBackupTest, ABackupIsDatedByTheWorkingCopyItWasTakenFrom) {
    LoraDatabase database(settings().sourcePath);
    database.OpenDatabase();
    ASSERT_EQ(0, database.BackupDatabase(1));
    const DatabaseBackup::PairCheck first = DatabaseBackup::checkPair(base(), 1);
    ASSERT_TRUE(first.sound);
    timespec working;
    ASSERT_TRUE(DatabaseFiles::modifiedTime(mapped(settings().workingPath()), working));
    // isEarlier(working, modified) being false means the pair is not dated after the working copy.
    EXPECT_FALSE(DatabaseFiles::isEarlier(working, first.modified));

    ASSERT_EQ(0, database.BackupDatabase(0));
    EXPECT_EQ(first.copy, readBoardFile(copyPath(base(), 2)));
    const DatabaseBackup::PairCheck rotated = DatabaseBackup::checkPair(base(), 2);
    EXPECT_EQ(first.modified.tv_sec, rotated.modified.tv_sec) << "the older pair keeps its date";
    EXPECT_EQ(first.modified.tv_nsec, rotated.modified.tv_nsec);
}

// The source file is removed once loaded; reopening must not load it as an
// empty database over the working copy.
TEST_F(DatabaseBackupTest, ReconnectingAfterTheSourceFileWasRemovedKeepsTheData) {
    LoraDatabase database(settings().sourcePath);
    database.OpenDatabase();
    database.connection().query(nullptr,
                                "INSERT INTO gateways (gateway_eui, protocol_version, ip_address, ip_port, last_seen,"
                                " created_at) VALUES ('00000000000000dd', 2, '10.0.0.1', '1700', 'x', 'x');",
                                false);
    // The source file goes while the working copy still holds the inserted gateway.
    DatabaseFiles::remove(mapped(settings().sourcePath));
    ASSERT_TRUE(database.reconnect());
    EXPECT_EQ("00000000000000dd", DatabaseTest::value(database.connection(), "SELECT gateway_eui FROM gateways;"));

    // A backup writes the source file again even when nothing changed.
    DatabaseFiles::remove(mapped(settings().sourcePath));
    ASSERT_EQ(0, database.BackupDatabase(1));
    EXPECT_EQ(std::vector<std::string>{"00000000000000dd"}, gatewaysIn(settings().sourcePath));
}

}  // namespace
