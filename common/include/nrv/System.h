#pragma once
// Clocks, program execution and file access of the base library.
//
// A program we start gets nothing of ours but its standard input, output and
// error: every other descriptor is closed in it, opened close-on-exec or not.
//
// Programs are run in two explicit ways:
//  - execute(): an argument vector, no shell. Use this for everything that
//    carries outside values.
//  - runShell(): one of the board's shell lines ("/etc/init.d/x restart &").
//    Every outside value put into such a line goes through shellQuote(), and
//    shellCommand() builds a line from an argument vector.
// Absolute program paths are mapped into the private root (NRV::Paths) and the
// root's bin folders come first on PATH, so stand-ins of board tools installed
// there are found before anything of the host.
#include <cstdint>
#include <string>
#include <vector>

namespace NRV {

class System {
public:
    // Wall clock, microseconds since the Unix epoch.
    static uint64_t timeMicros();
    // Monotonic clock, microseconds since an arbitrary start.
    static uint64_t monoTimeMicros();
    // High-resolution wall clock for request timing; same epoch as timeMicros.
    static uint64_t precisionTimeMicros();
    // Sets the wall clock to whole seconds since the Unix epoch. On the board
    // this sets the system clock. In a private root the machine's clock is
    // never touched: the stamp is appended as one decimal line to
    // <root>/calls/clock.log instead, beside the recorded tool calls. False
    // when the clock (or the record) could not be set.
    static bool setWallClock(int64_t seconds);

    // Runs `program` with `arguments` (not including argv[0]) without a shell,
    // waits, and hands back its standard output. Standard error is discarded.
    // Returns the exit status, 128+signal when killed, or -1 when it could not
    // be started (127 when the program does not exist).
    static int execute(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& output);
    static int execute(const std::string& program, const std::vector<std::string>& arguments);

    // A program started by executeBackground: its id and the read end of the
    // pipe on its standard output.
    struct BackgroundProcess {
        int pid = -1;
        int outputFd = -1;
    };
    // Starts `program` with `arguments` without a shell and without waiting;
    // its standard output goes to a pipe whose read end (close-on-exec) is
    // handed back, standard input and error to /dev/null. False when the
    // program cannot be found or started.
    static bool executeBackground(const std::string& program, const std::vector<std::string>& arguments,
                                  BackgroundProcess& process);
    // Starts `program` with `arguments` without a shell and without waiting
    // for it: standard input from /dev/null, standard output and error ours
    // when `keepOurOutput`, else /dev/null. Its id goes to `pid`; the caller
    // waits for it (waitpid). False when it cannot be found or started.
    static bool startDetached(const std::string& program, const std::vector<std::string>& arguments, int& pid,
                              bool keepOurOutput);
    // Closes the pipe and waits for the program; its exit status as execute()
    // gives it. The process is forgotten.
    static int closeBackground(BackgroundProcess& process);

    // Runs a board shell line through /bin/sh -c and hands back its standard
    // output. A line ending in "&" returns as soon as the shell has started
    // the background job. Returns the shell's exit status or -1.
    static int runShell(const std::string& line, std::string& output);
    static int runShell(const std::string& line);

    // Quotes one value for a shell line: single quotes, with embedded single
    // quotes written as '\''. The empty text becomes ''.
    static std::string shellQuote(const std::string& value);
    // A shell line for a program and its arguments: the program mapped into
    // the root, every element quoted.
    static std::string shellCommand(const std::string& program, const std::vector<std::string>& arguments);

    // The PATH value that puts the root's bin folders first.
    static std::string searchPath();
    // Resolves a program: an absolute path is mapped into the root; a bare
    // name is searched on searchPath(). Empty when not found.
    static std::string resolveProgram(const std::string& program);

    // Reads a whole file (path used as given). False when it cannot be read.
    static bool readFile(const std::string& path, std::string& content);
    // Writes a whole file safely: a temporary file beside it, flushed to the
    // device, renamed over the target, and the directory flushed. The file
    // gets `mode` whatever the umask. False (target untouched) on any error.
    static bool writeFileAtomic(const std::string& path, const std::string& content, unsigned mode = 0644);
    // Renames `from` over `to` and flushes the directory entry so a power cut
    // keeps the rename. False, `from` left in place, when the rename fails.
    static bool renameSynced(const std::string& from, const std::string& to);
    // Writes a whole file in place (created or emptied first) and flushes it
    // to the device. On any error the file is removed and errno kept.
    static bool writeFileSynced(const std::string& path, const std::string& content, unsigned mode = 0644);
    static bool fileExists(const std::string& path);
};

}  // namespace NRV
