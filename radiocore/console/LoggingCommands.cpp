// "log", "debug" and "print": where log lines go and how many.
#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleFiles.h"
#include "ConsoleOutput.h"
#include "Process/RuntimeSettings.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace {

// Log lines to the console too, or to the log file only. The logger writes
// to one output at a time: with a log file set, the file wins.
void setDisplay(bool onConsole) {
    const std::string& logFile = runtimeSettings().logFilePath;
    // When a log file is set and opens, display on and off both leave logging on that file, so the
    // choice below applies only when no file is set or it fails to open.
    if (!logFile.empty() && NRV::Logger::setup(NRV::Logger::FILE, NRV::Paths::map(logFile))) return;
    if (onConsole) NRV::Logger::setup(NRV::Logger::CONSOLE);
    else NRV::Logger::setup(NRV::Logger::FILE, "/dev/null");
}

void LogCommand(CommandParser& parser) {
    // Only "log file <path>" is accepted; any other first word is a syntax error.
    if (parser.popRequiredWord() != "file") throw CommandParser::SyntaxError(parser);
    const std::string path = parser.popRequiredWord();
    std::string mapped;
    std::string reason;
    if (!allowedConsolePath(path, mapped, reason)) {
        // Both failures answer as plain text ending in CRLF, not as an envelope.
        ConsoleWriteText(reason + "\r\n");
        return;
    }
    if (!NRV::Logger::setup(NRV::Logger::FILE, mapped)) {
        ConsoleWriteText("Unable to open log file " + path + "\r\n");
        return;
    }
    ConsoleWriteShort("OK\r\n");
}

void DebugCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    const struct {
        const char* word;
        int level;
    } levels[] = {{"none", NRV::Logger::OFF_LEVEL},   {"error", NRV::Logger::ERROR_LEVEL},
                  {"warning", NRV::Logger::WARNING_LEVEL}, {"info", NRV::Logger::INFO_LEVEL},
                  {"debug", NRV::Logger::DEBUG_LEVEL}, {"trace", NRV::Logger::TRACE_LEVEL}};
    // Level words are matched exactly; for example "warning" sets WARNING_LEVEL and answers OK.
    for (const auto& level : levels) {
        if (word == level.word) {
            NRV::Logger::setPrintLevel(level.level, false);
            ConsoleWriteShort("OK\r\n");
            return;
        }
    }
    if (word == "display" || word == "console") {
        const std::string setting = parser.popWord();
        // A missing word counts as on, so "debug display" alone turns console output on.
        if (setting.empty() || setting == "on") setDisplay(true);
        else if (setting == "off") setDisplay(false);
        else throw CommandParser::SyntaxError(parser);
        ConsoleWriteShort("OK\r\n");
        return;
    }
    if (word == "help") {
        // The help text names the level words except none, and leaves out display and console.
        ConsoleWriteText(std::string("debug 'error|warning|info|debug|trace'\n"));
        return;
    }
    throw CommandParser::SyntaxError(parser);
}

// "debug" and "print" run the same handler.
const ConsoleCommands debugRegistration(CommandOrder::DEBUG, {"debug", "print"}, DebugCommand);
const ConsoleCommands logRegistration(CommandOrder::LOG, {"log"}, LogCommand);

}  // namespace
