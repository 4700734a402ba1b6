// What one uplink costs the sensor decoder service in processor time, from
// the MQTT payload to the published record: the intake's parse and check,
// the bus, the decode (Base64, script, result), the record's store and the
// indented record published. Two shapes: a typical uplink (the network
// server's event with a 50-byte payload) and an event of 1 MiB, as long as
// the intake takes, whose length is a member the decoder does not read (half
// a million numbers).
//
// The store and the publication go to a key-value server and a broker of the
// private root; the processor time is that of this process alone (the MQTT
// client's network thread included), not theirs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <plantlink/SensorMap.h>

#include "BenchmarkMain.h"
#include "BusProcessor.h"
#include "Database.h"
#include "DatabaseHandler.h"
#include "FreedMemory.h"
#include "LoRaWANDecoder.h"
#include "LoRaWANHandler.h"
#include "ServiceRig.h"
#include "nrv/Base64.h"
#include "nrv/JsonNesting.h"
#include "nrv/Paths.h"

namespace {

const char* const EUI = "00-80-00-00-00-00-be-02";
const char* const DEFINITIONS = "/etc/scada/sensors/lora/bench";
const std::size_t TYPICAL_PAYLOAD_BYTES = 50;

// A metering sensor: a counter, two readings and a battery level from the
// first bytes, and a checksum over the frame.
const char* const DECODER = R"(// Metering sensor.
function decodeUplink(port, bytes) {
    var sum = 0;
    for (var i = 0; i < bytes.length - 1; i++) {
        sum = (sum + bytes[i]) & 0xff;
    }
    return {
        counter: (bytes[0] << 24 >>> 0) + (bytes[1] << 16) + (bytes[2] << 8) + bytes[3],
        flow: ((bytes[4] << 8) | bytes[5]) / 100,
        pressure: ((bytes[6] << 8) | bytes[7]) / 10,
        battery: bytes[8],
        checksumOk: sum === bytes[bytes.length - 1]
    };
}
)";

std::string base64(const std::vector<uint8_t>& bytes) { return NRV::Base64::encode(bytes.data(), bytes.size()); }

// The network server's uplink event, without its closing brace.
std::string openEvent() {
    std::vector<uint8_t> payload;
    for (std::size_t n = 0; n < TYPICAL_PAYLOAD_BYTES; ++n) payload.push_back(static_cast<uint8_t>(n * 37 + 11));
    return std::string(R"({"tmst":1234567,"time":"2026-01-01T00:00:00.000000Z","tmms":0,)") +
           R"("chan":2,"rfch":0,"freq":868.5,"stat":1,"modu":"LORA","datr":"SF7BW125",)" +
           R"("codr":"4/5","rssi":-48,"lsnr":9.5,"size":50,"deveui":")" + EUI +
           R"(","appeui":"16-ea-76-f6-ab-66-3d-80","gweui":"00-80-00-00-a0-00-1d-0c",)" +
           R"("port":5,"fcnt":42,"ack":false,"data":")" + base64(payload) + "\"";
}

std::string typicalUplink() { return openEvent() + "}"; }

std::string longUplink() {
    std::string text = openEvent() + R"(,"values":[0)";
    while (text.size() < NRV::JSON_MESSAGE_MAX_BYTES - 8) text += ",0";
    return text + "]}";
}

void layOutSensor() {
    NRV::Testing::writeBoardFile(std::string(DEFINITIONS) + "/meter.json",
                                 R"({"properties":{"flow":{}},"decoder":"meter.js"})");
    NRV::Testing::writeBoardFile(std::string(DEFINITIONS) + "/meter.js", DECODER);
    NRV::Testing::writeBoardFile("/var/config/scada/sensors_map.json",
                                 std::string(R"([{"id":")") + EUI + R"(","src":"lora","sensor":"bench/meter"}])");
}

NRV::Testing::MosquittoRig* g_broker = nullptr;

// The service's MQTT side, which tells when it is connected and when the
// broker has taken each record.
struct BenchHandler : LoRaWANHandler {
    using LoRaWANHandler::LoRaWANHandler;
    void on_connect(int rc) override {
        LoRaWANHandler::on_connect(rc);
        if (rc == 0) connected = true;
    }
    void on_publish(int mid) override {
        // The client counts what waits for the broker by it.
        LoRaWANHandler::on_publish(mid);
        std::lock_guard<std::mutex> guard(lock);
        ++acknowledged;
        changed.notify_all();
    }
    // The network thread's sending is part of an uplink's cost, and records
    // left queued would each hold their memory: every iteration waits for
    // its record to be taken (sleeping, which costs no processor time).
    void waitForAcknowledged(benchmark::IterationCount count) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return acknowledged >= count; });
    }

    std::atomic<bool> connected{false};
    std::mutex lock;
    std::condition_variable changed;
    benchmark::IterationCount acknowledged = 0;
};

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Counts the decoded records, after the service's own consumers.
struct DecodedCounter : IBusConsumer {
    void consume(BusMessage&) override { ++count; }
    benchmark::IterationCount count = 0;
};

// With `alone`, the free memory goes back to the system after each uplink,
// as the service's next period does for an uplink that came alone: the
// next one takes its pages anew. Without, uplinks come one after another
// and reuse the pages of the one before.
void uplinkThroughTheService(benchmark::State& state, const std::string& uplink, bool alone) {
    NRV::SCADA::SensorMap map;
    if (!map.Load()) {
        state.SkipWithError("sensor map not loaded");
        return;
    }
    BusProcessor bus;
    LoRaWANDecoder decoder(&map, &bus);
    BenchHandler handler(&map, &bus);
    handler.setServer("127.0.0.1", g_broker->port(), true);
    handler.start();
    for (int wait = 0; wait < 500 && !handler.connected; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!handler.connected) {
        state.SkipWithError("no connection to the broker");
        return;
    }
    DatabaseHandler database;
    DecodedCounter decoded;
    // As the service registers them.
    bus.addConsumer(UplinkReceived, &decoder);
    bus.addConsumer(UplinkDecoded, &database);
    bus.addConsumer(UplinkDecoded, &handler);
    bus.addConsumer(UplinkDecoded, &decoded);
    const std::string topic = std::string("lora/") + EUI + "/up";

    const long faultsBefore = minorFaults();
    benchmark::IterationCount published = 0;
    for (auto _ : state) {
        handler.takeUplink(topic, uplink.data(), uplink.size());
        bus.process();  // decoded
        bus.process();  // stored and published
        handler.waitForAcknowledged(++published);
        if (alone) FreedMemory::handBackFreed();
    }
    if (decoded.count != state.iterations()) state.SkipWithError("not every uplink was decoded");
    state.counters["uplink bytes"] = static_cast<double>(uplink.size());
    // Each fresh page costs a fault: how much of its memory the path takes
    // anew rather than reusing, whatever a fault costs on the host.
    state.counters["faults/uplink"] =
        benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

void BM_TypicalUplink(benchmark::State& state) { uplinkThroughTheService(state, typicalUplink(), false); }
BENCHMARK(BM_TypicalUplink)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_LongUplinks(benchmark::State& state) { uplinkThroughTheService(state, longUplink(), false); }
BENCHMARK(BM_LongUplinks)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

void BM_LongUplinkAlone(benchmark::State& state) { uplinkThroughTheService(state, longUplink(), true); }
BENCHMARK(BM_LongUplinkAlone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

int main(int argc, char** argv) {
    // As the service starts.
    FreedMemory::setUp();
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        layOutSensor();
        NRV::Testing::MosquittoRig broker;
        NRV::Testing::RedisRig database;
        if (!broker.start() || !database.start()) {
            std::cerr << "cannot start the broker or the key-value server\n";
            return;
        }
        g_broker = &broker;
        Database::instance().setup(database.socketPath(), 2, 129600);
        benchmark::RunSpecifiedBenchmarks();
    });
}
