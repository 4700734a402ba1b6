/*
 * Writes the answer of a list command in one of three forms: a table, a JSON list on the console,
 * or a JSON list in a file. fromWords picks the form from the parser's words, and for the file
 * form the constructor checks and opens the path, answering any failure itself. After that, begin,
 * add or addText, and end write "[", the comma-separated records and "]". With m_ready false, all
 * four of those calls do nothing. m_records decides where commas go, while m_rows also counts
 * skipped rows so that over the console every 20th row pauses for the reader.
 */
#include "ListOutput.h"

#include "ConsolePacing.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "CommandParser.h"
#include "ConsoleFiles.h"
#include "ConsoleOutput.h"

namespace {

// Long lists are paced so that a client reading datagrams keeps up.
constexpr std::size_t RECORDS_PER_PAUSE = 20;

}  // namespace

// Both words are always popped, and a path is read only when the second word is "file". "json file
// out.json" and "x file out.json" both give JSON_FILE, while "file out.json" gives a table because
// "file" is the first word.
ListOutput ListOutput::fromWords(CommandParser& parser) {
    const std::string first = parser.popWord();
    const std::string second = parser.popWord();
    if (second == "file") return ListOutput(Form::JSON_FILE, parser.popWord());
    return ListOutput(first == "json" ? Form::JSON : Form::TABLE);
}

ListOutput::ListOutput(Form form, std::string path) : m_form(form), m_path(std::move(path)) {
    if (m_form != Form::JSON_FILE) return;
    std::string mapped;
    std::string reason;
    // A refused path is answered here with the fail envelope, so callers only test ready() and
    // return.
    if (!allowedConsolePath(m_path, mapped, reason)) {
        writeEnvelope(failEnvelope(reason));
        m_ready = false;
        return;
    }
    m_file.reset(new ConsoleFile(mapped));
    if (!m_file->isOpen()) {
        writeEnvelope(failEnvelope(m_file->failure()));
        m_ready = false;
    }
}

ListOutput::ListOutput(ListOutput&&) noexcept = default;
ListOutput::~ListOutput() = default;

void ListOutput::begin() {
    if (!m_ready) return;
    if (m_file) m_file->write("[");
    else ConsoleWriteText(std::string("["));
}

const char* const ListOutput::RECORD_INDENT = "   ";

void ListOutput::add(const Json::Value& record) {
    if (!m_ready) return;
    addText(recordText(record));
}

void ListOutput::addText(const std::string& text) {
    if (!m_ready) return;
    if (m_file) {
        // The comma depends on m_records, not m_rows, so a skipped row never leaves an empty slot
        // between two commas.
        if (m_records > 0) m_file->write(",");
        m_file->write(text);
    } else {
        if (m_records > 0) ConsoleWriteText(std::string(","));
        ConsoleWriteText(text);
    }
    ++m_records;
    countRow();
}

void ListOutput::skip() { countRow(); }

void ListOutput::countRow() {
    ++m_rows;
    // Only console output pauses. Because skipped rows count too, the 20th row read triggers the
    // pause whether it was written or left out.
    if (!m_file && m_rows % RECORDS_PER_PAUSE == 0) pauseForReader();
}

void ListOutput::end() {
    if (!m_ready) return;
    if (!m_file) {
        ConsoleWriteText(std::string("]\r\n"));
        return;
    }
    m_file->write("]\r\n");
    // In the file form the console answer is the envelope after commit, not the list itself.
    if (m_file->commit()) writeEnvelope(successEnvelope());
    else writeEnvelope(failEnvelope(m_file->failure()));
}

TableWriter::TableWriter(std::vector<Column> columns, bool padLast)
    : m_columns(std::move(columns)), m_padLast(padLast) {}

std::string TableWriter::line(const std::vector<std::string>& cells) const {
    std::string text;
    for (std::size_t index = 0; index < m_columns.size(); ++index) {
        const std::string cell = index < cells.size() ? cells[index] : std::string();
        text += cell;
        const bool last = index + 1 == m_columns.size();
        // A cell is padded only when it is shorter than its width, so a longer cell is kept whole
        // and pushes the later columns right. For example, cell "A" in a width-6 column gets 5
        // spaces.
        if ((!last || m_padLast) && cell.size() < m_columns[index].width)
            text.append(m_columns[index].width - cell.size(), ' ');
    }
    return text + "\n";
}

void TableWriter::writeHeader() const {
    std::vector<std::string> titles;
    for (const Column& column : m_columns) titles.push_back(column.title);
    ConsoleWriteText(line(titles));
}

void TableWriter::writeRow(const std::vector<std::string>& cells) const {
    ConsoleWriteText(line(cells));
    pauseForReader();
}

std::string recordText(const Json::Value& record) { return styledJson(record); }
