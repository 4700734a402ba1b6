// Bodies still to come; each keeps the console building meanwhile.
#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "ConsoleFiles.h"
#include "ConsoleOutput.h"
#include "ConsoleTransport.h"
#include "ListOutput.h"

// Words are taken from the front of m_words. Once none are left, the empty string is returned
// rather than an error, so callers compare against "" to detect a missing word.
std::string CommandParser::popWord() {
    if (m_words.empty()) return std::string();
    std::string word = m_words.front();
    m_words.pop_front();
    return word;
}
std::string CommandParser::popRemainingText() { return std::string(); }
// Returns popWord's result, so a missing word comes back as the empty string here too.
std::string CommandParser::popRequiredWord() { return popWord(); }
// Gives the number of words taken so far, the total minus those still queued. For example, a line
// of 3 words with 1 left gives 2.
unsigned CommandParser::wordPosition() const { return m_wordCount - static_cast<unsigned>(m_words.size()); }
void CommandParser::setLine(const std::string&) {}
bool CommandParser::checkRequiredFields(const Json::Value&, const std::vector<std::string>&) { return true; }
void CommandParser::runCommandFile(std::istream&, const std::string&) {}

// Storing a peer also switches replies to UDP. clearReplyPeer only switches them back and leaves
// m_replyPeer as it was.
void ConsoleOutput::setReplyPeer(const sockaddr_in& peer) { m_replyPeer = peer; m_replyOverUdp = true; }
void ConsoleOutput::clearReplyPeer() { m_replyOverUdp = false; }
void ConsoleOutput::write(const std::string&) {}
void ConsoleOutput::writeShort(const std::string&) {}
// The callback is moved in. Passing nullptr, as CapturedConsole's destructor does, stores an empty
// function.
void ConsoleOutput::setStandardOutput(StandardOutput output) { m_standardOutput = std::move(output); }
// This function-local static is built on the first call, and that one object is shared by every
// caller, including all the tests in one process.
ConsoleOutput& consoleOutput() { static ConsoleOutput output; return output; }
// The stream's accumulated text goes to the shared output's write. ConsoleWriteShort below goes to
// writeShort in the same way.
void ConsoleWrite(const std::ostringstream& text) { consoleOutput().write(text.str()); }
void ConsoleWriteText(const char*, std::size_t) {}
void ConsoleWriteShort(const std::string& text) { consoleOutput().writeShort(text); }

Json::Value successEnvelope() { return Json::Value(); }
Json::Value successEnvelope(const Json::Value&) { return Json::Value(); }
Json::Value failEnvelope(const std::string&) { return Json::Value(); }
void writeEnvelope(const Json::Value&) {}

void ProcessCommand(CommandParser&, const std::string&) {}
std::string syntaxErrorReport(const CommandParser&, const std::string&, unsigned) { return std::string(); }

// Returns a table output here without reading any of the parser's words.
ListOutput ListOutput::fromWords(CommandParser&) { return ListOutput(Form::TABLE); }
ListOutput::ListOutput(Form form, std::string path) : m_form(form), m_path(std::move(path)) {}
ListOutput::ListOutput(ListOutput&&) noexcept = default;
ListOutput::~ListOutput() = default;
void ListOutput::begin() {}
void ListOutput::add(const Json::Value&) {}
void ListOutput::skip() {}
void ListOutput::end() {}
void ListOutput::countRow() {}
TableWriter::TableWriter(std::vector<Column> columns, bool padLast) : m_columns(std::move(columns)), m_padLast(padLast) {}
void TableWriter::writeHeader() const {}
void TableWriter::writeRow(const std::vector<std::string>&) const {}
std::string TableWriter::line(const std::vector<std::string>&) const { return std::string(); }
// The record's styled JSON text, as jsoncpp's toStyledString formats it.
std::string recordText(const Json::Value& record) { return record.toStyledString(); }

// Every path is refused here with the reason "not yet", and the mapped path is left untouched.
bool allowedConsolePath(const std::string&, std::string&, std::string& reason) { reason = "not yet"; return false; }
void setConsoleLogFolder(const std::string&) {}
ConsoleFile::ConsoleFile(std::string mappedPath) : m_path(std::move(mappedPath)) {}
ConsoleFile::~ConsoleFile() = default;
// isOpen and commit both report false, so a caller sees every file as unopened and uncommitted.
bool ConsoleFile::isOpen() const { return false; }
void ConsoleFile::write(const std::string&) {}
bool ConsoleFile::commit() { return false; }

// Both thread entry points return nullptr at once.
void* RemoteCliThread(void*) { return nullptr; }
void* ConsoleThread(void*) { return nullptr; }
