#pragma once
// Start-up restore of the database working copy from the persistent backups.
#include "Database/DatabaseSettings.h"

// Puts the newest backup that checks out in place of the database source
// file. When compressed backups exist but none checks out, they are renamed
// aside (".damaged-<time>", out of reach of the next backups' rotation), the
// failure is logged at error level and the plain database at the backup
// base path is tried instead. Returns the force-backup flag: true when the
// server should back up at once because no usable compressed copy existed.
bool restoreWorkingDatabase(const DatabaseSettings& settings);
