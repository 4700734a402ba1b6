#pragma once
// How a memory list reaches its table in the database: the rows of the whole
// table, one at a time, and the row of one key. Row records use id -1 for
// "no row".
#include <functional>
#include <string>

// Column `index` of the current result row as text; a NULL column reads as "".
using ColumnReader = std::function<std::string(unsigned index)>;

template <typename Row>
struct RowSource {
    // Runs the full-table query and hands back its reader: each call gives
    // the next row, and a row with id -1 once none is left.
    std::function<std::function<Row()>()> openTable;
    // The row of one key, or a row with id -1 when there is none.
    std::function<Row(const std::string& key)> readRow;
};
