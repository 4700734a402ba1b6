#include "Process/DatabaseStartup.h"

#include <cstdio>

#include "Database/DatabaseBackup.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {

bool boardFileExists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }

void moveAside(const std::string& boardPath, const std::string& suffix) {
    if (!boardFileExists(boardPath)) return;
    const std::string target = boardPath + suffix;
    if (std::rename(NRV::Paths::map(boardPath).c_str(), NRV::Paths::map(target).c_str()) == 0) {
        NRV_LOG_ERROR("Damaged database backup kept as %s", target.c_str());
    } else {
        NRV_LOG_ERROR("Could not keep the damaged database backup %s aside", boardPath.c_str());
    }
}

void keepDamagedCopiesAside(const std::string& basePath) {
    const std::string suffix = ".damaged-" + NRV::Text::time(NRV::System::timeMicros(), NRV::Text::TIME_FORMAT_FILE);
    for (int index = 1; index <= 2; ++index) {
        moveAside(DatabaseBackup::copyPath(basePath, index), suffix);
        moveAside(DatabaseBackup::checksumPath(basePath, index), suffix);
    }
}

}  // namespace

bool restoreWorkingDatabase(const DatabaseSettings& settings) {
    const std::string& base = settings.backupBasePath;
    if (!boardFileExists(DatabaseBackup::copyPath(base, 1)) && !boardFileExists(DatabaseBackup::copyPath(base, 2))) {
        DatabaseBackup::restoreDatabase(settings);
        return true;
    }

    NRV_LOG_INFO("Database with compression found, validating checksum");
    const DatabaseBackup::PairCheck newest = DatabaseBackup::checkPair(base, 1);
    const DatabaseBackup::PairCheck older = newest.sound ? DatabaseBackup::PairCheck() : DatabaseBackup::checkPair(base, 2);
    if (newest.sound || older.sound) {
        DatabaseBackup::restoreDatabase(settings);
        return false;
    }

    const DatabaseBackup::PairCheck& lastTried = older.exists ? older : newest;
    NRV_LOG_ERROR("Database MD5Sum error, expected: %s, got: %s. Initializing new Database", lastTried.expected.c_str(),
                  lastTried.actual.c_str());
    // Without them the restore below falls back to the plain database, and
    // the next backups cannot rotate them away.
    keepDamagedCopiesAside(base);
    DatabaseBackup::restoreDatabase(settings);
    return true;
}
