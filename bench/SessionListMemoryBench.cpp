// apiserver's memory for GET lora/sessions with 10,000 network-server
// sessions, each holding its six session keys: read by the administrator,
// who gets the keys, and by an account of the role "user", whose answer
// leaves them out. Each role's reads run in an apiserver of their own behind
// lighttpd, logged in over TCP from another loopback address, against a
// radioctl stand-in that copies a prepared list into the file it is given.
//
// Counters, in MB of apiserver's resident memory: start (logged in, before
// the first read), peak (the high-water mark once the reads are done), after
// (once a small request behind the last read has been answered: requests are
// served one at a time, so the large answer has gone by then) and retained
// (after - start). The user's run adds peak_vs_admin and retained_vs_admin,
// its figures over the administrator's run just before it.
//
//   SessionListMemoryBench [--apiserver=program] [benchmark flags]
//
// --apiserver runs another build of the server (an absolute path), so that
// two builds can be compared. Not run by ctest.
#include "BenchmarkMain.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <json/json.h>

#include "BoardTemplate.h"
#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {

using namespace NRV::Testing;

const unsigned SESSIONS = 10000;
const int READS = 3;
const char* const REMOTE = "127.0.0.3";
const char* const USER_NAME = "olga";
const char* const USER_PASSWORD = "Reader-pw5";
const char* const KEY_MEMBER = "app_senc_key";
const double KB_PER_MB = 1024.0;

std::string g_apiserver = "apiserver/apiserver";

std::string hex(unsigned value, int digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string eui(unsigned index) {
    std::string text = "00-80-00-00";
    for (int shift = 24; shift >= 0; shift -= 8) text += "-" + hex((index >> shift) & 0xff, 2);
    return text;
}

// A session as the network server's console lists it.
Json::Value session(unsigned index) {
    Json::Value row(Json::objectValue);
    row["deveui"] = eui(index);
    row["joineui"] = "00-80-00-00-a0-00-00-01";
    row["appeui"] = "00-80-00-00-a0-00-00-01";
    row["dev_addr"] = hex(0x26000000u + index, 8);
    row["net_id"] = "000013";
    for (const char* key : {"app_senc_key", "fnwk_sint_key", "snwk_sint_key", "nwk_senc_key", "js_enc_key",
                            "js_int_key"})
        row[key] = hex(index, 8) + hex(static_cast<unsigned>(std::strlen(key)), 8) + "2b7e151628aed2a6";
    row["up_counter"] = index % 5000;
    row["nwk_down_counter"] = index % 300;
    row["app_down_counter"] = index % 200;
    row["tx_power"] = 14;
    row["tx_datarate"] = 5;
    row["rx1_delay"] = 1;
    row["rx1_datarate_offset"] = 0;
    row["rx2_datarate_index"] = 8;
    row["rx2_frequency"] = 923.3;
    row["channel_mask"] = "00ff000000000000000000";
    row["redundancy"] = 0;
    row["max_duty_cycle"] = 0;
    row["downlink_dwell_time"] = 0;
    row["uplink_dwell_time"] = 0;
    row["max_eirp"] = 30;
    row["uplink_channels"] = "";
    row["downlink_channels"] = "";
    row["adr_ack_limit"] = 64;
    row["adr_ack_delay"] = 32;
    row["ping_slot_periodicity"] = 7;
    row["ping_slot_datarate"] = 8;
    row["ping_slot_frequency"] = 923.3;
    row["beacon_frequency"] = 923.3;
    row["status_battery"] = 255;
    row["status_snr"] = 0;
    row["remote_join"] = false;
    row["created_at"] = "2026-12-01T10:00:00Z";
    row["last_seen"] = "2026-12-14T04:00:00Z";
    row["is_class_b"] = false;
    row["multicast"] = 0;
    return row;
}

// The list, the radioctl stand-in and the "user" account, in the seeded
// board layout.
bool prepare() {
    if (!copySeededBoardLayout(NRV_SEEDED_ADMIN_PASSWORD)) {
        std::fprintf(stderr, "no seeded board layout in the build\n");
        return false;
    }
    Json::Value list(Json::arrayValue);
    for (unsigned index = 0; index < SESSIONS; ++index) list.append(session(index));
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    writeBoardFile("/var/lib/sessions.json", Json::writeString(compact, list) + "\r\n");
    // Answers --version, and puts the list where "json file <path>" says.
    writeBoardFile("/usr/bin/radioctl",
                   "#!/bin/sh\n"
                   "[ \"$1\" = \"--version\" ] && exit 0\n"
                   "for last; do :; done\n"
                   "exec cp \"$NRV_ROOT/var/lib/sessions.json\" \"$NRV_ROOT$last\"\n",
                   0755);
    const std::string configuration = "/var/config/db.json";
    Json::Value document = parseJsonBody(readBoardFile(configuration));
    document["users"].append(accountRecord(USER_NAME, "user", USER_PASSWORD));
    writeBoardFile(configuration, document.toStyledString(), 0600);
    return true;
}

HttpRequest request(const ApiServerRig& rig, const std::string& token, const std::string& method,
                    const std::string& path, const std::string& body = "") {
    HttpRequest request;
    request.method = method;
    request.url = rig.url("/api/" + path);
    request.body = body;
    request.sourceAddress = REMOTE;
    if (!body.empty()) request.headers.push_back("Content-Type: application/json");
    if (!token.empty()) request.headers.push_back("Cookie: token=" + token);
    return request;
}

// The session token of a login; "" when it is refused.
std::string login(const ApiServerRig& rig, const std::string& name, const std::string& password) {
    Json::Value body(Json::objectValue);
    body["username"] = name;
    body["password"] = password;
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const HttpReply reply = httpRequest(request(rig, "", "POST", "login", Json::writeString(compact, body)));
    const auto cookie = reply.headers.find("set-cookie");
    const std::string prefix = "token=";
    if (reply.status != 200 || cookie == reply.headers.end() || cookie->second.rfind(prefix, 0) != 0)
        return std::string();
    const std::string& value = cookie->second;
    return value.substr(prefix.size(), value.find(';') - prefix.size());
}

struct Figures {
    double startMb = 0;
    double peakMb = 0;
    double afterMb = 0;
    double retainedMb() const { return afterMb - startMb; }
};

double residentMb(pid_t pid, const char* field) { return static_cast<double>(processStatusKb(pid, field)) / KB_PER_MB; }

Figures& administratorFigures() {
    static Figures figures;
    return figures;
}

void readSessions(benchmark::State& state, const char* name, const char* password, bool administrator) {
    ApiServerRig::Options options;
    options.program = g_apiserver;
    ApiServerRig rig(options);
    const ::testing::AssertionResult started = rig.start();
    if (!started) {
        state.SkipWithError(("the server did not start: " + std::string(started.message())).c_str());
        return;
    }
    const std::string token = login(rig, name, password);
    if (token.empty()) {
        state.SkipWithError("the login was refused");
        return;
    }
    const pid_t server = rig.apiserver()->pid();
    Figures figures;
    figures.startMb = residentMb(server, "VmRSS");
    std::size_t answerBytes = 0;
    for (auto _ : state) {
        const HttpReply reply = httpRequest(request(rig, token, "GET", "lora/sessions"));
        const bool keysShown = reply.body.find(KEY_MEMBER) != std::string::npos;
        if (reply.status != 200 || keysShown != administrator) {
            state.SkipWithError(reply.status != 200 ? "the list did not come back" : "the keys came back wrong");
            return;
        }
        answerBytes = reply.body.size();
    }
    // Served after the list's answer is written and dropped.
    if (httpRequest(request(rig, token, "GET", "whoami")).status != 200) {
        state.SkipWithError("the server stopped answering");
        return;
    }
    figures.peakMb = residentMb(server, "VmHWM");
    figures.afterMb = residentMb(server, "VmRSS");
    rig.stop();

    state.counters["answer_MB"] = static_cast<double>(answerBytes) / KB_PER_MB / KB_PER_MB;
    state.counters["start_MB"] = figures.startMb;
    state.counters["peak_MB"] = figures.peakMb;
    state.counters["after_MB"] = figures.afterMb;
    state.counters["retained_MB"] = figures.retainedMb();
    if (administrator) {
        administratorFigures() = figures;
        return;
    }
    const Figures& reference = administratorFigures();
    if (reference.peakMb > 0) state.counters["peak_vs_admin"] = figures.peakMb / reference.peakMb;
    if (reference.retainedMb() > 0) state.counters["retained_vs_admin"] = figures.retainedMb() / reference.retainedMb();
}
BENCHMARK_CAPTURE(readSessions, administrator, "admin", NRV_SEEDED_ADMIN_PASSWORD, true)
    ->Iterations(READS)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(readSessions, user, USER_NAME, USER_PASSWORD, false)
    ->Iterations(READS)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Takes --apiserver=<program> out of the arguments the benchmark library reads.
void readOwnOptions(int& argc, char** argv) {
    const std::string flag = "--apiserver=";
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (word.compare(0, flag.size(), flag) == 0)
            g_apiserver = word.substr(flag.size());
        else
            argv[kept++] = argv[index];
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
    readOwnOptions(argc, argv);
    bool prepared = false;
    const int status = runBenchmarksInPrivateRoot(argc, argv, [&prepared] {
        prepared = prepare();
        if (prepared) benchmark::RunSpecifiedBenchmarks();
    });
    return status != 0 || !prepared ? 1 : 0;
}
