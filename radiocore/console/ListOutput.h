#pragma once
// How list commands answer: a table, a JSON list, or a JSON list written to
// a file. The words after the list command's own select the form: "json"
// gives the JSON list; "file" followed by a path (after "json" or any other
// word) writes the JSON list to that file and answers the success envelope.
//
//     ListOutput output = ListOutput::fromWords(parser);
//     if (!output.ready()) return;            // refused file path, answered
//     if (output.isTable()) {
//         TableWriter table({{"DevEUI", 24}, {"Class", 6}});
//         table.writeHeader();
//         ... table.writeRow({eui, cls});
//     } else {
//         output.begin();
//         ... output.add(record);
//         output.end();                       // "]\r\n", or the envelope
//     }
#include <json/json.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CommandParser;
class ConsoleFile;

class ListOutput {
public:
    enum class Form { TABLE, JSON, JSON_FILE };

    // Takes up to three words: "json", then "file" and the path.
    static ListOutput fromWords(CommandParser& parser);
    explicit ListOutput(Form form, std::string path = std::string());
    ListOutput(ListOutput&&) noexcept;
    ~ListOutput();

    Form form() const { return m_form; }
    bool isTable() const { return m_form == Form::TABLE; }
    // False when the file could not be opened or its path is refused; the
    // answer has then been written and the command ends.
    bool ready() const { return m_ready; }

    // The JSON list: "[" then each record (its JSON text; "," between two),
    // then "]\r\n". Over the console each piece is its own write, with a
    // pause of 1 ms after every 20th record; into a file nothing pauses and
    // the answer is the success envelope, or a fail envelope when the file
    // could not be written.
    void begin();
    void add(const Json::Value& record);
    // A record given as its finished text, as recordText prints it; for
    // rows that write their own text (indented with RECORD_INDENT).
    void addText(const std::string& text);
    static const char* const RECORD_INDENT;
    // Counts a row that was read but left out, for the pacing.
    void skip();
    void end();

private:
    void countRow();

    Form m_form;
    std::string m_path;
    bool m_ready = true;
    std::size_t m_records = 0;
    std::size_t m_rows = 0;
    std::unique_ptr<ConsoleFile> m_file;
};

// A table: each title left-aligned and padded to its column's width; the
// header is one write and each row one write followed by a pause of 1 ms.
class TableWriter {
public:
    struct Column {
        std::string title;
        std::size_t width;
    };
    // `padLast`: whether the last column is padded too.
    explicit TableWriter(std::vector<Column> columns, bool padLast = true);

    void writeHeader() const;
    void writeRow(const std::vector<std::string>& cells) const;
    // The line without writing it, "\n" included.
    std::string line(const std::vector<std::string>& cells) const;

private:
    std::vector<Column> m_columns;
    bool m_padLast;
};

// The JSON text of one record in a list: jsoncpp's styled writer.
std::string recordText(const Json::Value& record);
