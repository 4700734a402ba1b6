#pragma once
// What the "device" and "session" commands share for their stored rows: the
// JSON records a row client holds, a "page" of them, and the count answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CommandParser.h"
#include "DeviceConsole.h"
#include "ListOutput.h"

namespace DeviceConsole {

// Every row the client holds as its JSON record; a row read without a
// record still counts for the pacing.
template <class RowClient>
void writeRecords(RowClient& client, ListOutput& output) {
    const std::size_t rows = client.rowCount();
    output.begin();
    for (std::size_t n = 0; n < rows; ++n) {
        const auto row = client.readRow();
        if (row.id == decltype(row)::NO_ROW) {
            output.skip();
            continue;
        }
        output.add(row.toJson());
    }
    output.end();
}

// The output of a "page" command from the words after the page number: a
// JSON list on the console, or in the file named after "file" ("json" may
// come first). A page is never a table.
ListOutput pageOutput(CommandParser& parser);

// The statement that reads one page of the rows `select` picks.
std::string pageSql(const std::string& select, uint32_t page);

// "<page> [json] [file <path>]": that page of the rows `select` picks.
template <class RowClient>
void writePage(CommandParser& parser, const std::string& select) {
    const uint32_t page = readUnsignedDecimal(parser.popWord());
    ListOutput output = pageOutput(parser);
    if (!output.ready()) return;
    RowClient client(&database().connection(), pageSql(select, page));
    writeRecords(client, output);
}

// {"count": n} on the console.
void writeCount(uint32_t count);

}  // namespace DeviceConsole
