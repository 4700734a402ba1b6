#include "nrv/Logger.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>
#include <syslog.h>

namespace NRV {

const char* const Logger::FATAL_LABEL = "FATAL";
const char* const Logger::ERROR_LABEL = "ERROR";
const char* const Logger::WARNING_LABEL = "WARNING";
const char* const Logger::INFO_LABEL = "INFO";
const char* const Logger::DEBUG_LABEL = "DEBUG";
const char* const Logger::TRACE_LABEL = "TRACE";

namespace {

std::mutex g_mutex;
std::atomic<int> g_level{Logger::INFO_LEVEL};
int g_mode = Logger::CONSOLE;
FILE* g_file = nullptr;
std::string g_ident;  // openlog keeps the pointer: it must outlive the set-up

void closeOutputs() {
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

void writeStamped(FILE* out, const char* label, const char* message) {
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    struct tm local;
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::fprintf(out, "%s.%03ld %s %s\n", stamp, static_cast<long>(now.tv_usec / 1000), label, message);
    std::fflush(out);
}

}  // namespace

bool Logger::setup(int mode) {
    std::lock_guard<std::mutex> guard(g_mutex);
    closeOutputs();
    (void)mode;
    g_mode = CONSOLE;
    return true;
}

bool Logger::setup(int mode, const std::string& path) {
    std::lock_guard<std::mutex> guard(g_mutex);
    closeOutputs();
    g_mode = CONSOLE;
    if (mode != FILE) return false;
    g_file = std::fopen(path.c_str(), "a");
    if (g_file == nullptr) return false;
    g_mode = FILE;
    return true;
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
    std::string message;
    if (needed < 0) return;
    if (static_cast<std::size_t>(needed) < sizeof small) {
        message.assign(small, static_cast<std::size_t>(needed));
    } else {
        message.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(&message[0], message.size(), format, args);
        message.resize(static_cast<std::size_t>(needed));
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    switch (g_mode) {
        case SYSLOG:
            ::syslog(syslogPriority(level), "%s %s", label, message.c_str());
            break;
        case FILE:
            if (g_file != nullptr) {
                writeStamped(g_file, label, message.c_str());
                break;
            }
            // fall through
        default:
            writeStamped(stderr, label, message.c_str());
            break;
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
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

}  // namespace NRV
