// Uplink decoding in the sensor decoder service: decodes per second on one
// core, through the engine runner alone and through the bus consumer (a
// copy of the event, Base64, decode, JSON parse, the record onto the bus).
// When node is on PATH, the same decoder file on the same payloads under
// node is measured beside them as a reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <plantlink/SensorMap.h>

#include "BenchmarkMain.h"
#include "BusProcessor.h"
#include "LoRaWANDecoder.h"
#include "UplinkDecoder.h"
#include "nrv/Base64.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

// The device EUI written into the sensor map by layOutSensor and set as the source of every bus
// message, so the consumer benchmark finds its decoder through the map.
const char* const EUI = "00-80-00-00-00-00-be-01";
// Board path of the sensor definitions; layOutSensor writes the definition and its decoder here,
// and the map entry names them as "bench/climate".
const char* const DEFINITIONS = "/etc/scada/sensors/lora/bench";

// A climate sensor: status bits, a signed reading, a masked one, a battery
// level and a checksum over the frame.
const char* const DECODER = R"(// Climate sensor, 11-byte frames.
function decodeUplink(port, bytes) {
    var flags = bytes[0];
    var temperature = (bytes[1] << 8) | bytes[2];
    if (temperature & 0x8000) {
        temperature -= 0x10000;
    }
    var humidity = bytes[3] & 0x7f;
    var sum = 0;
    for (var i = 0; i < bytes.length - 1; i++) {
        sum = (sum + bytes[i]) & 0xff;
    }
    return {
        alarm: (flags & 0x01) !== 0,
        temperature: temperature / 10,
        humidity: humidity,
        battery: ((flags >> 4) & 0x0f) * 10,
        checksumOk: sum === bytes[bytes.length - 1]
    };
}
)";

const char* const NODE_RUNNER = R"(
const fs = require('fs');
const decodeUplink = new Function(fs.readFileSync(process.argv[2], 'utf8') + '\nreturn decodeUplink;')();
const payloads = JSON.parse(process.argv[3]).map((text) => new Uint8Array(Buffer.from(text, 'base64')));
const seconds = Number(process.argv[4]);
let count = 0;
let sink = 0;
const run = (limitNs) => {
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    do {
        for (let k = 0; k < 1000; k++, count++) sink += JSON.stringify(decodeUplink(5, payloads[count % payloads.length])).length;
        elapsed = process.hrtime.bigint() - start;
    } while (elapsed < limitNs);
    return elapsed;
};
run(200000000n);  // warm-up
count = 0;
const elapsed = run(BigInt(Math.round(seconds * 1e9)));
console.log(JSON.stringify({ decodes: count, seconds: Number(elapsed) / 1e9, sink: sink }));
)";

// Both benchmarks index the payloads with n % PAYLOAD_COUNT, so this must equal the number of
// frames makePayloads builds.
const size_t PAYLOAD_COUNT = 16;

std::vector<std::vector<uint8_t>> g_payloads;
std::vector<std::string> g_payloadTexts;  // Base64
std::string g_decoderPath;                // on disk
// Set by RateReporter during the run and read in main; 0 means no figure was obtained.
double g_duktapeRate = 0;
double g_nodeRate = 0;

std::string base64(const std::vector<uint8_t>& bytes) { return NRV::Base64::encode(bytes.data(), bytes.size()); }

// Builds 11-byte frames in the layout DECODER reads: flags, a big-endian temperature in tenths,
// humidity, six filler bytes, then the 8-bit sum of the first ten bytes, so checksumOk comes out
// true. For n=0 the temperature is -150, stored as FF 6A; the decoder sees bit 15 set, subtracts
// 0x10000 and reports -15.
void makePayloads() {
    for (size_t n = 0; n < PAYLOAD_COUNT; ++n) {
        std::vector<uint8_t> frame;
        // The mask keeps only the bits the decoder reads: bit 0 for alarm and the high nibble for
        // battery.
        frame.push_back(static_cast<uint8_t>((n * 0x13) & 0xf1));
        const int16_t temperature = static_cast<int16_t>(-150 + 37 * static_cast<int>(n));
        frame.push_back(static_cast<uint8_t>(static_cast<uint16_t>(temperature) >> 8));
        frame.push_back(static_cast<uint8_t>(temperature & 0xff));
        // Humidity runs from 40 to 55, below 0x80, so the decoder's 0x7f mask leaves it unchanged.
        frame.push_back(static_cast<uint8_t>(40 + n));
        for (int k = 0; k < 6; ++k)
            frame.push_back(static_cast<uint8_t>(n * 31 + k * 7));
        uint8_t sum = 0;
        for (uint8_t byte : frame)
            sum = static_cast<uint8_t>(sum + byte);
        frame.push_back(sum);
        g_payloads.push_back(frame);
        g_payloadTexts.push_back(base64(frame));
    }
}

void layOutSensor() {
    NRV::Testing::writeBoardFile(std::string(DEFINITIONS) + "/climate.json",
                                 R"({"properties":{"temperature":{}},"decoder":"climate.js"})");
    NRV::Testing::writeBoardFile(std::string(DEFINITIONS) + "/climate.js", DECODER);
    NRV::Testing::writeBoardFile("/var/config/scada/sensors_map.json",
                                 std::string(R"([{"id":")") + EUI + R"(","src":"lora","sensor":"bench/climate"}])");
    // The decoder path mapped into the private root; UplinkDecoder::decode and node both open this
    // real file.
    g_decoderPath = NRV::Paths::map(std::string(DEFINITIONS) + "/climate.js");
}

void BM_UplinkDecoderDecode(benchmark::State& state) {
    UplinkDecoder decoder;
    std::string result;
    size_t n = 0;
    for (auto _ : state) {
        const auto& payload = g_payloads[n++ % PAYLOAD_COUNT];
        // After SkipWithError the loop breaks, so no further rounds are timed.
        if (!decoder.decode(g_decoderPath, 5, payload.data(), payload.size(), result)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    // kIsRate divides the iteration count by the measured time, which is wall-clock time under
    // UseRealTime.
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UplinkDecoderDecode)->MinTime(2.0)->UseRealTime();

// Counts the decoded records that reach the bus's consumers.
struct DecodedCounter : IBusConsumer {
    void consume(BusMessage&) override { ++count; }
    // Compared with state.iterations() at the end, so it uses the same type.
    benchmark::IterationCount count = 0;
};

void BM_LoRaWANDecoderConsume(benchmark::State& state) {
    NRV::SCADA::SensorMap map;
    if (!map.Load()) {
        state.SkipWithError("sensor map not loaded");
        return;
    }
    BusProcessor bus;
    DecodedCounter decoded;
    // Only UplinkDecoded messages reach the counter.
    bus.addConsumer(UplinkDecoded, &decoded);
    LoRaWANDecoder decoder(&map, &bus);
    std::vector<BusMessage> uplinks;
    for (const auto& text : g_payloadTexts) {
        BusMessage message(UplinkReceived, BUS_SUBSYSTEM_LORAWAN, EUI);
        // Each template holds a complete uplink event whose "data" is one Base64 payload. The
        // templates are parsed once, before the timed loop.
        message.document.Parse((std::string(R"({"tmst":1234567,"time":"2026-01-01T00:00:00.000000Z","tmms":0,)") +
                                R"("chan":2,"rfch":0,"freq":868.5,"stat":1,"modu":"LORA","datr":"SF7BW125",)" +
                                R"("codr":"4/5","rssi":-48,"lsnr":9.5,"size":11,"deveui":")" + EUI +
                                R"(","appeui":"16-ea-76-f6-ab-66-3d-80","gweui":"00-80-00-00-a0-00-1d-0c",)" +
                                R"("port":5,"fcnt":42,"ack":false,"data":")" + text + R"("})")
                                   .c_str());
        uplinks.push_back(std::move(message));
    }
    size_t n = 0;
    for (auto _ : state) {
        // The decoder passes the event on: each round takes a fresh copy.
        BusMessage uplink(uplinks[n++ % PAYLOAD_COUNT]);
        decoder.consume(uplink);
        // Decoded records reach the counter through bus.process every 256 rounds, and once more
        // after the loop, so the check below sees all of them.
        if (n % 256 == 0)
            bus.process();
    }
    bus.process();
    // If any uplink failed to decode or published no record, the count falls short and the run is
    // marked as an error.
    if (decoded.count != state.iterations())
        state.SkipWithError("not every uplink was decoded");
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoRaWANDecoderConsume)->MinTime(2.0)->UseRealTime();

// The reference: node runs the same file on the same payloads for about two
// seconds and reports its own count; the figure is its rate.
void runNodeReference() {
    std::string output;
    // The --version call both tests whether node is present and supplies the version line printed
    // later.
    if (NRV::System::execute("node", {"--version"}, output) != 0) {
        std::cout << "node: not on PATH, no reference figure\n";
        return;
    }
    // node is given the mapped path, while writeBoardFile takes the board path.
    const std::string runner = NRV::Paths::map("/tmp/decoder-bench-runner.js");
    NRV::Testing::writeBoardFile("/tmp/decoder-bench-runner.js", NODE_RUNNER);
    std::string payloads = "[";
    for (const auto& text : g_payloadTexts)
        payloads += (payloads.size() > 1 ? ",\"" : "\"") + text + "\"";
    payloads += "]";
    const std::string version = output.substr(0, output.find('\n'));
    output.clear();
    if (NRV::System::execute("node", {runner, g_decoderPath, payloads, "2"}, output) != 0) {
        std::cout << "node: the reference run failed\n";
        return;
    }
    unsigned long long decodes = 0;
    double seconds = 0;
    // Needs the exact no-space form JSON.stringify prints; any other output matches fewer than two
    // fields and is reported as unreadable.
    if (std::sscanf(output.c_str(), "{\"decodes\":%llu,\"seconds\":%lf", &decodes, &seconds) != 2 || seconds <= 0) {
        std::cout << "node: unreadable output: " << output;
        return;
    }
    g_nodeRate = static_cast<double>(decodes) / seconds;
    std::printf("node %s, same decoder and payloads: %.0f decodes/s\n", version.c_str(), g_nodeRate);
}

// Keeps the engine runner's rate for the ratio printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto counter = run.counters.find("decodes/s");
            // rfind at position 0 is a prefix test, so it also matches names with suffixes such as
            // /min_time and /real_time. The last matching run sets the value.
            if (run.benchmark_name().rfind("BM_UplinkDecoderDecode", 0) == 0 && counter != run.counters.end())
                g_duktapeRate = counter->second.value;
        }
        // All runs are still passed on, so the console output is unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        makePayloads();
        layOutSensor();
        RateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // Runs after the benchmarks, so node's two-second run does not overlap them.
        runNodeReference();
        // The ratio is printed only when both rates were obtained.
        if (g_duktapeRate > 0 && g_nodeRate > 0)
            std::printf("UplinkDecoder::decode / node: %.0f / %.0f decodes/s, ratio %.3f\n", g_duktapeRate,
                        g_nodeRate, g_duktapeRate / g_nodeRate);
    });
}
