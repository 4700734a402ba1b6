#pragma once
// Reading whole tables and fixture answers in the module tests, on top of
// ModuleTestSupport.h.
#include <ostream>
#include <string>
#include <vector>

#include "ModuleTestSupport.h"

namespace gwxsnmp {
namespace testing {

inline Json::Value answer(const std::string& text) { return TestJson::parseJson(text); }

// Every served cell of every row, row by row from column 2; empty when the
// rows cannot be built.
inline std::vector<std::vector<MibValue>> tableValues(const TableSpec& table, const Json::Value& result) {
    std::vector<std::vector<MibValue>> cells;
    Json::Value rows;
    if (!buildRows(table, result, rows)) return cells;
    for (const Json::Value& row : rows) {
        std::vector<MibValue> values;
        for (unsigned column = 2; column <= table.lastColumn; ++column) values.push_back(readCell(table, row, column));
        cells.push_back(values);
    }
    return cells;
}

}  // namespace testing

// So that a failed comparison of values or rows shows the values.
inline void PrintTo(const MibValue& value, std::ostream* out) { *out << describe(value); }

}  // namespace gwxsnmp
