#pragma once
// Start-up restore of the database working copy.
#include "Database/DatabaseSettings.h"

// Puts the database the server goes on with in place of its source file:
// the working copy a killed process left, when it is sound and no backup is
// newer; else the newest backup that checks out (the working copy is then
// removed). When compressed backups exist but none checks out, they are renamed
// aside (".damaged-<time>", out of reach of the next backups' rotation), the
// failure is logged at error level and the plain database at the backup
// base path is tried instead. Returns the force-backup flag: true when the
// server should back up at once because no usable compressed copy existed
// or the working copy may hold more than the copies.
bool restoreWorkingDatabase(const DatabaseSettings& settings);
