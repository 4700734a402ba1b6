#include <gtest/gtest.h>

#include <map>
#include <sqlite3.h>
#include <sys/stat.h>

#include "Database/BackupFiles.h"
#include "Database/DatabaseBackup.h"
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
    std::string base() const { return settings().backupBasePath; }

    // Opens the database, adds the gateways and takes a backup.
    int backupWithGateways(const std::vector<std::string>& euis, int allAtOnce = 1) {
        LoraDatabase database(settings().sourcePath);
        database.OpenDatabase();
        for (const std::string& eui : euis) {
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
        if (sqlite3_open_v2(mapped(boardPath).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT gateway_eui FROM gateways ORDER BY id;", -1, &statement, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    euis.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return euis;
    }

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
    writeBoardFile(base(), "database of an older installation");
    ASSERT_EQ(0, backupWithGateways({"0000000000000001"}));

    const std::string copy = readBoardFile(copyPath(base(), 1));
    std::string unpacked;
    ASSERT_TRUE(BackupFiles::gzipDecompress(copy, unpacked));
    EXPECT_EQ(readBoardFile(settings().sourcePath), unpacked);
    EXPECT_EQ(BackupFiles::md5Hex(copy) + "  " + base() + ".1.gz\n", readBoardFile(base() + ".md5.1"));
    EXPECT_EQ(32u, BackupFiles::md5Hex(copy).size());

    struct stat info;
    ASSERT_EQ(0, ::stat(mapped(copyPath(base(), 1)).c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    EXPECT_FALSE(exists(base()));
    EXPECT_FALSE(exists(copyPath(base(), 2))) << "no earlier pair to keep";
    EXPECT_FALSE(exists(copyPath(base(), 1) + ".new"));
}

TEST_F(DatabaseBackupTest, EachBackupKeepsThePreviousPairAsTheOlderOne) {
    ASSERT_EQ(0, backupWithGateways({"0000000000000001"}));
    const std::string firstCopy = readBoardFile(copyPath(base(), 1));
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
    EXPECT_TRUE(DatabaseBackup::checkPair(base(), 1).sound);
}

TEST_F(DatabaseBackupTest, RestoreTakesTheNewestSoundPairAndFallsBackToTheOlderOne) {
    ASSERT_EQ(0, backupWithGateways({"00000000000000aa"}));
    ASSERT_EQ(0, backupWithGateways({"00000000000000bb"}));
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
             copy[copy.size() / 2] ^= 0x40;
             writeBoardFile(base + ".1.gz", copy);
         },
         older},
        {"truncated with a matching checksum",
         [](const std::string& base) {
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
        EXPECT_TRUE(DatabaseBackup::restoreDatabase(settings())) << c.name;
        EXPECT_TRUE(log.contains("MD5 check passed on main db, loading database...")) << c.name;
        EXPECT_EQ(c.expected, gatewaysIn(settings().sourcePath)) << c.name;
    }
}

TEST_F(DatabaseBackupTest, WithoutASoundPairTheServerStartsAfreshButKeepsASoundSourceFile) {
    ASSERT_EQ(0, backupWithGateways({"00000000000000aa"}));
    ASSERT_EQ(0, backupWithGateways({"00000000000000bb"}));
    for (int index : {1, 2}) writeBoardFile(copyPath(base(), index), "garbage");
    const std::string expected = DatabaseBackup::checkPair(base(), 1).expected;

    {
        LogCapture log;
        EXPECT_FALSE(DatabaseBackup::restoreDatabase(settings()));
        EXPECT_TRUE(log.contains("Database MD5Sum error, expected: " + expected + ", got: " +
                                 BackupFiles::md5Hex("garbage") + ". Initializing new Database"));
        EXPECT_EQ((std::vector<std::string>{"00000000000000aa", "00000000000000bb"}), gatewaysIn(settings().sourcePath));
    }

    writeBoardFile(settings().sourcePath, "not a database");
    EXPECT_FALSE(DatabaseBackup::restoreDatabase(settings()));
    EXPECT_FALSE(exists(settings().sourcePath));
}

TEST_F(DatabaseBackupTest, WithoutCompressedCopiesThePlainDatabaseOfAnOlderInstallationIsUsed) {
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
        EXPECT_NE(0, database.BackupDatabase(1));
    }
    EXPECT_EQ(pairs, snapshotPairs());

    // A damaged newest copy is replaced, the sound older pair stays.
    ::unlink(mapped(settings().sourcePath).c_str());
    restorePairs(pairs);
    writeBoardFile(copyPath(base(), 1), "damaged");
    ASSERT_TRUE(DatabaseBackup::restoreDatabase(settings()));
    ASSERT_EQ(0, backupWithGateways({"00000000000000cc"}));
    EXPECT_EQ(pairs.at(copyPath(base(), 2)), readBoardFile(copyPath(base(), 2)));
    EXPECT_TRUE(DatabaseBackup::checkPair(base(), 1).sound);
}

}  // namespace
