// The API side of GET lora/devices with 10,000 devices: the support check
// and the list run of radioctl (a stand-in that answers at once by copying
// a prepared list into the file it is given), the list file read, parsed
// and removed, and the answer envelope written as the response writer
// writes it. The network server's own time is not part of it.
// routedGetLoraDevices adds the router and the hand-over of the answer to
// the session.
#include "BenchmarkMain.h"

#include <string>

#include <json/json.h>

#include "TestRoot.h"
#include "controllers/lora/LoraController.h"
#include "controllers/lora/LoraRadioctl.h"
#include "nrv/System.h"
#include "nrv/Paths.h"
#include "session/Router.h"
#include "session/StyledJson.h"
#include "session/UserRole.h"

namespace {

const unsigned DEVICES = 10000;

// A device as the console lists it.
Json::Value device(unsigned index) {
    char eui[24];
    std::snprintf(eui, sizeof eui, "00-80-00-00-%02x-%02x-%02x-%02x", (index >> 24) & 0xff, (index >> 16) & 0xff,
                  (index >> 8) & 0xff, index & 0xff);
    Json::Value row(Json::objectValue);
    row["class"] = index % 3 == 0 ? "C" : "A";
    row["created_at"] = "2026-12-01T10:00:00Z";
    row["deveui"] = eui;
    row["device_profile_id"] = Json::Value();
    row["device_profile_updated_at"] = "";
    row["firmware_version"] = "3.4.5";
    row["hardware_version"] = "1.2";
    row["last_app_nonce"] = index % 500;
    row["last_nonce"] = index % 700;
    row["last_seen"] = "2026-12-14T04:00:00Z";
    row["name"] = "sensor-" + std::to_string(index);
    row["network_profile_id"] = 3;
    row["network_profile_updated_at"] = "";
    row["product_id"] = "RS-TH-100";
    row["rejoin_count"] = 0;
    row["serial_number"] = "SN" + std::to_string(100000 + index);
    row["tags"] = "";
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

// Checks that the whole list came back and writes the answer as the server
// does; false (the run marked failed) when it did not.
bool writeAnswer(benchmark::State& state, const NRV::API::Response& response, std::size_t& bytes) {
    if (response.getCode() != 200 || response.getResult().size() != DEVICES) {
        state.SkipWithError("the list did not come back");
        return false;
    }
    const std::string answer = NRV::API::styledJson(response);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
    return true;
}

void getLoraDevices(benchmark::State& state) {
    NRV::GWX::LoraController controller;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const NRV::API::Response& response =
            controller.get(NRV::API::UserRole::admin(), "lora/devices", Json::Value(Json::objectValue));
        if (!writeAnswer(state, response, bytes)) break;
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(getLoraDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same request the way the server takes it: through the router into the
// session's own answer, then written. Only the FastCGI exchange is left out.
void routedGetLoraDevices(benchmark::State& state) {
    NRV::API::Router router;
    router.addController("lora", NRV::API::Router::ControllerHandle(new NRV::GWX::LoraController));
    const Json::Value request(Json::objectValue);
    NRV::API::Response sessionAnswer;
    std::size_t bytes = 0;
    for (auto _ : state) {
        sessionAnswer = router.dispatch(NRV::API::UserRole::admin(), NRV::API::Controller::OPERATION_GET,
                                        "/lora/devices", Json::Value(), request);
        if (!writeAnswer(state, sessionAnswer, bytes)) break;
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(routedGetLoraDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of it on their own: the two tool runs, the list parse, the
// envelope text.
void radioctlRuns(benchmark::State& state) {
    for (auto _ : state) {
        std::string output;
        NRV::System::execute("radioctl", {"--version"}, output);
        NRV::System::execute("radioctl", {"-x", "device", "list", "json", "file", "/tmp/bench-list"}, output);
    }
}
BENCHMARK(radioctlRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

void parseList(benchmark::State& state) {
    std::string text;
    NRV::System::readFile(NRV::Paths::map("/var/lib/devices.json"), text);
    for (auto _ : state) {
        Json::Value list;
        NRV::GWX::LoraRadioctl::parseReply(text, list);
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(parseList)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeEnvelope(benchmark::State& state) {
    std::string text;
    NRV::System::readFile(NRV::Paths::map("/var/lib/devices.json"), text);
    NRV::API::Response response;
    Json::Value list;
    NRV::GWX::LoraRadioctl::parseReply(text, list);
    response.setSuccess();
    response.setResult(std::move(list));
    for (auto _ : state) {
        const std::string answer = NRV::API::styledJson(response);
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(writeEnvelope)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: the same envelope as one line.
void writeCompactEnvelope(benchmark::State& state) {
    std::string text;
    NRV::System::readFile(NRV::Paths::map("/var/lib/devices.json"), text);
    NRV::API::Response response;
    Json::Value list;
    NRV::GWX::LoraRadioctl::parseReply(text, list);
    response.setSuccess();
    response.setResult(std::move(list));
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    for (auto _ : state) {
        const std::string answer = Json::writeString(compact, response);
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(writeCompactEnvelope)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        prepare();
        benchmark::RunSpecifiedBenchmarks();
    });
}
