#pragma once
// Reading a module's objects from a fixture answer, as the agent's handlers
// would answer them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <json/json.h>

#include "NrvMibModule.h"
#include "TestJson.h"

namespace gwxsnmp {
namespace testing {

inline Json::Value answer(const std::string& text) { return TestJson::parseJson(text); }

// The value of the scalar `name` of `scalars` for `result`.
inline MibValue scalarValue(const std::vector<ScalarSpec>& scalars, const std::string& name, const Json::Value& result) {
    for (const ScalarSpec& spec : scalars) {
        if (name == spec.name) return readScalar(spec, result);
    }
    ADD_FAILURE() << "no scalar " << name;
    return MibValue::noSuchInstance();
}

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

inline MibValue ipv4Octets(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const char bytes[] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
    return MibValue::octets(std::string(bytes, 4));
}

}  // namespace testing
}  // namespace gwxsnmp

// So that a failed comparison shows the values.
namespace gwxsnmp {
inline void PrintTo(const MibValue& value, std::ostream* out) { *out << describe(value); }
}  // namespace gwxsnmp
