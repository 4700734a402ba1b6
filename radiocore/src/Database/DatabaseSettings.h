#pragma once
// Where the database lives, set by the process start-up from its options
// and configuration before the database is built. Board paths: they are
// mapped into the private root when opened.
#include <string>

struct DatabaseSettings {
    // The process's run directory; the working copy is
    // runDirectory + "/lora/radiocore.db.run".
    std::string runDirectory = "/var/run";
    // The plain database file loaded at open and written by each save.
    std::string sourcePath = "/var/run/lora/radiocore.db";
    // The compressed backups are named from this path (".1.gz", ".md5.1",
    // ".2.gz", ".md5.2"); a plain file at this path itself is an older
    // installation's database.
    std::string backupBasePath = "/var/config/lora/radiocore.db";
    // Off: a backup only saves the source file.
    bool compression = true;

    std::string workingPath() const { return runDirectory + "/lora/radiocore.db.run"; }
};

// The process-wide settings.
DatabaseSettings& databaseSettings();
