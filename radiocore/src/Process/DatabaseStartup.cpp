#include "Process/DatabaseStartup.h"

#include <cstdio>

#include "Database/DatabaseBackup.h"
#include "Database/DatabaseFiles.h"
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

// The modification time of the copy the backups would give: the newest
// sound pair, else the plain database of an older installation. False when
// there is none.
bool backupTime(const std::string& basePath, timespec& time) {
    for (int index = 1; index <= 2; ++index) {
        const DatabaseBackup::PairCheck pair = DatabaseBackup::checkPair(basePath, index);
        if (pair.sound) {
            time = pair.modified;
            return true;
        }
    }
    return DatabaseFiles::modifiedTime(NRV::Paths::map(basePath), time);
}

// A process that was killed leaves its working copy behind, with every
// change it committed. It is used when it is sound and no backup is newer
// (a backup put in place by hand is). Its time is read before the check,
// which may apply its write-ahead log.
bool workingCopyIsCurrent(const DatabaseSettings& settings) {
    const std::string working = NRV::Paths::map(settings.workingPath());
    timespec workingTime;
    if (!DatabaseFiles::modifiedTime(working, workingTime)) return false;
    if (!DatabaseFiles::isSound(working)) {
        NRV_LOG_ERROR("Working database %s is damaged, restoring from the backups", settings.workingPath().c_str());
        return false;
    }
    timespec restoredTime;
    if (backupTime(settings.backupBasePath, restoredTime) && DatabaseFiles::isEarlier(workingTime, restoredTime)) {
        NRV_LOG_INFO("Working database %s is older than its backups, restoring from them",
                     settings.workingPath().c_str());
        return false;
    }
    return true;
}

}  // namespace

bool restoreWorkingDatabase(const DatabaseSettings& settings) {
    const std::string& base = settings.backupBasePath;
    DatabaseBackup::finishInterruptedBackup(base);
    // A save cut short leaves a journal beside the source file. The source
    // may be replaced below, and a journal must not outlive its file.
    DatabaseFiles::settle(NRV::Paths::map(settings.sourcePath));

    if (workingCopyIsCurrent(settings)) {
        if (DatabaseFiles::copy(NRV::Paths::map(settings.workingPath()), NRV::Paths::map(settings.sourcePath))) {
            NRV_LOG_INFO("Working database %s is sound and not older than its backups, using it",
                         settings.workingPath().c_str());
            // What it holds beyond the backups reaches them at once.
            return true;
        }
        // Loading would overwrite it: it is kept under another name.
        const std::string kept = settings.workingPath() + ".kept";
        DatabaseFiles::remove(NRV::Paths::map(kept));
        std::rename(NRV::Paths::map(settings.workingPath()).c_str(), NRV::Paths::map(kept).c_str());
        NRV_LOG_ERROR("Could not copy the working database %s, kept as %s; restoring from the backups",
                      settings.workingPath().c_str(), kept.c_str());
    }
    // Loading replaces the working copy; its journals must go with it.
    DatabaseFiles::remove(NRV::Paths::map(settings.workingPath()));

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
