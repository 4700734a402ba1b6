// The database work of one uplink on a network server with 10,000 joined
// devices: the packet row, the uplink counter, and the periodic trim of the
// packet tables, and what a downlink writes back. Runs in a private
// temporary root of its own.
#include "BenchmarkMain.h"
#include "StorageBench.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Database/DatabaseSettings.h"
#include "Database/LoraDatabase.h"
#include "Database/PacketStatements.h"
#include "nrv/Paths.h"

namespace {

constexpr uint32_t DEVICE_COUNT = 10000;
constexpr uint32_t FIRST_DEV_ADDR = 0x26000000;
constexpr int TRIM_ROWS = 100;

LoraDatabase* database = nullptr;

// A typical unconfirmed uplink of the device: 9 header bytes (no FOpts),
// 20 payload bytes and the MIC.
std::vector<uint8_t> typicalUplink(uint32_t devAddr) {
    std::vector<uint8_t> frame = {0x40,
                                  static_cast<uint8_t>(devAddr),
                                  static_cast<uint8_t>(devAddr >> 8),
                                  static_cast<uint8_t>(devAddr >> 16),
                                  static_cast<uint8_t>(devAddr >> 24),
                                  0x00,
                                  0x34,
                                  0x12,
                                  0x0A};
    for (int i = 0; i < 20; ++i) frame.push_back(static_cast<uint8_t>(i * 7));
    frame.insert(frame.end(), {0xde, 0xad, 0xbe, 0xef});
    return frame;
}

ReceivedFrameFields reception(const std::vector<uint8_t>& frame) {
    ReceivedFrameFields fields;
    fields.payload = frame.data();
    fields.size = frame.size();
    fields.gatewayEui = 0x0080000000001234ull;
    fields.timestamp = 123456789;
    fields.frequencyHz = 868100000;
    fields.rssi = -90;
    fields.snrTenths = 85;
    fields.spreadingFactor = 7;
    fields.bandwidthKhz = 125;
    fields.codingRateNumerator = 4;
    fields.codingRateDenominator = 5;
    return fields;
}

void addDevices() {
    runSql(*database, "BEGIN;");
    const Lora::CypherKey key("000102030405060708090a0b0c0d0e0f");
    for (uint32_t index = 0; index < DEVICE_COUNT; ++index) {
        database->saveJoinedDevice(FIRST_DEV_ADDR + index, Lora::EUI::fromValue(0x0011223300000000ull + index),
                                   Lora::EUI::fromValue(1), Lora::EUI::fromValue(2), 0x13, key, key, 0, 0, "", "",
                                   "");
    }
    runSql(*database, "INSERT INTO gateways (gateway_eui, protocol_version, ip_address, ip_port, last_seen, created_at)"
        " VALUES ('0080000000001234', 2, '127.0.0.1', '1700', 'now', 'now');");
    runSql(*database, "COMMIT;");
}

uint32_t nextDevAddr() {
    static uint32_t index = 0;
    return FIRST_DEV_ADDR + (index++ % DEVICE_COUNT);
}

void BM_InsertUplinkPacket(benchmark::State& state) {
    for (auto _ : state) {
        const uint32_t devAddr = nextDevAddr();
        const std::vector<uint8_t> frame = typicalUplink(devAddr);
        PacketStatements::insertUplink(database->connection(), reception(frame), devAddr, 1);
    }
    database->connection().flush();
}
BENCHMARK(BM_InsertUplinkPacket);

void BM_UpdateUpCounter(benchmark::State& state) {
    uint32_t counter = 0;
    for (auto _ : state) database->updateUpCounter(nextDevAddr(), ++counter);
    database->connection().flush();
}
BENCHMARK(BM_UpdateUpCounter);

// What each downlink writes: the device's downlink counter and settings.
void BM_SaveDownlinkState(benchmark::State& state) {
    uint32_t counter = 0;
    for (auto _ : state) {
        const uint32_t index = nextDevAddr() - FIRST_DEV_ADDR;
        Json::Value downlinkState(Json::objectValue);
        downlinkState["deveui"] = Lora::EUI::fromValue(0x0011223300000000ull + index).text();
        downlinkState["nwk_down_counter"] = Json::UInt(++counter);
        downlinkState["tx_datarate"] = 5;
        downlinkState["tx_power"] = 14;
        benchmark::DoNotOptimize(database->updateSession(downlinkState));
    }
}
BENCHMARK(BM_SaveDownlinkState);

// What each received frame costs: its packet row and its counter. The
// writes are queued to the database's writer thread; the time includes
// their commit (the CPU column is the queueing thread's alone).
void recordUplink(uint32_t counter) {
    const uint32_t devAddr = nextDevAddr();
    const std::vector<uint8_t> frame = typicalUplink(devAddr);
    PacketStatements::insertUplink(database->connection(), reception(frame), devAddr, counter);
    database->updateUpCounter(devAddr, counter);
}

void BM_PerUplink(benchmark::State& state) {
    uint32_t counter = 0;
    for (auto _ : state) recordUplink(++counter);
    database->connection().flush();
}
BENCHMARK(BM_PerUplink);

// The same when uplinks come one at a time: each waits for its own commit.
void BM_PerUplinkCommittedAlone(benchmark::State& state) {
    uint32_t counter = 0;
    for (auto _ : state) {
        recordUplink(++counter);
        database->connection().flush();
    }
}
BENCHMARK(BM_PerUplinkCommittedAlone);

// One periodic trim back to TRIM_ROWS rows after `range(0)` new uplinks.
void BM_TrimPackets(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        runSql(*database, "BEGIN;");
        for (int64_t i = 0; i < state.range(0); ++i) {
            const uint32_t devAddr = nextDevAddr();
            const std::vector<uint8_t> frame = typicalUplink(devAddr);
            PacketStatements::insertUplink(database->connection(), reception(frame), devAddr, 1);
        }
        runSql(*database, "COMMIT;");
        state.ResumeTiming();
        database->trimPackets(TRIM_ROWS);
    }
}
BENCHMARK(BM_TrimPackets)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        LoraDatabase storage(databaseSettings().sourcePath);
        database = &storage;
        storage.OpenDatabase();
        addDevices();
        benchmark::RunSpecifiedBenchmarks();
        database = nullptr;
    });
}
