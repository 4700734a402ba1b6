// The statistics controller in process: the traffic history of an interface
// that has a year of daily entries (the whole GET entry: permission check,
// legacy path, file reads, the running day merged), and the ifconfig parser
// on the classic layout of one interface.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchmarkMain.h"
#include "TestRoot.h"
#include "controllers/monitoring/StatisticsController.h"
#include "core/JsonFile.h"
#include "nrv/Text.h"
#include "session/UserRole.h"

namespace {

const char* const IFCONFIG_ETH0 =
    "eth0      Link encap:Ethernet  HWaddr 00:08:00:4A:12:34  \n"
    "          inet addr:192.168.2.1  Bcast:192.168.2.255  Mask:255.255.255.0\n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
    "          RX packets:123456789 errors:0 dropped:12 overruns:0 frame:0\n"
    "          TX packets:98765432 errors:0 dropped:0 overruns:0 carrier:0\n"
    "          collisions:0 txqueuelen:1000 \n"
    "          RX bytes:123456789012 (114.9 GiB)  TX bytes:98765432109 (91.9 GiB)\n"
    "          Interrupt:17 \n"
    "\n";

// A history of 365 days (the oldest first) and a running day that is its
// last entry, as the accounting service keeps them.
void writeYearOfTraffic(const std::string& name) {
    std::string history = "{\"history\": [";
    for (int day = 0; day < 365; ++day) {
        if (day > 0) history += ",\n";
        history += NRV::Text::printf("{\"date\": \"%02d/%02d/2026\", \"rx\": %d, \"tx\": %d}", day / 28 % 12 + 1,
                                     day % 28 + 1, 1000000 + day * 977, 2000000 + day * 1013);
    }
    history += "]}";
    const std::string folder = "/var/config/traffic/" + name;
    NRV::Testing::writeBoardFile(folder + "/history/history.log", history);
    NRV::Testing::writeBoardFile(folder + "/today/today.log",
                                 R"({"date": "01/01/2026", "rx": 123456789, "tx": 987654321})");
}

void BM_InterfaceHistoryOfAYear(benchmark::State& state) {
    writeYearOfTraffic("ppp0");
    NRV::GWX::StatisticsController controller;
    const Json::Value request(Json::objectValue);
    const NRV::API::Response& first =
        controller.get(NRV::API::UserRole::admin(), "stats/ifaceHistory/ppp0", request);
    if (!first.isSuccess() || first.getResult()["history"].size() != 365) {
        state.SkipWithError("unexpected answer");
        return;
    }
    for (auto _ : state) {
        const NRV::API::Response& response =
            controller.get(NRV::API::UserRole::admin(), "stats/ifaceHistory/ppp0", request);
        benchmark::DoNotOptimize(response.getResult());
    }
}
BENCHMARK(BM_InterfaceHistoryOfAYear)->Unit(benchmark::kMicrosecond);

// The part of the above that is reading the stored year alone.
void BM_ReadYearOfHistoryFile(benchmark::State& state) {
    writeYearOfTraffic("eth0");
    for (auto _ : state) {
        Json::Value document;
        NRV::API::readJsonFile("/var/config/traffic/eth0/history/history.log", document, "");
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ReadYearOfHistoryFile)->Unit(benchmark::kMicrosecond);

void BM_ParseIfconfig(benchmark::State& state) {
    const std::string text = IFCONFIG_ETH0;
    for (auto _ : state) {
        Json::Value answer;
        NRV::GWX::StatisticsController::parseIfconfig(text, answer);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ParseIfconfig);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] { benchmark::RunSpecifiedBenchmarks(); });
}

// Further cases below register themselves like the ones above.

#include "controllers/radio/SystemRadio.h"
#include "core/ConfigurationDatabase.h"

namespace {

// A radio that has answered once: the cellctl queries print a full record
// (the stand-in of the board tool, laid out in the benchmark's root), and
// the device is the access point whose listed modes the gatherer rewrites.
void BM_RadioStatsCached(benchmark::State& state) {
    NRV::Testing::writeBoardFile("/usr/bin/cellctl",
                                 "#!/bin/sh\n"
                                 "case \"$1\" in\n"
                                 "--static) echo '{\"code\": \"TZH1\", \"type\": \"LTE\", \"model\": \"LE910-NA1\", "
                                 "\"firmware\": \"10.01.100\", \"carrier\": \"AT&T\", \"imei\": \"350000000000001\", "
                                 "\"imsi\": \"310170000000001\", \"mdn\": \"15555550100\", \"msid\": \"5555550100\", "
                                 "\"simCarrierCode\": \"att\", \"supportedCellularModes\": \"2g,3g,4g\"}' ;;\n"
                                 "--dynamic) echo '{\"roaming\": false, \"network\": \"AT&T\", \"cid\": \"1A2B\", "
                                 "\"lac\": \"3C4D\", \"rssi\": 21, \"rssidBm\": -71, \"cellMode\": \"4g\", "
                                 "\"service\": \"LTE\"}' ;;\n"
                                 "*) exit 1 ;;\n"
                                 "esac\n",
                                 0755);
    Json::Value configuration(Json::objectValue);
    configuration["system"]["hardwareVersion"] = "BRSAP-0.2";
    configuration["system"]["capabilities"]["battery"] = true;
    NRV::Testing::writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    NRV::GWX::Database::instance().reload();

    NRV::GWX::StatisticsController controller;
    Json::Value waiting(Json::objectValue);
    waiting["apply"] = "now";
    const NRV::API::Response& first = controller.get(NRV::API::UserRole::admin(), "stats/radio", waiting);
    if (!first.isSuccess() || first.getResult()["supportedCellularModes"].asString() != "3g,4g") {
        state.SkipWithError("unexpected answer");
        return;
    }
    const Json::Value request(Json::objectValue);
    for (auto _ : state) {
        const NRV::API::Response& response = controller.get(NRV::API::UserRole::admin(), "stats/radio", request);
        benchmark::DoNotOptimize(response.getResult());
    }
}
BENCHMARK(BM_RadioStatsCached)->Unit(benchmark::kMicrosecond);

}  // namespace
