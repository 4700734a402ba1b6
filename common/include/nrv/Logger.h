#pragma once
// Process-wide logger of the base library.
//
// A line is written only when isPrintable(level) says so; the NRV_LOG_* macros
// do that test before formatting. Output goes to the console (standard error),
// a file or syslog. A failed file or syslog set-up falls back to the console.
//
// Line format on the console and in files:
//   "YYYY-MM-DDTHH:MM:SS.mmm LABEL message"   (local time, milliseconds)
//
// Console and file lines are gathered and written in blocks, so that a busy
// program does not pay one write per line: a line at warning level or above
// is written at once together with everything before it; lower lines wait
// at most FLUSH_INTERVAL_MS (a background thread writes them) and are
// written at exit. A process killed by a signal loses at most the last
// interval of info, debug and trace lines. Syslog lines are sent one by one.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace NRV {

class Logger {
public:
    enum PrintLevel {
        OFF_LEVEL = 0,
        FATAL_LEVEL = 10,
        ERROR_LEVEL = 20,
        WARNING_LEVEL = 30,
        INFO_LEVEL = 40,
        DEBUG_LEVEL = 50,
        TRACE_LEVEL = 60,
        MAXIMUM_LEVEL = 100,
    };
    static const char* const FATAL_LABEL;
    static const char* const ERROR_LABEL;
    static const char* const WARNING_LABEL;
    static const char* const INFO_LABEL;
    static const char* const DEBUG_LABEL;
    static const char* const TRACE_LABEL;

    // CONSOLE writes to standard error; STANDARD_OUTPUT and STANDARD_ERROR name
    // the stream for the daemons whose print mode chooses it.
    enum Mode { CONSOLE = 1, FILE = 2, SYSLOG = 3, CONSOLE_AND_FILE = 4, STANDARD_OUTPUT = 5, STANDARD_ERROR = 6 };

    // The longest a console or file line waits before it is written.
    static const int FLUSH_INTERVAL_MS = 1000;
    // A formatted message longer than this keeps its first LINE_LIMIT bytes
    // and ends with "... (N bytes)": a line that quotes a whole hostile
    // message by mistake still cannot fill the log.
    static constexpr std::size_t LINE_LIMIT = 8192;

    // Console output: standard output for STANDARD_OUTPUT, else standard
    // error. Always succeeds.
    static bool setup(int mode);
    // File output (mode 2), or console and file alike (mode 4), appended to
    // a file opened by openFile; falls back to the console alone and answers
    // false when the file cannot be opened. The path is used as given.
    static bool setup(int mode, const std::string& path);
    // Opens `path` for appending as a log file. A new file is made
    // owner read-write, group read-only (0640) or stricter, whatever the
    // process's umask: log lines can name devices, addresses and users.
    // nullptr with errno set when it cannot be opened.
    static std::FILE* openFile(const std::string& path);
    // Syslog output (mode 3) with identity, openlog option and facility.
    static bool setup(int mode, const std::string& ident, int option, int facility);

    // Lines at `level` or below it are printed. `isLabelPrinted` is kept for
    // callers of the board library; the label is always printed.
    static void setPrintLevel(int level, bool isLabelPrinted = false);
    static int getPrintLevel();
    static bool isPrintable(int level);

    // Printf-style line at `level` with its label (no level test here).
    static void printfGeneric(int level, const char* label, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void vprintfGeneric(int level, const char* label, const char* format, va_list args);
    // Unconditional plain output to standard output (banner, usage, version).
    static void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A set-up error, always printed to standard error.
    static void printfError(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Currently selected mode (for tests and the SIGHUP re-setup).
    static int getMode();

    // Writes the lines still gathered.
    static void flush();
    // false: every line is written as it comes (test programs that read
    // their own log file); true (the default): lines are gathered.
    static void setGathering(bool gathering);
};

}  // namespace NRV

#define NRV_LOG_AT(level, label, ...)                                      \
    do {                                                                   \
        if (::NRV::Logger::isPrintable(level))                             \
            ::NRV::Logger::printfGeneric((level), (label), __VA_ARGS__);   \
    } while (0)

#define NRV_LOG_FATAL(...) NRV_LOG_AT(::NRV::Logger::FATAL_LEVEL, ::NRV::Logger::FATAL_LABEL, __VA_ARGS__)
#define NRV_LOG_ERROR(...) NRV_LOG_AT(::NRV::Logger::ERROR_LEVEL, ::NRV::Logger::ERROR_LABEL, __VA_ARGS__)
#define NRV_LOG_WARNING(...) NRV_LOG_AT(::NRV::Logger::WARNING_LEVEL, ::NRV::Logger::WARNING_LABEL, __VA_ARGS__)
#define NRV_LOG_INFO(...) NRV_LOG_AT(::NRV::Logger::INFO_LEVEL, ::NRV::Logger::INFO_LABEL, __VA_ARGS__)
#define NRV_LOG_DEBUG(...) NRV_LOG_AT(::NRV::Logger::DEBUG_LEVEL, ::NRV::Logger::DEBUG_LABEL, __VA_ARGS__)
#define NRV_LOG_TRACE(...) NRV_LOG_AT(::NRV::Logger::TRACE_LEVEL, ::NRV::Logger::TRACE_LABEL, __VA_ARGS__)
