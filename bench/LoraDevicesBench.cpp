// The API side of GET lora/devices with 10,000 devices: the support check
// and the list run of radioctl (a stand-in that answers at once by copying
// a prepared list into the file it is given), the list file read and
// removed, and the answer envelope written as the response writer writes
// it; the answer is checked against the JSON library's text of the list.
// The network server's own time is not part of it.
// routedGetLoraDevices adds the router and the hand-over of the answer to
// the session.
#include "BenchmarkMain.h"

#include <memory>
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

// The answer as the JSON library writes it for the list read into values.
std::string& expectedAnswer() {
    static std::string answer;
    return answer;
}

void prepareExpectedAnswer() {
    std::string text;
    NRV::System::readFile(NRV::Paths::map("/var/lib/devices.json"), text);
    Json::Value list;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &list, &errors);
    NRV::API::Response envelope;
    envelope.setSuccess();
    envelope.setResult(std::move(list));
    expectedAnswer() = static_cast<const Json::Value&>(envelope).toStyledString();
}

// Writes the answer as the server does; false (the run marked failed) when
// the request failed.
bool writeAnswer(benchmark::State& state, const NRV::API::Response& response, std::string& answer) {
    if (response.getCode() != 200) {
        state.SkipWithError("the list did not come back");
        return false;
    }
    answer = NRV::API::styledJson(response);
    benchmark::DoNotOptimize(answer.data());
    return true;
}

// After the timed runs: the whole list came back, byte for byte.
void checkAnswer(benchmark::State& state, const std::string& answer) {
    if (answer != expectedAnswer()) state.SkipWithError("the answer differs from the library's text of the list");
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
}

void getLoraDevices(benchmark::State& state) {
    NRV::GWX::LoraController controller;
    std::string answer;
    for (auto _ : state) {
        const NRV::API::Response& response =
            controller.get(NRV::API::UserRole::admin(), "lora/devices", Json::Value(Json::objectValue));
        if (!writeAnswer(state, response, answer)) return;
    }
    checkAnswer(state, answer);
}
BENCHMARK(getLoraDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same request the way the server takes it: through the router into the
// session's own answer, then written. Only the FastCGI exchange is left out.
void routedGetLoraDevices(benchmark::State& state) {
    NRV::API::Router router;
    router.addController("lora", NRV::API::Router::ControllerHandle(new NRV::GWX::LoraController));
    const Json::Value request(Json::objectValue);
    NRV::API::Response sessionAnswer;
    std::string answer;
    for (auto _ : state) {
        sessionAnswer = router.dispatch(NRV::API::UserRole::admin(), NRV::API::Controller::OPERATION_GET,
                                        "/lora/devices", Json::Value(), request);
        if (!writeAnswer(state, sessionAnswer, answer)) return;
    }
    checkAnswer(state, answer);
}
BENCHMARK(routedGetLoraDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of it on their own: the two tool runs, the list text straight
// into the answer, and for lists that must be read first the list parse and
// the envelope text.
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

// The list text written into the answer without values in between.
void styleList(benchmark::State& state) {
    std::string text;
    NRV::System::readFile(NRV::Paths::map("/var/lib/devices.json"), text);
    for (auto _ : state) {
        NRV::API::Response response;
        response.setSuccess();
        if (!response.setResultText(text)) {
            state.SkipWithError("the list was not taken as text");
            return;
        }
        const std::string answer = NRV::API::styledJson(response);
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(styleList)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        prepareExpectedAnswer();
        benchmark::RunSpecifiedBenchmarks();
    });
}
