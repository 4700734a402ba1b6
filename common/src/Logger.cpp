#include "nrv/Logger.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace NRV {

const char* const Logger::FATAL_LABEL = "FATAL";
const char* const Logger::ERROR_LABEL = "ERROR";
const char* const Logger::WARNING_LABEL = "WARNING";
const char* const Logger::INFO_LABEL = "INFO";
const char* const Logger::DEBUG_LABEL = "DEBUG";
const char* const Logger::TRACE_LABEL = "TRACE";

namespace {

using Clock = std::chrono::steady_clock;

// Gathered lines beyond this are written at once, whatever their level.
const std::size_t GATHER_LIMIT = 64 * 1024;

std::mutex g_mutex;
std::atomic<int> g_level{Logger::INFO_LEVEL};
int g_mode = Logger::CONSOLE;
FILE* g_file = nullptr;
std::string g_ident;  // openlog keeps the pointer: it must outlive the set-up

// Console and file lines not written yet, and when the oldest was logged.
// Never destroyed: the writer thread may look at it while the process ends.
std::string& g_pending = *new std::string();
Clock::time_point g_pendingSince;
bool g_gathering = true;
// Set at exit: lines logged by later destructors are written as they come.
bool g_exiting = false;

// The thread that writes gathered lines once they are due. Created on first
// need and never destroyed: it may still wait while static objects go.
std::condition_variable* g_wake = nullptr;
// The writer waits for a first line (rather than for lines to fall due):
// only then does a new line need to wake it.
bool g_writerIdle = false;

// The date and time part of the stamp, formatted once per second.
time_t g_stampSecond = -1;
char g_stampText[32];

bool writesFile() {
    return (g_mode == Logger::FILE || g_mode == Logger::CONSOLE_AND_FILE) && g_file != nullptr;
}

bool writesConsole() { return !writesFile() || g_mode == Logger::CONSOLE_AND_FILE; }

FILE* consoleStream() { return g_mode == Logger::STANDARD_OUTPUT ? stdout : stderr; }

void writeOut(FILE* out) {
    std::fwrite(g_pending.data(), 1, g_pending.size(), out);
    std::fflush(out);
}

// g_mutex held.
void writePending() {
    if (g_pending.empty()) return;
    if (writesFile()) writeOut(g_file);
    if (writesConsole()) writeOut(consoleStream());
    g_pending.clear();
}

void closeOutputs() {
    writePending();
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    if (g_mode == Logger::SYSLOG) ::closelog();
}

int syslogPriority(int level) {
    if (level <= Logger::FATAL_LEVEL) return LOG_CRIT;
    if (level <= Logger::ERROR_LEVEL) return LOG_ERR;
    if (level <= Logger::WARNING_LEVEL) return LOG_WARNING;
    if (level <= Logger::INFO_LEVEL) return LOG_INFO;
    return LOG_DEBUG;
}

// g_mutex held.
void appendStamped(const char* label, const char* message, std::size_t length) {
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    if (now.tv_sec != g_stampSecond) {
        struct tm local;
        ::localtime_r(&now.tv_sec, &local);
        std::strftime(g_stampText, sizeof g_stampText, "%Y-%m-%dT%H:%M:%S", &local);
        g_stampSecond = now.tv_sec;
    }
    char millis[24];
    std::snprintf(millis, sizeof millis, ".%03ld ", static_cast<long>(now.tv_usec / 1000));
    g_pending.append(g_stampText).append(millis).append(label).append(1, ' ').append(message, length).append(1, '\n');
}

void writeDueLines() {
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        if (g_pending.empty()) {
            g_writerIdle = true;
            g_wake->wait(lock);
            g_writerIdle = false;
            continue;
        }
        const Clock::time_point due = g_pendingSince + std::chrono::milliseconds(Logger::FLUSH_INTERVAL_MS);
        if (Clock::now() >= due) {
            writePending();
        } else {
            g_wake->wait_until(lock, due);
        }
    }
}

void writeAllAtExit() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_exiting = true;
    writePending();
}

// g_mutex held. false when no thread can be had: lines are then written as
// they come.
bool startWriter() {
    if (g_wake != nullptr) return true;
    // The writer takes no signals: they stay with the threads that expect them.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = false;
    g_wake = new std::condition_variable();
    try {
        std::thread(writeDueLines).detach();
        started = true;
    } catch (const std::system_error&) {
        delete g_wake;
        g_wake = nullptr;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started) std::atexit(writeAllAtExit);
    return started;
}

// g_mutex held.
void gatherLine(int level, const char* label, const char* message, std::size_t length) {
    const bool wasEmpty = g_pending.empty();
    appendStamped(label, message, length);
    if (level <= Logger::WARNING_LEVEL || !g_gathering || g_exiting || g_pending.size() >= GATHER_LIMIT ||
        !startWriter()) {
        writePending();
        return;
    }
    if (wasEmpty) {
        g_pendingSince = Clock::now();
        // A writer waiting for older lines wakes by itself no later than
        // these fall due, and looks again.
        if (g_writerIdle) g_wake->notify_one();
    }
}

}  // namespace

bool Logger::setup(int mode) {
    std::lock_guard<std::mutex> guard(g_mutex);
    closeOutputs();
    g_mode = (mode == STANDARD_OUTPUT || mode == STANDARD_ERROR) ? mode : CONSOLE;
    return true;
}

bool Logger::setup(int mode, const std::string& path) {
    std::lock_guard<std::mutex> guard(g_mutex);
    closeOutputs();
    g_mode = CONSOLE;
    if (mode != FILE && mode != CONSOLE_AND_FILE) return false;
    g_file = openFile(path);
    if (g_file == nullptr) return false;
    g_mode = mode;
    return true;
}

std::FILE* Logger::openFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (descriptor < 0) return nullptr;
    std::FILE* file = ::fdopen(descriptor, "a");
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

bool Logger::setup(int mode, const std::string& ident, int option, int facility) {
    std::lock_guard<std::mutex> guard(g_mutex);
    closeOutputs();
    g_mode = CONSOLE;
    if (mode != SYSLOG) return false;
    g_ident = ident;
    ::openlog(g_ident.c_str(), option, facility == 0 ? LOG_USER : facility);
    g_mode = SYSLOG;
    return true;
}

void Logger::setPrintLevel(int level, bool) { g_level = level; }

int Logger::getPrintLevel() { return g_level.load(); }

bool Logger::isPrintable(int level) { return level != OFF_LEVEL && level <= g_level.load(); }

int Logger::getMode() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_mode;
}

void Logger::vprintfGeneric(int level, const char* label, const char* format, va_list args) {
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return;
    std::string large;
    const char* message = small;
    std::size_t length = static_cast<std::size_t>(needed);
    if (length >= sizeof small) {
        // Only what is kept is formatted: an overlong line costs no more
        // memory than a line at the limit.
        const std::size_t kept = std::min(length, LINE_LIMIT);
        large.resize(kept + 1);
        std::vsnprintf(&large[0], large.size(), format, args);
        large.resize(kept);
        if (kept < length) large += "... (" + std::to_string(length) + " bytes)";
        message = large.data();
        length = large.size();
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_mode == SYSLOG) {
        ::syslog(syslogPriority(level), "%s %.*s", label, static_cast<int>(length), message);
    } else {
        gatherLine(level, label, message, length);
    }
}

void Logger::printfGeneric(int level, const char* label, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintfGeneric(level, label, format, args);
    va_end(args);
}

void Logger::printf(const char* format, ...) {
    std::lock_guard<std::mutex> guard(g_mutex);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void Logger::printfError(const char* format, ...) {
    std::lock_guard<std::mutex> guard(g_mutex);
    // After the lines logged before it, when they go to the same place.
    if (writesConsole()) writePending();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void Logger::flush() {
    std::lock_guard<std::mutex> guard(g_mutex);
    writePending();
}

void Logger::setGathering(bool gathering) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_gathering = gathering;
    if (!gathering) writePending();
}

}  // namespace NRV
