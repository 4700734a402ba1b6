#pragma once
// The files of one SQLite database on disk: the database itself and the
// journals SQLite keeps beside it ("-wal", "-shm", "-journal"). They hold
// session keys, so they are the owner's alone whatever the umask. Paths are
// file-system paths (already mapped into the private root).
#include <ctime>
#include <string>

struct sqlite3;

namespace DatabaseFiles {

const unsigned PRIVATE_FILE_MODE = 0600;
const unsigned PRIVATE_DIRECTORY_MODE = 0700;

// Creates the file empty when it is missing (an empty file is an empty
// database to SQLite) and gives it mode 0600. SQLite creates a database's
// journals with the database file's mode, so they follow.
bool makePrivate(const std::string& path);
// Creates the directory (mode 0700) and its parents; an existing directory
// is left as it is.
bool makePrivateDirectory(const std::string& path);

// Removes the database file and its journals. A journal must never outlive
// its database: SQLite would apply it to the next file of that name.
void remove(const std::string& path);
void removeJournals(const std::string& path);
// Lets SQLite roll back what a write cut short left in the database (a hot
// journal), then removes its journals, so that the file may be replaced.
void settle(const std::string& path);

// The last change of the database: the later modification time of the file
// and of its write-ahead log. False when the database file is missing.
bool modifiedTime(const std::string& path, timespec& time);
// True when the file is an SQLite database that holds tables and passes its
// integrity check (with what its journals hold applied).
bool isSound(const std::string& path);
// Copies a database, with what its write-ahead log holds, into a plain
// database file at `target` (mode 0600), through a temporary file and a
// rename. False (logged by the caller) when any step failed.
bool copy(const std::string& from, const std::string& target);

// Gives an open database a rollback journal. A copy made from a database
// with a write-ahead log is marked for one; a plain file is what the
// backups and their readers expect.
bool usePlainJournal(sqlite3* db);

// Orders modification times; true when `a` is earlier than `b`.
bool isEarlier(const timespec& a, const timespec& b);

}  // namespace DatabaseFiles
