// The SNMP plug-in's side of a read, from a warm cache: building and walking
// the interface table with 64 interfaces, and a read of the uptime scalar
// (the agent's own request handling is not included).
#include <string>

#include "BenchmarkMain.h"
#include "NrvJsonDb.h"
#include "NrvMibModule.h"
#include "UnixSocketStandIn.h"
#include "nrv/Text.h"
#include "nrv_router_mib_ni.h"
#include "nrv_router_mib_system.h"

namespace {

const unsigned ROWS = 64;

// Returned unchanged on every call once main installs it as the uptime source; per main, a
// constant uptime keeps the modules' caches warm.
long g_uptime = 1000 * 100;
long fixedUptime() { return g_uptime; }

std::string systemAnswer() {
    return R"({"code": 200, "result": {"system": {"uptime": "100.5", "model": "NRV-GW", "serial": "1"}}})";
}

// Builds ROWS entries named eth0 to eth63; entry i has MAC ending in i as two hex digits (eth10
// gives "0a") and address 10.0.i.1, with a comma before every entry but the first.
std::string interfacesAnswer() {
    std::string interfaces;
    for (unsigned i = 0; i < ROWS; ++i) {
        const std::string n = std::to_string(i);
        interfaces += std::string(i ? "," : "") + R"({"name": "eth)" + n +
                      R"(", "type": "LAN", "nitype": "ETHER", "bridge": "--", "available": true, "MAC": "00:0a:95:9d:68:)" +
                      NRV::Text::formatHex(static_cast<uint64_t>(i), 2) +
                      R"(", "ipv4": {"mode": "DHCP-ADDRESSES-ONLY", "ip": "10.0.)" + n +
                      R"(.1", "mask": "255.255.255.0", "gateway": "10.0.0.254", "dns1": "8.8.8.8",
                      "dns2": "dns.example.org"}})";
    }
    // Wrapped in the same code-200 envelope as the system answer, with the list under
    // result.ni.nis.
    return R"({"code": 200, "result": {"ni": {"nis": [)" + interfaces + "]}}}";
}

void InterfaceTableBuildAndWalk(benchmark::State& state) {
    const gwxsnmp::TableSpec& table = gwxsnmp::nimib::table();
    for (auto _ : state) {
        gwxsnmp::RowList rows;
        if (!gwxsnmp::fetchRows(table, rows) || rows.size() != ROWS) {
            state.SkipWithError("no rows");
            break;
        }
        // Columns 2 through lastColumn are read for each of the 64 rows, so each iteration makes
        // 64 × (lastColumn − 1) cell reads.
        for (const Json::Value& row : rows)
            for (unsigned column = 2; column <= table.lastColumn; ++column)
                benchmark::DoNotOptimize(gwxsnmp::readCell(table, row, column));
    }
}
BENCHMARK(InterfaceTableBuildAndWalk)->Unit(benchmark::kMicrosecond);

// The row list alone, as each first data point of a request builds it.
void InterfaceTableBuild(benchmark::State& state) {
    const gwxsnmp::TableSpec& table = gwxsnmp::nimib::table();
    for (auto _ : state) {
        gwxsnmp::RowList rows;
        benchmark::DoNotOptimize(gwxsnmp::fetchRows(table, rows));
    }
}
BENCHMARK(InterfaceTableBuild)->Unit(benchmark::kMicrosecond);

void UptimeScalarRead(benchmark::State& state) {
    const gwxsnmp::ScalarSpec* uptime = nullptr;
    // Picks the scalar whose name contains "ptime"; if several match, the last one wins.
    for (const gwxsnmp::ScalarSpec& spec : gwxsnmp::systemmib::scalars())
        if (std::string(spec.name).find("ptime") != std::string::npos) uptime = &spec;
    if (!uptime) {
        state.SkipWithError("no uptime scalar");
        return;
    }
    for (auto _ : state) {
        gwxsnmp::Answer result;
        // Each iteration fetches again; this is answered from the cache warmed in main.
        if (!gwxsnmp::systemmib::fetch(result)) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(gwxsnmp::readScalar(*uptime, *result));
    }
}
BENCHMARK(UptimeScalarRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        gwxsnmp::setUptimeSource(fixedUptime);
        const std::string socket = NRV::Paths::map("/var/run/api/http.sock");
        NRV::Paths::makeDirectories(socket.substr(0, socket.rfind('/')));
        NRV::Testing::UnixSocketStandIn api(socket);
        // Warm each module's cache once; the fixed uptime keeps them warm.
        gwxsnmp::Answer warm;
        // Each reply is set just before the fetch that consumes it: the system answer for the
        // system fetch, then the interface list for the table fetch.
        api.answer(200, systemAnswer());
        const bool systemWarm = gwxsnmp::systemmib::fetch(warm);
        api.answer(200, interfacesAnswer());
        // If either warm-up fetch fails, the benchmarks are not run at all.
        if (!systemWarm || !gwxsnmp::nimib::table().fetch(warm)) {
            std::cerr << "the stand-in API did not answer\n";
            return;
        }
        benchmark::RunSpecifiedBenchmarks();
    });
}
