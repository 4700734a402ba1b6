#include "Database/DatabaseBackup.h"

#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

#include "Database/BackupFiles.h"
#include "Database/LoraDatabase.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace DatabaseBackup {

namespace {

// The database and its copies hold session keys: owner only.
const unsigned DATABASE_FILE_MODE = 0600;

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool writeFile(const std::string& boardPath, const std::string& content) {
    const std::string path = NRV::Paths::map(boardPath);
    NRV::Paths::makeDirectories(parentOf(path));
    if (NRV::System::writeFileAtomic(path, content, DATABASE_FILE_MODE)) return true;
    NRV_LOG_ERROR("Database backup: could not write %s", boardPath.c_str());
    return false;
}

bool readBoardFile(const std::string& boardPath, std::string& content) {
    return NRV::System::readFile(NRV::Paths::map(boardPath), content);
}

}  // namespace

std::string copyPath(const std::string& basePath, int index) {
    return basePath + "." + std::to_string(index) + ".gz";
}

std::string checksumPath(const std::string& basePath, int index) {
    return basePath + ".md5" + "." + std::to_string(index);
}

bool isSoundDatabase(const std::string& content) {
    if (content.empty()) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool sound = false;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(content.data()));
    const sqlite3_int64 size = static_cast<sqlite3_int64>(content.size());
    if (sqlite3_deserialize(db, "main", bytes, size, size, SQLITE_DESERIALIZE_READONLY) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* answer = sqlite3_column_text(statement, 0);
            sound = answer != nullptr && std::string(reinterpret_cast<const char*>(answer)) == "ok";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return sound;
}

PairCheck checkPair(const std::string& basePath, int index) {
    PairCheck check;
    if (!readBoardFile(copyPath(basePath, index), check.copy)) return check;
    check.exists = true;
    std::string line;
    readBoardFile(checksumPath(basePath, index), line);
    check.expected = BackupFiles::md5sumHex(line);
    check.actual = BackupFiles::md5Hex(check.copy);
    if (check.expected != check.actual) return check;
    if (!BackupFiles::gzipDecompress(check.copy, check.database) || !isSoundDatabase(check.database)) {
        NRV_LOG_WARNING("Database backup %s is damaged", copyPath(basePath, index).c_str());
        check.database.clear();
        return check;
    }
    check.sound = true;
    return check;
}

bool writeCompressedCopies(const std::string& sourcePath, const std::string& basePath) {
    std::string database;
    if (!readBoardFile(sourcePath, database)) {
        NRV_LOG_ERROR("Database backup: could not read %s", sourcePath.c_str());
        return false;
    }
    if (!isSoundDatabase(database)) {
        NRV_LOG_ERROR("Database backup: %s is not a sound database, backups left as they are", sourcePath.c_str());
        return false;
    }
    std::string compressed;
    if (!BackupFiles::gzipCompress(database, compressed)) {
        NRV_LOG_ERROR("Database backup: could not compress %s", sourcePath.c_str());
        return false;
    }

    // The new copy is staged and read back before anything else is touched,
    // so a copy that did not reach the flash whole never replaces a pair.
    const std::string staged = copyPath(basePath, 1) + ".new";
    if (!writeFile(staged, compressed)) return false;
    std::string written;
    std::string unpacked;
    if (!readBoardFile(staged, written) || !BackupFiles::gzipDecompress(written, unpacked) || unpacked != database) {
        NRV_LOG_ERROR("Database backup: %s does not read back", staged.c_str());
        ::unlink(NRV::Paths::map(staged).c_str());
        return false;
    }
    const std::string checksum = BackupFiles::md5Hex(written);

    // The newest pair becomes the older one only when it checks out; a
    // damaged newest pair must not replace a sound older one.
    const PairCheck previous = checkPair(basePath, 1);
    if (previous.sound) {
        if (!writeFile(copyPath(basePath, 2), previous.copy) ||
            !writeFile(checksumPath(basePath, 2), BackupFiles::md5sumLine(previous.actual, copyPath(basePath, 2)))) {
            ::unlink(NRV::Paths::map(staged).c_str());
            return false;
        }
    } else if (previous.exists) {
        NRV_LOG_WARNING("Database backup %s does not check out, %s kept", copyPath(basePath, 1).c_str(),
                        copyPath(basePath, 2).c_str());
    }

    if (std::rename(NRV::Paths::map(staged).c_str(), NRV::Paths::map(copyPath(basePath, 1)).c_str()) != 0) {
        NRV_LOG_ERROR("Database backup: could not rename %s", staged.c_str());
        ::unlink(NRV::Paths::map(staged).c_str());
        return false;
    }
    return writeFile(checksumPath(basePath, 1), BackupFiles::md5sumLine(checksum, copyPath(basePath, 1)));
}

bool restoreDatabase(const DatabaseSettings& settings) {
    const std::string& base = settings.backupBasePath;
    if (!NRV::System::fileExists(NRV::Paths::map(copyPath(base, 1))) &&
        !NRV::System::fileExists(NRV::Paths::map(copyPath(base, 2)))) {
        NRV_LOG_INFO("Database with compression not found, using %s", base.c_str());
        std::string plain;
        return readBoardFile(base, plain) && writeFile(settings.sourcePath, plain);
    }

    const PairCheck newest = checkPair(base, 1);
    const PairCheck older = newest.sound ? PairCheck() : checkPair(base, 2);
    const PairCheck& restored = newest.sound ? newest : older;
    if (restored.sound) {
        if (!writeFile(settings.sourcePath, restored.database)) return false;
        NRV_LOG_INFO("MD5 check passed on main db, loading database...");
        return true;
    }

    NRV_LOG_ERROR("Database MD5Sum error, expected: %s, got: %s. Initializing new Database", newest.expected.c_str(),
                  newest.actual.c_str());
    // A sound source file left by an earlier run of the process holds the
    // last save; it is kept rather than lost with the damaged copies.
    std::string current;
    if (readBoardFile(settings.sourcePath, current) && isSoundDatabase(current)) {
        NRV_LOG_WARNING("Keeping the database in %s", settings.sourcePath.c_str());
    } else {
        ::unlink(NRV::Paths::map(settings.sourcePath).c_str());
    }
    return false;
}

}  // namespace DatabaseBackup

namespace {

// Backups run from the backup thread, the console and start-up and exit.
NRV::Lock& backupLock() {
    static NRV::Lock lock;
    return lock;
}

}  // namespace

int LoraDatabase::BackupDatabase(int allAtOnce) {
    NRV::LockGuard guard(backupLock());
    SqlDb::Client client(&m_connection);
    client.query("REINDEX; VACUUM;", false);

    // A connection whose source did not load must not overwrite the backups.
    if (!m_connection.isOpen()) {
        NRV_LOG_ERROR("Database backup skipped, the database is not open");
        return SQLITE_CANTOPEN;
    }
    const int result = m_connection.saveIfDirty(allAtOnce != 0);
    if (result != SQLITE_OK) return result;

    const DatabaseSettings& settings = databaseSettings();
    if (!settings.compression) return SQLITE_OK;
    if (!DatabaseBackup::writeCompressedCopies(m_connection.getSourcePath(), settings.backupBasePath)) {
        return SQLITE_IOERR;
    }
    // A plain database of an older installation is replaced by the copies.
    const std::string plain = NRV::Paths::map(settings.backupBasePath);
    if (NRV::System::fileExists(plain) && ::unlink(plain.c_str()) != 0) {
        NRV_LOG_ERROR("Could not remove %s", settings.backupBasePath.c_str());
    }
    return SQLITE_OK;
}
