// The SNMP plug-in's side of a read, from a warm cache: a scalar read, and
// building and walking a 64-row table shaped like the interface table (the
// agent's own request handling is not included).
#include <string>

#include "BenchmarkMain.h"
#include "NrvJsonDb.h"
#include "NrvMibModule.h"
#include "UnixSocketStandIn.h"
#include "nrv/LocalApi.h"
#include "nrv/Text.h"

namespace {

const int ROWS = 64;

long g_uptime = 1000 * 100;
long fixedUptime() { return g_uptime; }

// One cache per module, as in the plug-in.
bool fetchInterfaces(Json::Value& result) {
    static gwxsnmp::NrvCachedData data("?fields=ni");
    return data.get(result);
}

bool fetchSystem(Json::Value& result) {
    static gwxsnmp::NrvCachedData data("?fields=system");
    return data.get(result);
}

std::string systemAnswer() { return R"({"code": 200, "result": {"system": {"uptime": "100.5", "model": "NRV-GW"}}})"; }

std::string interfacesAnswer() {
    std::string interfaces;
    for (int i = 0; i < ROWS; ++i) {
        const std::string n = std::to_string(i);
        interfaces += std::string(i ? "," : "") + R"({"name": "eth)" + n + R"(", "type": "ETHER", "lanWan": "LAN",
            "ipAssignMode": "DHCP-ADDRESSES-ONLY", "ip": "10.0.)" + n + R"(.1", "mac": "00:0a:95:9d:68:)" +
                      NRV::Text::formatHex(static_cast<uint64_t>(i), 2) + R"(",
            "bridge": "--", "available": true})";
    }
    return R"({"code": 200, "result": {"ni": [)" + interfaces + "]}}";
}

gwxsnmp::TableSpec interfaceTable() {
    using gwxsnmp::MibValue;
    gwxsnmp::TableSpec table;
    table.unit = "bench";
    table.name = "benchTable";
    table.subIds = {4, 1, 1};
    table.mallocFailedText = "";
    table.fetch = fetchInterfaces;
    table.rows = [](const Json::Value& result, Json::Value& rows) {
        if (!result["ni"].isArray()) return false;
        for (const Json::Value& row : result["ni"])
            if (row["available"].asBool()) rows.append(row);
        return true;
    };
    table.lastColumn = 8;
    table.columns = {
        {2, [](const Json::Value& r) { return MibValue::octets(gwxsnmp::textValue(r["name"])); }, MibValue::octets("")},
        {3, [](const Json::Value& r) {
             gwxsnmp::nrvroutermib::NiLanWan v;
             gwxsnmp::nrvroutermib::parseNiLanWan(r["lanWan"].asString(), v);
             return MibValue::integer(v);
         }, MibValue::integer(0)},
        {4, [](const Json::Value& r) {
             gwxsnmp::nrvroutermib::NiType v;
             gwxsnmp::nrvroutermib::parseNiType(r["type"].asString(), v);
             return MibValue::integer(v);
         }, MibValue::integer(0)},
        {5, [](const Json::Value& r) {
             const std::string bridge = gwxsnmp::textValue(r["bridge"]);
             return MibValue::octets(bridge == "--" ? "" : bridge);
         }, MibValue::octets("")},
        {6, [](const Json::Value& r) {
             gwxsnmp::nrvmib::IpAddress ip;
             gwxsnmp::nrvmib::parseIpAddress(r["ip"].asString(), ip);
             return MibValue::ipAddress(ip);
         }, MibValue::ipAddress({})},
        {7, [](const Json::Value& r) {
             gwxsnmp::nrvroutermib::NiIpAssignMode v;
             gwxsnmp::nrvroutermib::parseNiIpAssignMode(r["ipAssignMode"].asString(), v);
             return MibValue::integer(v);
         }, MibValue::integer(0)},
        {8, [](const Json::Value& r) {
             gwxsnmp::nrvmib::MacAddress mac;
             if (!gwxsnmp::nrvmib::parseMacAddress(r["mac"].asString(), mac)) return MibValue::octets("");
             return MibValue::octets(std::string(reinterpret_cast<const char*>(mac.bytes), 6));
         }, MibValue::octets("")},
    };
    return table;
}

void TableBuildAndWalk(benchmark::State& state) {
    const gwxsnmp::TableSpec table = interfaceTable();
    for (auto _ : state) {
        Json::Value rows;
        if (!gwxsnmp::fetchRows(table, rows) || rows.size() != ROWS) {
            state.SkipWithError("no rows");
            break;
        }
        for (const Json::Value& row : rows)
            for (unsigned column = 2; column <= table.lastColumn; ++column)
                benchmark::DoNotOptimize(gwxsnmp::readCell(table, row, column));
    }
}
BENCHMARK(TableBuildAndWalk)->Unit(benchmark::kMicrosecond);

void ScalarRead(benchmark::State& state) {
    const gwxsnmp::ScalarSpec uptime{"nrvSysUpTime", {1, 1, 2}, [](const Json::Value& result) {
                                         double seconds = 0;
                                         NRV::Text::parse(seconds, result["system"]["uptime"].asString());
                                         return gwxsnmp::MibValue::timeticks(static_cast<unsigned long>(seconds * 100));
                                     },
                                     gwxsnmp::MibValue::timeticks(0)};
    for (auto _ : state) {
        Json::Value result;
        if (!fetchSystem(result)) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(gwxsnmp::readScalar(uptime, result));
    }
}
BENCHMARK(ScalarRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        gwxsnmp::setUptimeSource(fixedUptime);
        const std::string socket = NRV::Paths::map(NRV::LocalApi::SOCKET_PATH);
        NRV::Paths::makeDirectories(socket.substr(0, socket.rfind('/')));
        NRV::Testing::UnixSocketStandIn api(socket);
        Json::Value warm;
        api.answer(200, systemAnswer());
        const bool systemWarm = fetchSystem(warm);
        api.answer(200, interfacesAnswer());
        if (!systemWarm || !fetchInterfaces(warm)) {
            std::cerr << "the stand-in API did not answer\n";
            return;
        }
        benchmark::RunSpecifiedBenchmarks();
    });
}
