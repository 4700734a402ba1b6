#pragma once
// Helpers for tests that work inside the private board root.
#include <cstddef>
#include <string>
#include <vector>

namespace NRV {
namespace Testing {

// Creates a fresh private root under $TMPDIR (or /tmp), points NRV_ROOT at it
// and returns it. Used by the test main once per test program.
std::string createPrivateRoot();
// Removes a root made by createPrivateRoot.
void removeTree(const std::string& path);
// Gives each test suite, and each test in it, a fresh root of its own
// inside the program's root (`programRoot`), pointed at by NRV_ROOT while
// it runs and removed after it (unless NRV_KEEP_ROOT is set). Tests that
// share one program then share no board files: no account, role, database,
// recorded call or log that a test leaves behind is another test's start,
// in whatever order and however often they run. SetUpTestSuite and
// TearDownTestSuite work in the suite's root, each test in its own. The
// test main installs it once per program.
void giveEachTestARootOfItsOwn(const std::string& programRoot);
// The program's root, which lives as long as the process: for the tests of
// a suite whose files a process-wide library names once, at its first use,
// whatever root is current later (the account file wrapper of the PAM
// tests). Such tests write their files anew each time.
const std::string& programRoot();
// Creates a fresh folder inside the current root, named from `name`, to
// serve as the root of a program that must share none of the test's board
// files (its database, log and configuration), and returns it.
std::string createNestedRoot(const std::string& name);

// Points NRV_ROOT at `root` (a private root) while it lives, so that
// library code that works on board paths (radiocore's database files, for
// one) works in that root; the root before it comes back at its end.
class ScopedRoot {
public:
    explicit ScopedRoot(const std::string& root);
    ~ScopedRoot();
    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;

private:
    std::string m_outer;
};

// Whether `root` is a folder of its own, not this machine's "/" (also
// spelt "//" or "/.", or a link to it), whose board paths would be the
// host's own files. A root that does not exist is none.
bool isPrivateRoot(const std::string& root);
// A board path ("/etc/passwd") inside the private root. Throws when no
// private root is set, so a test can never reach this machine's own files.
std::string mapIntoRoot(const std::string& boardPath);
// Writes a file at a board path inside the root, creating its folders.
void writeBoardFile(const std::string& boardPath, const std::string& content, unsigned mode = 0644);
// The same inside `root`, a root other than the current one.
void writeFileInRoot(const std::string& root, const std::string& boardPath, const std::string& content,
                     unsigned mode = 0644);
// Reads a file at a board path inside the root ("" when missing).
std::string readBoardFile(const std::string& boardPath);
// The same inside `root`, a root other than the current one.
std::string readFileInRoot(const std::string& root, const std::string& boardPath);
// Removes a file or folder tree at a board path inside the root.
void removeBoardPath(const std::string& boardPath);
// Installs a recording stand-in at a board program path: a shell script that
// appends its arguments as one line to <root>/calls/<name>.log, prints
// `output` and exits with `exitCode`.
void installRecordingTool(const std::string& boardPath, const std::string& output = "", int exitCode = 0);
// The lines recorded by a stand-in named `name`.
std::string recordedCalls(const std::string& name);
// Makes the recording stand-in `name` exit with `status` from its next call.
void setRecordedToolExit(const std::string& name, int status);
// The arguments of the one call a stand-in named `name` recorded since its
// record was removed, split at spaces.
std::vector<std::string> recordedCallWords(const std::string& name);
// How many lines of `text` are exactly `line`.
std::size_t countLines(const std::string& text, const std::string& line);
// The argument vectors a stand-in recorded in calls/<name>.argv, where each
// call is its argument count, then each argument, every field ended by a
// NUL byte (so empty arguments and line feeds show).
std::vector<std::vector<std::string>> recordedArgv(const std::string& name);
// Whether `path` (in the root) is where the API server keeps a part named
// `name` that a request uploaded: a folder of that request's own in the
// upload folder.
bool isStoredUploadPath(const std::string& path, const std::string& name);
// The names in a folder at a board path, sorted, without dot files.
std::vector<std::string> boardFolderEntries(const std::string& boardPath);
// The files in the folders at a board path whose names begin with
// `prefix`, one level down, as "folder/name", sorted, dot files included.
std::vector<std::string> filesInFoldersAt(const std::string& boardPath, const std::string& prefix);
// The board paths of the files named `fileName` in those folders (any
// prefix), sorted by folder.
std::vector<std::string> filesNamedInFoldersAt(const std::string& boardPath, const std::string& fileName);
// The names in a folder at a path of this machine, sorted, dot files
// included.
std::vector<std::string> folderEntries(const std::string& path);

}  // namespace Testing
}  // namespace NRV
