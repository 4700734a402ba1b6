// The console's device commands on a network server with 10,000 stored
// devices, through the console's own dispatcher: the whole device list
// written as a JSON file, and one device looked up by its EUI. The answers
// are caught and dropped, as a UDP client far away would make no
// difference to the server's work. Runs in a private temporary root.
#include "BenchmarkMain.h"
#include "StorageBench.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "DeviceCommands.h"
#include "ConsoleOutput.h"
#include "ListOutput.h"
#include "Database/DatabaseSettings.h"
#include "Database/LoraDatabase.h"
#include "nrv/Paths.h"

namespace {

constexpr uint32_t DEVICE_COUNT = 10000;
constexpr uint64_t FIRST_EUI = 0x0011223300000000ull;

LoraDatabase* database = nullptr;
std::size_t answerBytes = 0;

// Devices as an operator adds them: EUI, texts, a class.
void addDevices() {
    runSql(*database, "BEGIN;");
    for (uint32_t index = 0; index < DEVICE_COUNT; ++index) {
        Json::Value device(Json::objectValue);
        device["deveui"] = Lora::EUI::fromValue(FIRST_EUI + index).text();
        device["name"] = "meter-" + std::to_string(index);
        device["serial_number"] = "SN" + std::to_string(100000 + index);
        device["product_id"] = "water-meter";
        device["hardware_version"] = "1.2";
        device["firmware_version"] = "3.4.5";
        device["network_profile_id"] = 1;
        if (!database->addDevice(device)) std::cerr << "failed to add device " << index << "\n";
    }
    runSql(*database, "COMMIT;");
}

std::string command(const std::string& line) {
    CommandParser parser;
    ProcessCommand(parser, line);
    return line;
}

void BM_DeviceListJsonFile(benchmark::State& state) {
    for (auto _ : state) command("device list json file /tmp/devices.json");
    const auto size = std::filesystem::file_size(NRV::Paths::map("/tmp/devices.json"));
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_DeviceListJsonFile)->Unit(benchmark::kMillisecond);

// The parts of the list: the statement with its rows kept, and the JSON text
// of every row.
std::string deviceListPart() { return storedDeviceSelect() + ";"; }

void BM_DeviceListQueryOnly(benchmark::State& state) {
    const std::string sql = deviceListPart();
    for (auto _ : state) {
        LoraDatabase::DeviceClient client(&database->connection(), sql);
        benchmark::DoNotOptimize(client.rowCount());
    }
}
BENCHMARK(BM_DeviceListQueryOnly)->Unit(benchmark::kMillisecond);

void BM_DeviceRecordsTextOnly(benchmark::State& state) {
    LoraDatabase::DeviceClient client(&database->connection(), deviceListPart());
    std::vector<DeviceRow> rows;
    for (DeviceRow row = client.readRow(); row.id != DeviceRow::NO_ROW; row = client.readRow()) rows.push_back(row);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const DeviceRow& row : rows) bytes += row.jsonText(ListOutput::RECORD_INDENT).size() + 1;
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_DeviceRecordsTextOnly)->Unit(benchmark::kMillisecond);

void BM_ShowOneDevice(benchmark::State& state) {
    uint32_t index = 0;
    for (auto _ : state) {
        command("device " + Lora::EUI::fromValue(FIRST_EUI + index).plainText());
        index = (index + 7919) % DEVICE_COUNT;
    }
    state.counters["answer_bytes"] = benchmark::Counter(static_cast<double>(answerBytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShowOneDevice)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
        consoleOutput().setStandardOutput([](const char*, std::size_t length) { answerBytes += length; });
        {
            LoraDatabase storage(databaseSettings().sourcePath);
            database = &storage;
            storage.OpenDatabase();
            setCurrentDatabase(&storage);
            addDevices();
            benchmark::RunSpecifiedBenchmarks();
            setCurrentDatabase(nullptr);
            database = nullptr;
        }
        consoleOutput().setStandardOutput(nullptr);
    });
}
