// The event log controller in process on a full ring of 10,000 slots of 512
// bytes (the whole GET entry: permission check, file open and trailer check,
// the walk): the first page of 100 records, the statistics walk over every
// slot, and the CSV of every record written to the download folder.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "../tests/support/EventLogRingFile.h"
#include "BenchmarkMain.h"
#include "TestRoot.h"
#include "controllers/monitoring/EventlogController.h"
#include "session/UserRole.h"

namespace {

const uint32_t SLOTS = 10000;
const uint32_t SLOT_SIZE = 512;

// A full ring whose writer has wrapped: the newest record is in the middle.
void writeFullRing() {
    NRV::Testing::EventLogRingFile file(SLOTS, SLOT_SIZE);
    const std::time_t start = std::time(nullptr) - SLOTS * 600;
    for (uint32_t i = 0; i < SLOTS; ++i) {
        std::time_t clock = start + static_cast<std::time_t>(i) * 600;
        std::tm broken{};
        gmtime_r(&clock, &broken);
        char stamp[40];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000000+00:00", &broken);
        const std::string message = "daemon[" + std::to_string(1000 + i % 97) +
                                    "]: link state changed, interface \"eth0\" is " +
                                    (i % 2 == 0 ? "up" : "down") + std::string(120, '.');
        file.set((i + SLOTS / 2) % SLOTS, NRV::Testing::EventLogRingFile::record(8 * (i % 24) + i % 8, stamp, "gw",
                                                                             message),
                 i % 3 == 0);
    }
    NRV::Testing::writeBoardFile("/var/config/events.log", file.setNext(SLOTS / 2).bytes());
}

void runGet(benchmark::State& state, const std::string& path, const Json::Value& request) {
    NRV::GWX::EventlogController controller;
    const NRV::API::Response& first = controller.get(NRV::API::UserRole::admin(), path, request);
    if (!first.isSuccess()) {
        state.SkipWithError(first.getErrorText().c_str());
        return;
    }
    for (auto _ : state) {
        const NRV::API::Response& response = controller.get(NRV::API::UserRole::admin(), path, request);
        benchmark::DoNotOptimize(response.getResult());
    }
}

void BM_FirstPage(benchmark::State& state) {
    Json::Value request(Json::objectValue);
    request["from"] = "0";
    request["limit"] = "100";
    runGet(state, "eventlog/events", request);
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMicrosecond);

void BM_StatisticsWalk(benchmark::State& state) {
    runGet(state, "eventlog/stats", Json::Value(Json::objectValue));
}
BENCHMARK(BM_StatisticsWalk)->Unit(benchmark::kMillisecond);

void BM_CsvOfTheWholeRing(benchmark::State& state) {
    runGet(state, "eventlog/downloadcsvevents", Json::Value(Json::objectValue));
}
// Each run also starts the shell that removes the file ten seconds later;
// a bounded count keeps those few.
BENCHMARK(BM_CsvOfTheWholeRing)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        writeFullRing();
        benchmark::RunSpecifiedBenchmarks();
    });
}
