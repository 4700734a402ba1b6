// Load generator for the API request path: lighttpd with apiserver behind it
// (FastCGI on a unix socket) in a private root on loopback. Keep-alive HTTP
// clients (libcurl multi, --threads threads sharing --connections
// connections) GET --path through lighttpd + apiserver, then the very same
// answer bytes laid out as a static file served by the same lighttpd, in
// alternating phases of --duration s, --rounds times each. Reports requests/s
// of both paths, their ratio, the CPU time apiserver and lighttpd spent per
// request and the load average around the run (the machine may be shared).
// Both phases go over the web server's local socket, where the device's own
// programs call the API without a login, so the API phase times the router
// and not the login gate. --apiserver runs another build of the server (an absolute path), so that
// two builds can be compared in interleaved runs. --lora-devices n lays out
// a radioctl stand-in that lists n devices at once, for GET /api/lora/devices
// with a large answer. Not run by ctest.
#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "LoadGenerator.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {

using namespace NRV::Testing;
using Clock = std::chrono::steady_clock;

const char* const STATIC_BOARD_PATH = "/www/envelope.json";
const char* const STATIC_URL_PATH = "/envelope.json";

struct Options {
    int durationSeconds = 10;
    int rounds = 2;
    int threads = 4;
    int connections = 16;
    // A small GET answered by the server itself: the route-not-found envelope.
    std::string path = "/api/anything";
    std::string apiserver = "apiserver/apiserver";
    int logLevel = 40;
    int loraDevices = 0;
    bool keepRoot = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: api_path [--duration s] [--rounds n] [--threads n] [--connections n] [--path /api/...]\n"
                 "                [--apiserver program] [--log-level n] [--lora-devices n] [--keep-root]\n");
}

bool readOptions(int argc, char** argv, Options& options) {
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--keep-root") {
            options.keepRoot = true;
            continue;
        }
        if (index + 1 >= argc) return false;
        const std::string value = argv[++index];
        if (word == "--path") options.path = value;
        else if (word == "--apiserver") options.apiserver = value;
        else if (word == "--duration") options.durationSeconds = std::atoi(value.c_str());
        else if (word == "--rounds") options.rounds = std::atoi(value.c_str());
        else if (word == "--threads") options.threads = std::atoi(value.c_str());
        else if (word == "--connections") options.connections = std::atoi(value.c_str());
        else if (word == "--log-level") options.logLevel = std::atoi(value.c_str());
        else if (word == "--lora-devices") options.loraDevices = std::atoi(value.c_str());
        else return false;
    }
    return options.durationSeconds > 0 && options.rounds > 0 && options.threads > 0 &&
           options.connections >= options.threads && options.path.compare(0, 5, "/api/") == 0;
}

size_t countBody(char*, size_t size, size_t count, void* user) {
    *static_cast<std::size_t*>(user) += size * count;
    return size * count;
}

struct PhaseResult {
    uint64_t answered = 0;  // expected status and length
    uint64_t failed = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? static_cast<double>(answered) / seconds : 0; }
};

// The web server's local socket; every request of the run goes over it.
std::string g_socketPath;

// One thread's share of the connections, each GETting `url` again as soon
// as its answer is in, until `deadline`.
void drive(const std::string& url, long expectedStatus, std::size_t expectedLength, int connections,
           Clock::time_point deadline, std::atomic<uint64_t>& answered, std::atomic<uint64_t>& failed) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(connections));
    std::vector<CURL*> handles(static_cast<std::size_t>(connections));
    std::vector<std::size_t> lengths(handles.size(), 0);
    for (std::size_t index = 0; index < handles.size(); ++index) {
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_UNIX_SOCKET_PATH, g_socketPath.c_str());
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, countBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &lengths[index]);
        curl_easy_setopt(handle, CURLOPT_PRIVATE, &lengths[index]);
        curl_multi_add_handle(multi, handle);
        handles[index] = handle;
    }
    uint64_t good = 0;
    uint64_t bad = 0;
    int running = 0;
    do {
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* handle = message->easy_handle;
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            std::size_t* length = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, &length);
            if (message->data.result == CURLE_OK && status == expectedStatus && *length == expectedLength) ++good;
            else ++bad;
            *length = 0;
            curl_multi_remove_handle(multi, handle);
            if (Clock::now() < deadline) curl_multi_add_handle(multi, handle);
        }
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running > 0 || Clock::now() < deadline);
    for (CURL* handle : handles) {
        curl_multi_remove_handle(multi, handle);
        curl_easy_cleanup(handle);
    }
    curl_multi_cleanup(multi);
    answered += good;
    failed += bad;
}

PhaseResult runPhase(const Options& options, const std::string& url, long expectedStatus, std::size_t expectedLength) {
    std::atomic<uint64_t> answered{0};
    std::atomic<uint64_t> failed{0};
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::seconds(options.durationSeconds);
    std::vector<std::thread> threads;
    for (int index = 0; index < options.threads; ++index) {
        // Spread the connections as evenly as they go.
        const int share = options.connections / options.threads + (index < options.connections % options.threads ? 1 : 0);
        threads.emplace_back(drive, url, expectedStatus, expectedLength, share, deadline, std::ref(answered),
                             std::ref(failed));
    }
    for (std::thread& thread : threads) thread.join();
    PhaseResult result;
    result.answered = answered.load();
    result.failed = failed.load();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// The console's list of `count` devices, and a radioctl that answers its
// support check and copies the list to the file its last argument names.
void layOutLoraDevices(int count) {
    std::string list = "[";
    for (int index = 0; index < count; ++index) {
        char row[512];
        std::snprintf(row, sizeof row,
                      "%s{\"class\":\"A\",\"created_at\":\"2026-12-01T10:00:00Z\",\"deveui\":\"00-80-00-00-%02x-%02x-%02x-%02x\","
                      "\"last_seen\":\"2026-12-14T04:00:00Z\",\"name\":\"sensor-%d\",\"network_profile_id\":3,"
                      "\"product_id\":\"RS-TH-100\",\"serial_number\":\"SN%d\",\"tags\":\"\"}",
                      index == 0 ? "" : ",", (index >> 24) & 0xff, (index >> 16) & 0xff, (index >> 8) & 0xff,
                      index & 0xff, index, 100000 + index);
        list += row;
    }
    list += "]\r\n";
    writeBoardFile("/var/lib/bench-devices.json", list);
    writeBoardFile("/usr/bin/radioctl",
                   "#!/bin/sh\n"
                   "[ \"$1\" = \"--version\" ] && exit 0\n"
                   "for last; do :; done\n"
                   "exec cp \"$NRV_ROOT/var/lib/bench-devices.json\" \"$NRV_ROOT$last\"\n",
                   0755);
}

int run(const Options& options) {
    ApiServerRig::Options rigOptions;
    rigOptions.program = options.apiserver;
    rigOptions.extraApiArguments = {"-p", std::to_string(options.logLevel)};
    ApiServerRig rig(rigOptions);
    const ::testing::AssertionResult started = rig.start();
    if (!started) {
        std::fprintf(stderr, "the server did not start: %s\n", started.message());
        return 1;
    }
    g_socketPath = rig.localSocket();
    if (options.loraDevices > 0) layOutLoraDevices(options.loraDevices);
    const HttpReply sample = httpRequest(socketRequest(g_socketPath, "GET", options.path));
    if (sample.status == 0 || sample.body.empty()) {
        std::fprintf(stderr, "GET %s failed: %s\n", options.path.c_str(), sample.error.c_str());
        return 1;
    }
    writeBoardFile(STATIC_BOARD_PATH, sample.body);
    const HttpReply staticSample = httpRequest(socketRequest(g_socketPath, "GET", STATIC_URL_PATH));
    if (staticSample.status != 200 || staticSample.body != sample.body) {
        std::fprintf(stderr, "the static copy is not served as it is (status %ld)\n", staticSample.status);
        return 1;
    }
    std::printf("GET %s: status %ld, %zu bytes; static copy %s\n", options.path.c_str(), sample.status,
                sample.body.size(), STATIC_URL_PATH);
    std::printf("%d threads, %d connections, %d s per phase, log level %d\n", options.threads, options.connections,
                options.durationSeconds, options.logLevel);
    std::printf("load average before: %s\n", loadAverage().c_str());

    const pid_t apiPid = rig.apiserver()->pid();
    const pid_t webPid = rig.lighttpd()->pid();
    PhaseResult apiTotal;
    PhaseResult staticTotal;
    double apiCpu = 0;
    double webCpuApi = 0;
    double webCpuStatic = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        double apiBefore = processCpuSeconds(apiPid);
        double webBefore = processCpuSeconds(webPid);
        const PhaseResult api = runPhase(options, rig.url(options.path), sample.status, sample.body.size());
        apiCpu += processCpuSeconds(apiPid) - apiBefore;
        webCpuApi += processCpuSeconds(webPid) - webBefore;
        webBefore = processCpuSeconds(webPid);
        const PhaseResult file = runPhase(options, rig.url(STATIC_URL_PATH), 200, sample.body.size());
        webCpuStatic += processCpuSeconds(webPid) - webBefore;
        std::printf("round %d: api %.0f/s (%llu failed), static %.0f/s (%llu failed), ratio %.3f, load %s\n", round,
                    api.rate(), static_cast<unsigned long long>(api.failed), file.rate(),
                    static_cast<unsigned long long>(file.failed), file.rate() > 0 ? api.rate() / file.rate() : 0,
                    loadAverage().c_str());
        apiTotal.answered += api.answered;
        apiTotal.failed += api.failed;
        apiTotal.seconds += api.seconds;
        staticTotal.answered += file.answered;
        staticTotal.failed += file.failed;
        staticTotal.seconds += file.seconds;
    }
    const double apiCount = static_cast<double>(apiTotal.answered + apiTotal.failed);
    const double staticCount = static_cast<double>(staticTotal.answered + staticTotal.failed);
    std::printf("api     %.0f requests/s, apiserver %.1f us CPU/request, lighttpd %.1f us CPU/request\n",
                apiTotal.rate(), apiCount > 0 ? apiCpu * 1e6 / apiCount : 0,
                apiCount > 0 ? webCpuApi * 1e6 / apiCount : 0);
    std::printf("static  %.0f requests/s, lighttpd %.1f us CPU/request\n", staticTotal.rate(),
                staticCount > 0 ? webCpuStatic * 1e6 / staticCount : 0);
    const double ratio = staticTotal.rate() > 0 ? apiTotal.rate() / staticTotal.rate() : 0;
    std::printf("ratio   %.3f (api / static)\n", ratio);
    std::printf("load average after: %s\n", loadAverage().c_str());
    rig.stop();
    return apiTotal.failed == 0 && staticTotal.failed == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        usage();
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int result = runInPrivateRoot(options.keepRoot, [&options] { return run(options); });
    curl_global_cleanup();
    return result;
}
