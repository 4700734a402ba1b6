/*
 * Formats a server Exception as the prefix, file:line, the message and, unless the code is -1, the
 * code. It then logs the line either at error level or at the level taken from the exception's
 * kind.
 */
#include "Process/ThreadExceptionLog.h"

#include "Database/Exception.h"
#include "nrv/Logger.h"

namespace {

// The server throws with Exception::KIND, its name for the error level.
int loggerLevelOf(int kind) { return kind == Exception::KIND ? NRV::Logger::ERROR_LEVEL : kind; }

// Gives the label of the first band the level falls in, with lower numbers being more severe. A
// level above WARNING_LEVEL but not above INFO_LEVEL gets the info label, and anything above
// DEBUG_LEVEL gets trace.
const char* labelOf(int level) {
    if (level <= NRV::Logger::FATAL_LEVEL) return NRV::Logger::FATAL_LABEL;
    if (level <= NRV::Logger::ERROR_LEVEL) return NRV::Logger::ERROR_LABEL;
    if (level <= NRV::Logger::WARNING_LEVEL) return NRV::Logger::WARNING_LABEL;
    if (level <= NRV::Logger::INFO_LEVEL) return NRV::Logger::INFO_LABEL;
    if (level <= NRV::Logger::DEBUG_LEVEL) return NRV::Logger::DEBUG_LABEL;
    return NRV::Logger::TRACE_LABEL;
}

}  // namespace

std::string threadExceptionLine(const char* prefix, const Exception& exception) {
    std::string line = std::string(prefix) + exception.getFile() + ":" + std::to_string(exception.getLine()) + ": " +
                       exception.getMessage();
    // A code of -1 means none is appended; code 5 appends " 5".
    if (exception.getCode() != -1) line += " " + std::to_string(exception.getCode());
    return line;
}

void logThreadException(const char* prefix, const Exception& exception) {
    NRV_LOG_ERROR("%s", threadExceptionLine(prefix, exception).c_str());
}

std::string logThreadExceptionAtItsLevel(const char* prefix, const Exception& exception) {
    const std::string line = threadExceptionLine(prefix, exception);
    // Exception::KIND maps to the error level; any other kind is used directly as a logger level.
    const int level = loggerLevelOf(exception.getKind());
    NRV_LOG_AT(level, labelOf(level), "%s", line.c_str());
    // Returns the same text for callers that also write it elsewhere, such as a console.
    return line;
}
