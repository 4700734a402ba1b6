// The MAC-layer work of one data uplink without the database: the frame
// read from the packet, the counter resolution with its MIC, the payload
// decryption, and the whole handling up to the queued "up" events.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "Device/DeviceMemoryList.h"
#include "Lora/EventQueue.h"
#include "Lora/LoraCrypto.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/ReceivedPacketHandler.h"
#include "Util/Base64.h"
#include "Util/Clock.h"
#include "nrv/Logger.h"

namespace {

constexpr uint32_t DEV_ADDR = 0x26011BDA;
constexpr uint64_t GATEWAY = 0x0080000000A00001ull;
constexpr std::size_t PAYLOAD_SIZE = 20;
const Lora::CypherKey NETWORK_KEY(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
const Lora::CypherKey APPLICATION_KEY(std::string("000102030405060708090a0b0c0d0e0f"));

// Knows GATEWAY only: packets from it are accepted, counts are dropped and no position is given.
class OneGateway : public GatewayView {
public:
    bool contains(uint64_t gatewayEui) override { return gatewayEui == GATEWAY; }
    void count(uint64_t, Counter) override {}
    bool position(uint64_t, Position&) override { return false; }
    std::vector<uint64_t> gatewayEuis() override { return {GATEWAY}; }
};

// A typical unconfirmed uplink with a 20-byte payload on port 10, signed
// for `counter`.
std::vector<uint8_t> uplink(uint32_t counter) {
    // Only the low 16 bits of counter go into FCnt; the full value goes to the encryption and MIC
    // below, so the receiver must resolve the rest from the device's last counter.
    std::vector<uint8_t> frame = {0x40, 0xDA, 0x1B, 0x01, 0x26, 0x00, static_cast<uint8_t>(counter),
                                  static_cast<uint8_t>(counter >> 8), 0x0A};
    for (std::size_t i = 0; i < PAYLOAD_SIZE; ++i) frame.push_back(static_cast<uint8_t>(i * 7));
    // Encrypted in place with the same buffer as input and output; as the cipher XORs a key
    // stream, the same call decrypts it again later.
    Lora::cryptFramePayload(frame.data() + 9, PAYLOAD_SIZE, APPLICATION_KEY, DEV_ADDR, Lora::DIRECTION_UPLINK,
                            counter, frame.data() + 9);
    uint8_t mic[Lora::LORA_MIC_SIZE];
    // The MIC covers the 29 bytes built so far and is appended, giving the 33 bytes that "size"
    // names in the rxpk text.
    Lora::computeDataMic(frame.data(), frame.size(), NETWORK_KEY, DEV_ADDR, Lora::DIRECTION_UPLINK, counter, mic);
    frame.insert(frame.end(), mic, mic + sizeof mic);
    return frame;
}

std::shared_ptr<Device> makeDevice() {
    UtcTimeRecord joined;
    currentUtcTime(joined);
    return std::make_shared<Device>(DEV_ADDR, Lora::EUI("00-80-00-00-a0-00-12-34"), Lora::EUI("1"), Lora::EUI("1"),
                                    0x13, NETWORK_KEY, APPLICATION_KEY, 0, 0, 0, true, joined, "", "", "", "", "", "",
                                    "");
}

ReceivedPacket packetOf(const std::vector<uint8_t>& frame) {
    ReceivedPacket packet;
    packet.gatewayEui = GATEWAY;
    // Taken when the packet is built; the whole-uplink benchmark builds it once, so every
    // iteration carries this same time.
    packet.receivedAtMs = monotonicMs();
    packet.crcGood = true;
    // 868300000 Hz matches the "freq":868.3 of the rxpk text.
    packet.frequency = 868300000;
    packet.rssi = -40;
    packet.snr = 95;
    // Copied into the packet's own payload buffer; payloadLength is narrowed to 16 bits, 33 here.
    std::copy(frame.begin(), frame.end(), packet.payload);
    packet.payloadLength = static_cast<uint16_t>(frame.size());
    return packet;
}

void BM_FrameParse(benchmark::State& state) {
    const std::vector<uint8_t> bytes = uplink(1);
    for (auto _ : state) {
        Lora::ReceivedFrame frame;
        frame.assign(bytes.data(), bytes.size());
        frame.reception.gatewayEui = GATEWAY;
        // Summing the accessors makes every read feed the value DoNotOptimize keeps.
        benchmark::DoNotOptimize(frame.messageType() + frame.devAddr() + frame.frameCounter() + frame.port() +
                                 frame.payloadLength());
    }
}
BENCHMARK(BM_FrameParse);

void BM_CounterAndMic(benchmark::State& state) {
    std::shared_ptr<Device> device = makeDevice();
    const std::vector<uint8_t> bytes = uplink(0x1234);
    // Parsed once outside the loop, so only the counter resolution and MIC check are timed.
    Lora::ReceivedFrame frame;
    frame.assign(bytes.data(), bytes.size());
    for (auto _ : state) {
        // The frame is new again each time: the last counter is one below.
        device->session().up_counter = 0x1233;
        benchmark::DoNotOptimize(device->checkUplinkCounterAndMic(frame, false));
    }
}
BENCHMARK(BM_CounterAndMic);

void BM_PayloadDecryption(benchmark::State& state) {
    const std::vector<uint8_t> bytes = uplink(0x1234);
    uint8_t plain[PAYLOAD_SIZE];
    for (auto _ : state) {
        // Output goes to plain, not back into bytes, so each iteration decrypts the same
        // ciphertext.
        Lora::cryptFramePayload(bytes.data() + 9, PAYLOAD_SIZE, APPLICATION_KEY, DEV_ADDR, Lora::DIRECTION_UPLINK,
                                0x1234, plain);
        benchmark::DoNotOptimize(plain);
    }
}
BENCHMARK(BM_PayloadDecryption);

// Parse, counter, MIC and decryption together: the MAC work proper.
void BM_UplinkMacWork(benchmark::State& state) {
    std::shared_ptr<Device> device = makeDevice();
    const std::vector<uint8_t> bytes = uplink(0x1234);
    for (auto _ : state) {
        // Rebuilt each iteration because the decryption below overwrites its payload in place.
        Lora::ReceivedFrame frame;
        frame.assign(bytes.data(), bytes.size());
        device->session().up_counter = 0x1233;
        // Decryption runs only when the check passes and the frame has a port; the counter is read
        // from the device after the check.
        if (device->checkUplinkCounterAndMic(frame, false) && frame.hasPort())
            Lora::cryptFramePayload(frame.payload(), frame.payloadLength(), device->getAppSEncKey(), DEV_ADDR,
                                    Lora::DIRECTION_UPLINK, device->getUpCounter(), frame.payload());
        benchmark::DoNotOptimize(frame.data);
    }
}
BENCHMARK(BM_UplinkMacWork);

// From the packet-forwarder entry to the three queued "up" events (and the
// "packet_recv" and "geolocation" ones), with no database and no downlink
// side: what the packet thread spends on the MAC layer per uplink.
void BM_WholeUplinkWithoutDatabase(benchmark::State& state) {
    OneGateway gateways;
    // Points at the local gateway view; after the loop macLinks() = MacLinks() clears it before
    // gateways goes out of scope.
    macLinks().gateways = &gateways;
    DeviceMemoryList list(false);
    // The local list becomes current and is cleared after the loop for the same reason.
    setCurrentDeviceList(&list);
    std::shared_ptr<Device> device = makeDevice();
    list.addDevice(device, false);

    const std::vector<uint8_t> bytes = uplink(0x1234);
    const std::string text =
        R"({"tmst":1000,"time":"2026-12-13T10:00:00.000000Z","chan":2,"rfch":0,"freq":868.3,"stat":1,)"
        R"("modu":"LORA","datr":"SF7BW125","codr":"4/5","lsnr":9.5,"rssi":-40,"size":33,"data":")" +
        base64Encode(bytes.data(), bytes.size(), true) + "\"}";
    // The rxpk and the packet are built once outside the loop; only their handling is timed.
    rapidjson::Document rxpk;
    rxpk.Parse(text.c_str());
    const ReceivedPacket packet = packetOf(bytes);
    for (auto _ : state) {
        // Reset so each pass sees 0x1234 as the next counter rather than a repeat.
        device->session().up_counter = 0x1233;
        benchmark::DoNotOptimize(Lora::processReceivedPacket(packet, rxpk));
        // The queued events are drained with timing paused, so the queue does not grow across
        // iterations and the draining is not counted.
        state.PauseTiming();
        while (!mqttSendQueue().takeFront().isNull()) {
        }
        state.ResumeTiming();
    }
    setCurrentDeviceList(nullptr);
    macLinks() = MacLinks();
}
BENCHMARK(BM_WholeUplinkWithoutDatabase);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Flags the library does not know end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Logging is off so log writes are not part of the timings.
    NRV::Logger::setPrintLevel(NRV::Logger::OFF_LEVEL);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
