/*
 * Tests the shared conversions and spec helpers that the MIB modules are built from: JSON members
 * to truth values, integers, text and Internet addresses. It also covers scalar and table specs
 * whose readers may throw and fall back, and the fixed list of router modules. Inputs are parsed
 * with the strict JSON parser through json(). Table tests check both the rows built and the error
 * lines written to PluginLog.
 */
#include <syslog.h>

#include <gtest/gtest.h>

#include <set>

#include <nrv/StrictJson.h>

#include "NrvMibModule.h"
#include "NrvRouterMib.h"
#include "PluginTestSupport.h"

using namespace gwxsnmp;
using namespace gwxsnmp::testing;

namespace {

// A parse failure fails the current test but still returns value, so the caller keeps running.
Json::Value json(const std::string& text) {
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(NRV::parseStrictJson(text, value, errors)) << text;
    return value;
}

}  // namespace

TEST(ValueConventions, MembersConvertAsTheModulesExpect) {
    const Json::Value row = json(R"({"on": true, "off": false, "one": 1, "text": "x", "list": [1],
                                     "real": 100.5, "ip": "10.0.0.5", "host": "ntp.example.org",
                                     "blank": "10.0.0 5"})");
    const struct {
        const char* member;
        long truth;
        long integer;
        const char* text;
    } cases[] = {
        {"on", 1, 1, "true"},   {"off", 2, 0, "false"}, {"missing", 2, 0, ""}, {"one", 1, 1, "1"},
        {"text", 0, 0, "x"},    {"list", 0, 0, ""},     {"real", 1, 100, "100.5"},
    };
    // truthValue gives 1 for true or 1, 2 for false or a missing member, and 0 otherwise.
    // integerValue truncates 100.5 to 100 and gives 0 for text and arrays. textValue renders
    // scalars, true as "true" and 100.5 as "100.5", and gives empty text for missing members and
    // arrays.
    for (const auto& c : cases) {
        EXPECT_EQ(c.truth, truthValue(row[c.member])) << c.member;
        EXPECT_EQ(c.integer, integerValue(row[c.member])) << c.member;
        EXPECT_EQ(c.text, textValue(row[c.member])) << c.member;
    }
    EXPECT_EQ(MibValue::integer(1), inetAddressType(row["ip"]));
    EXPECT_EQ(MibValue::octets(std::string("\x0a\x00\x00\x05", 4)), inetAddressValue(row["ip"]));
    EXPECT_EQ(MibValue::integer(16), inetAddressType(row["host"]));
    EXPECT_EQ(MibValue::octets("ntp.example.org"), inetAddressValue(row["host"]));
    EXPECT_EQ(MibValue::integer(0), inetAddressType(row["blank"]));
    EXPECT_EQ(MibValue::octets(""), inetAddressValue(row["list"]));
}

TEST(ModuleSpecs, ThrowingReadersAnswerTheirFallback) {
    const ScalarSpec withFallback{"nrvName", {1, 1, 1}, [](const Json::Value& r) {
                                      return MibValue::octets(r["system"]["name"].asString());
                                  },
                                  MibValue::octets("")};
    const ScalarSpec withoutFallback{"nrvMode", {1, 1, 2}, [](const Json::Value& r) {
                                         return MibValue::integer(r["mode"].asInt());
                                     },
                                     MibValue::noSuchInstance()};
    // readScalar answers the reader's result when the reader returns normally. asString on an
    // array and asInt on "x" throw, and the spec's fallback is answered instead.
    EXPECT_EQ(MibValue::octets("gw"), readScalar(withFallback, json(R"({"system": {"name": "gw"}})")));
    EXPECT_EQ(MibValue::octets(""), readScalar(withFallback, json(R"({"system": {"name": [1]}})")));
    EXPECT_EQ(MibValue::noSuchInstance(), readScalar(withoutFallback, json(R"({"mode": "x"})")));
}

TEST(ModuleSpecs, TableRowsAndCells) {
    TableSpec table;
    table.unit = "nrv_router_mib_test";
    table.name = "nrvTestTable";
    table.subIds = {99, 1, 1};
    table.mallocFailedText = "malloc failed in register_nrvTestTable";
    table.fetch = [](Answer&) { return false; };
    // Rows refer to the items of the answer; a non-array items member rejects the whole answer.
    table.rows = [](const Json::Value& result, RowList& rows) {
        if (!result["items"].isArray()) return false;
        for (const Json::Value& item : result["items"]) rows.refer(item);
        return true;
    };
    table.lastColumn = 3;
    table.columns = {{2, [](const Json::Value& row) { return MibValue::octets(row["name"].asString()); },
                      MibValue::octets("")},
                     {3, [](const Json::Value& row) { return MibValue::counter64(row["n"].asUInt64()); },
                      MibValue::noSuchInstance()}};

    PluginLog log;
    RowList rows;
    // 4294967296 is 2^32, so the counter64 column must keep more than 32 bits.
    ASSERT_TRUE(buildRows(table, json(R"({"items": [{"name": "a", "n": 4294967296}, {"n": "x"}]})"), rows));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(MibValue::octets("a"), readCell(table, rows[0], 2));
    EXPECT_EQ(MibValue::counter64(4294967296ull), readCell(table, rows[0], 3));
    // The second row's n is text, so asUInt64 throws and the column's fallback noSuchInstance is
    // answered.
    EXPECT_EQ(MibValue::noSuchInstance(), readCell(table, rows[1], 3));
    // A column number with no spec gives an UNSET value.
    EXPECT_EQ(MibValue::UNSET, readCell(table, rows[0], 7).kind);

    // A rejected answer also empties the row list and logs under the table's unit name.
    EXPECT_FALSE(buildRows(table, json(R"({"items": {}})"), rows));
    EXPECT_EQ(0u, rows.size());
    EXPECT_TRUE(log.has(LOG_ERR, "nrv_router_mib_test: array json type expected"));
    // fetchRows fails when fetch fails, and it logs the API error line.
    EXPECT_FALSE(fetchRows(table, rows));
    EXPECT_TRUE(log.has(LOG_ERR, "nrv_router_mib_test: get data form API failed"));
}

TEST(RouterMib, TwentyFourModulesInRegistrationOrderCoverEveryGroupOnce) {
    const std::vector<RouterModule>& modules = routerModules();
    ASSERT_EQ(24u, modules.size());
    std::set<int> groups;
    for (const RouterModule& module : modules) {
        EXPECT_NE(nullptr, module.registerMib) << module.name;
        groups.insert(module.group);
    }
    // 24 distinct groups with minimum 1 and maximum 24 means every group from 1 to 24 appears
    // exactly once.
    EXPECT_EQ(24u, groups.size());
    EXPECT_EQ(1, *groups.begin());
    EXPECT_EQ(24, *groups.rbegin());
    // The interfaces register before the cellular radio, remote access
    // before its HTTP variant.
    EXPECT_EQ(4, modules[2].group);
    EXPECT_EQ(3, modules[3].group);
    EXPECT_EQ(13, modules[11].group);
    EXPECT_EQ(12, modules[12].group);
}
