#pragma once
// Reading a module's objects from a fixture answer, as the agent's handlers
// would answer them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <json/json.h>

#include "NrvJsonDb.h"
#include "NrvMibModule.h"
#include "RouterMibValues.h"
#include "TestJson.h"

namespace gwxsnmp {
namespace testing {

// A still board clock while it lives, a day later than the last one made:
// the modules' cached answers live as long as the process, so an answer that
// an earlier test (or an earlier run of this one) cached is due again.
class StillUptime {
public:
    StillUptime() {
        value() += DAY_IN_HUNDREDTHS;
        setUptimeSource([] { return value(); });
    }
    ~StillUptime() { setUptimeSource(nullptr); }
    StillUptime(const StillUptime&) = delete;
    StillUptime& operator=(const StillUptime&) = delete;

private:
    static const long DAY_IN_HUNDREDTHS = 24L * 3600 * 100;
    static long& value() {
        static long hundredths = 0;
        return hundredths;
    }
};

inline MibValue scalar(const std::vector<ScalarSpec>& scalars, const char* name, const Json::Value& result) {
    const ScalarSpec* spec = mibvalues::findScalar(scalars, name);
    EXPECT_NE(nullptr, spec) << name;
    return spec ? readScalar(*spec, result) : MibValue::noSuchInstance();
}

inline Json::Value answer(const std::string& text) { return TestJson::parseJson(text); }

inline MibValue octets(const std::vector<unsigned char>& bytes) {
    return MibValue::octets(std::string(bytes.begin(), bytes.end()));
}

// The rows of a table built from `resultText`; fails the test when the
// builder refuses the answer.
inline RowList tableRows(const TableSpec& table, const std::string& resultText) {
    RowList rows;
    EXPECT_TRUE(buildRows(table, TestJson::parseJson(resultText), rows)) << resultText;
    return rows;
}

// Every served cell of every row, row by row from column 2; empty when the
// rows cannot be built.
inline std::vector<std::vector<MibValue>> tableValues(const TableSpec& table, const Json::Value& result) {
    std::vector<std::vector<MibValue>> cells;
    RowList rows;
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

// Compares MIB values with readable failure messages.
#define EXPECT_MIB_EQ(expected, actual) EXPECT_EQ(gwxsnmp::describe(expected), gwxsnmp::describe(actual))
