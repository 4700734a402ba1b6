// The API side of GET lora/devices with 10,000 devices: the support check
// and the list run of radioctl (a stand-in that answers at once by copying
// a prepared list into the file it is given), the list file read, parsed
// and removed, and the answer envelope written as the response writer
// writes it. The network server's own time is not part of it.
#include "BenchmarkMain.h"

#include <string>

#include <json/json.h>

#include "TestRoot.h"
#include "controllers/lora/LoraController.h"
#include "nrv/Paths.h"
#include "session/UserRole.h"

namespace {

const unsigned DEVICES = 10000;

// A device as the console lists it.
Json::Value device(unsigned index) {
    char eui[24];
    std::snprintf(eui, sizeof eui, "00-80-00-00-%02x-%02x-%02x-%02x", (index >> 24) & 0xff, (index >> 16) & 0xff,
                  (index >> 8) & 0xff, index & 0xff);
    Json::Value row(Json::objectValue);
    row["id"] = index + 1;
    row["deveui"] = eui;
    row["appeui"] = "00-80-00-00-00-00-00-99";
    row["class"] = index % 3 == 0 ? "C" : "A";
    row["name"] = "sensor-" + std::to_string(index);
    row["serial_number"] = "SN" + std::to_string(100000 + index);
    row["product_id"] = "RS-TH-100";
    row["hw_version"] = "1.2";
    row["fw_version"] = "3.4.5";
    row["network_profile_id"] = "NP-" + std::to_string(index % 4);
    row["device_profile_id"] = "DP-" + std::to_string(index % 7);
    row["app_net_uuid"] = "5a8f3c1e-0000-4000-8000-00000000000" + std::to_string(index % 10);
    row["battery_level"] = 254;
    row["margin"] = 7;
    row["lat"] = 47.3769 + index * 1e-6;
    row["lon"] = 8.5417 - index * 1e-6;
    row["alt"] = 408;
    row["tags"] = "";
    row["notes"] = "";
    row["created_at"] = "2026-12-01T10:00:00Z";
    row["updated_at"] = "2026-12-14T03:00:00Z";
    row["last_seen"] = "2026-12-14T04:00:00Z";
    row["active"] = true;
    return row;
}

void prepare() {
    Json::Value list(Json::arrayValue);
    for (unsigned i = 0; i < DEVICES; ++i) list.append(device(i));
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    NRV::Testing::writeBoardFile("/var/lib/devices.json", Json::writeString(compact, list) + "\r\n");
    NRV::Testing::writeBoardFile("/tmp/.keep", "");
    // Answers --version, and puts the list where "json file <path>" says.
    NRV::Testing::writeBoardFile("/usr/bin/radioctl",
                                 "#!/bin/sh\n"
                                 "[ \"$1\" = \"--version\" ] && exit 0\n"
                                 "for last; do :; done\n"
                                 "exec cp \"$NRV_ROOT/var/lib/devices.json\" \"$NRV_ROOT$last\"\n",
                                 0755);
}

void getLoraDevices(benchmark::State& state) {
    NRV::GWX::LoraController controller;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const NRV::API::Response& response =
            controller.get(NRV::API::UserRole::admin(), "lora/devices", Json::Value(Json::objectValue));
        if (response.getCode() != 200 || response.getResult().size() != DEVICES) {
            state.SkipWithError("the list did not come back");
            break;
        }
        const std::string answer = response.toStyledString();
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(getLoraDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        prepare();
        benchmark::RunSpecifiedBenchmarks();
    });
}
