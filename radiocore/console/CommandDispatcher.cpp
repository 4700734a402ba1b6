/*
 * Turns one console line into a call of its registered handler, and supplies the "include" and
 * "quit" words. ProcessCommand trims the line, loads it into the parser, looks up the first word,
 * answers syntax errors and raises them again, and answers database failures without raising them.
 * "include" checks the path, opens only a regular file and runs it through
 * CommandParser::runCommandFile. That method calls ProcessCommand again for each line, so
 * includeDepth bounds how deep the nesting goes.
 */
#include "CommandDispatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <istream>
#include <sstream>

#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleFiles.h"
#include "ConsoleOutput.h"
#include "Database/SqlException.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// Include files that include each other would otherwise recurse without
// end; the console lock makes one count enough for the process.
constexpr unsigned MAX_INCLUDE_DEPTH = 8;
// The current nesting depth: raised before each included file runs and lowered again when the run
// ends or throws.
unsigned includeDepth = 0;

bool isBlank(const std::string& line) {
    for (char character : line) {
        // The cast to unsigned char avoids passing a negative char to isspace, which would be
        // undefined.
        if (!std::isspace(static_cast<unsigned char>(character))) return false;
    }
    return true;
}

void IncludeCommand(CommandParser& parser) {
    const std::string path = parser.popRequiredWord();
    std::string mapped;
    std::string reason;
    if (!allowedConsolePath(path, mapped, reason)) {
        ConsoleWriteText(reason + "\n");
        return;
    }
    // Only a regular file is read: opening a named pipe would wait for a
    // writer, and hold the console for as long.
    const int descriptor = ::open(mapped.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Zeroed, so when fstat fails the mode reads as not a regular file.
    struct stat status {};
    // On a non-regular file the descriptor is closed but keeps its number, so the test below
    // rejects it by mode, not by descriptor.
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) ::close(descriptor);
    if (descriptor < 0 || !S_ISREG(status.st_mode)) {
        ConsoleWriteText("Unable to open include file \"" + path + "\"\n");
        return;
    }
    // The buffer closes the descriptor.
    __gnu_cxx::stdio_filebuf<char> buffer(descriptor, std::ios::in);
    std::istream file(&buffer);
    // Tested only after the buffer exists, so this early return still closes the descriptor.
    if (includeDepth >= MAX_INCLUDE_DEPTH) {
        ConsoleWriteText("Include files nested too deep at \"" + path + "\"\n");
        return;
    }
    ++includeDepth;
    // The depth is restored whether the file runs to its end or a line throws, such as a
    // SyntaxError or a quit.
    try {
        parser.runCommandFile(file, path);
    } catch (...) {
        --includeDepth;
        throw;
    }
    --includeDepth;
    // "OK" is written only when every line of the file ran without an exception.
    ConsoleWriteShort("OK\r\n");
}

void QuitCommand(CommandParser&) { throw CommandParser::QuitCommand(); }

const ConsoleCommands includeRegistration(CommandOrder::INCLUDE, {"include"}, IncludeCommand);
const ConsoleCommands quitRegistration(CommandOrder::QUIT, {"quit"}, QuitCommand);

}  // namespace

// For "adr delete" rejected at the second word this gives 'Syntax error in command "adr delete"'
// and 'Word 2'; a "File :… Line :…" line comes between them only when the parser has an include
// file.
std::string syntaxErrorReport(const CommandParser& parser, const std::string& trimmedLine, unsigned wordPosition) {
    std::ostringstream report;
    report << "Syntax error in command \"" << trimmedLine << "\"\n";
    if (!parser.includeFile().empty())
        report << "File :" << parser.includeFile() << " Line :" << parser.includeLine() << "\n";
    report << "Word " << wordPosition << "\n";
    return report.str();
}

void ProcessCommand(CommandParser& parser, const std::string& line) {
    if (isBlank(line)) return;
    const std::string trimmed = NRV::Text::trim(line);
    NRV_LOG_TRACE("line: '%s' %d", NRV::Text::forLog(trimmed).c_str(), static_cast<int>(trimmed.size()));
    parser.setLine(trimmed);
    const std::string command = parser.popWord();
    NRV_LOG_TRACE("command: '%s' %d", NRV::Text::forLog(command).c_str(), static_cast<int>(command.size()));
    // A line that is only a comment leaves no word after setLine.
    if (command.empty()) return;

    try {
        CommandHandler handler = commandTable().find(command);
        // An unknown command word is reported like a syntax error, at word position 1.
        if (handler == nullptr) throw CommandParser::SyntaxError(parser);
        handler(parser);
    } catch (const CommandParser::SyntaxError& error) {
        ConsoleWriteText(syntaxErrorReport(parser, trimmed, error.wordPosition()));
        // Raised again, so an include file stops at its first bad line and the caller still learns
        // of the failure.
        throw;
    } catch (const SqlDb::Exception& exception) {
        std::ostringstream report;
        report << "Unable to access to database - any requested change may not have occurred "
               << exception.getFile() << " " << exception.getLine() << " " << exception.getMessage() << "\n";
        // A database failure is answered and not raised again: the command may have stopped
        // partway, so its change may be partial or missing.
        ConsoleWrite(report);
    }
}
