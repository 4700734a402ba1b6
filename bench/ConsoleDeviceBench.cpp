// The console's device commands on a network server with 10,000 stored
// devices, through the console's own dispatcher: the whole device list
// written as a JSON file, and one device looked up by its EUI. The answers
// are caught and dropped, as a UDP client far away would make no
// difference to the server's work. Runs in a private temporary root.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CommandDispatcher.h"
#include "CommandParser.h"
#include "ConsoleOutput.h"
#include "ListOutput.h"
#include "Database/DatabaseSettings.h"
#include "Database/LoraDatabase.h"
#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace {

constexpr uint32_t DEVICE_COUNT = 10000;
constexpr uint64_t FIRST_EUI = 0x0011223300000000ull;

LoraDatabase* database = nullptr;
std::size_t answerBytes = 0;

void run(const std::string& sql) {
    SqlDb::Client client(&database->connection());
    if (!client.query(sql, false)) std::cerr << "failed: " << sql << "\n";
}

// Devices as an operator adds them: EUI, texts, a class.
void addDevices() {
    run("BEGIN;");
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
    run("COMMIT;");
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
const char* const DEVICE_LIST_PART =
    "SELECT end_devices.id, device_eui, serial_number, product_id, hardware_version, firmware_version,  name, tags, "
    "device_profile_id, device_profile_updated_at, end_devices.network_profile_id,  network_profile_updated_at, "
    "network_profiles.device_class as class, rejoin_count, end_devices.created_at,  (SELECT uplink_packets.created_at "
    "FROM uplink_packets  WHERE end_devices.id = uplink_packets.device_id  ORDER BY uplink_packets.created_at DESC "
    "LIMIT 1) as last_seen,  (SELECT nonce FROM nonces  WHERE end_devices.id = nonces.device_id LIMIT 1) as "
    "last_nonce, (SELECT app_nonce FROM nonces  WHERE end_devices.id = nonces.device_id LIMIT 1) as last_app_nonce "
    "FROM end_devices LEFT JOIN network_profiles  ON end_devices.network_profile_id = network_profiles.id;";

void BM_DeviceListQueryOnly(benchmark::State& state) {
    for (auto _ : state) {
        LoraDatabase::DeviceClient client(&database->connection(), DEVICE_LIST_PART);
        benchmark::DoNotOptimize(client.rowCount());
    }
}
BENCHMARK(BM_DeviceListQueryOnly)->Unit(benchmark::kMillisecond);

void BM_DeviceRecordsTextOnly(benchmark::State& state) {
    LoraDatabase::DeviceClient client(&database->connection(), DEVICE_LIST_PART);
    std::vector<DeviceRow> rows;
    for (DeviceRow row = client.readRow(); row.id != DeviceRow::NO_ROW; row = client.readRow()) rows.push_back(row);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const DeviceRow& row : rows) bytes += recordText(row.toJson()).size();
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const std::string root = NRV::Testing::createPrivateRoot();
    if (NRV::Paths::root().empty()) {
        std::cerr << "cannot create a private root\n";
        return 1;
    }
    NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
    NRV::Logger::setPrintLevel(NRV::Logger::WARNING_LEVEL);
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
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
