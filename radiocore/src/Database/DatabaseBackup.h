#pragma once
// The persistent copies of the database: two compressed copies, each with an
// md5sum checksum file, named from the backup base path:
//   newest  base + ".1.gz"  with  base + ".md5.1"
//   older   base + ".2.gz"  with  base + ".md5.2"
// Each pair is written under temporary names and renamed into place, the
// copy first and its checksum last; finishInterruptedBackup completes or
// drops a pair that a killed process left half renamed, so no reader takes
// a copy with another copy's checksum. The previous newest pair becomes the
// older one only when it checks out, so a sound pair exists at every moment.
// A copy's modification time is that of the working database it was taken
// from, so that start-up can tell whether the working copy is newer.
#include <ctime>
#include <string>

#include "Database/DatabaseSettings.h"

namespace DatabaseBackup {

std::string copyPath(const std::string& basePath, int index);
std::string checksumPath(const std::string& basePath, int index);

// Writes a new newest pair from the source file, its copy stamped with
// `takenAt` (by default the source file's modification time). Nothing is
// written when the source file is not a sound database. False (logged) when
// a step failed.
bool writeCompressedCopies(const std::string& sourcePath, const std::string& basePath,
                           const timespec* takenAt = nullptr);

// Completes the renames of a pair whose staged checksum matches the copy
// already in place, and removes every other staged file. Run before the
// pairs are read or written.
void finishInterruptedBackup(const std::string& basePath);

// What a pair holds, checked against its checksum and its gzip trailer.
struct PairCheck {
    bool exists = false;
    bool sound = false;
    std::string expected;  // checksum from the checksum file
    std::string actual;    // checksum of the copy
    std::string copy;      // the compressed copy as read
    std::string database;  // the unpacked database when sound
    timespec modified{};   // modification time of the copy
};
PairCheck checkPair(const std::string& basePath, int index);

// True when `content` is an SQLite database that passes its integrity check.
bool isSoundDatabase(const std::string& content);

// Start-up: puts the newest sound backup in place of the source file, the
// older one when the newest does not check out. Without compressed copies
// a plain database at the base path is used. When no copy checks out the
// server starts from a new database (a sound source file is kept). True
// when the source file holds a restored database.
bool restoreDatabase(const DatabaseSettings& settings);

}  // namespace DatabaseBackup
