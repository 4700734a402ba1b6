// One "POST sms/outbox" of 100 recipients through the SMS controller while
// the outgoing boxes hold 1,000 messages under a sent limit of 1,000, so
// every message queued first drops the oldest one. Reports the files
// opened and the folders listed per POST next to the time. Runs in a
// private temporary root of its own; between POSTs (untimed) the boxes are
// laid out again.
//
// The counts come from wrappers of the C library's open calls in this
// program: what the storage opens directly or through the C++ streams.
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "BenchmarkMain.h"

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/radio/SmsController.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonFile.h"

namespace {

// Bumped by every call through the wrappers below; the benchmark reads it before and after each
// timed POST, and the difference is that POST's count of files opened.
std::atomic<long> filesOpened{0};
std::atomic<long> foldersListed{0};

// Looks up the definition that would have been found after this program's own, so each wrapper can
// count a call and still hand it to the C library; the result is cast to the caller's function
// type.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// Each wrapper counts the call, then forwards it with the same arguments; the forward target is
// looked up once, on the wrapper's first call, and kept in a function-local static.
int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    // The mode is read and passed on so that a call creating a file keeps the permissions it asked
    // for.
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    ++filesOpened;
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    ++filesOpened;
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    ++filesOpened;
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(directory, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    ++filesOpened;
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    ++filesOpened;
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

// Folder listings are counted apart from file opens, since each opendir is one scan of a box.
DIR* opendir(const char* path) {
    ++foldersListed;
    static const auto real = next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

}  // extern "C"

namespace {

// Seeds the boxes and also sets sentLimit and receivedLimit in main, so the boxes start exactly at
// the limit and each queued message pushes one out.
const int KEPT_MESSAGES = 1000;
const int RECIPIENTS = 100;
// Must stay in the same order as STATUSES: message i goes to BOXES[i % 3] and carries STATUSES[i %
// 3].
const char* const BOXES[] = {"/var/config/sms/outbox/sending", "/var/config/sms/outbox/sent",
                             "/var/config/sms/outbox/failed"};
const char* const STATUSES[] = {"sending", "sent", "failed"};

// 1,000 older messages spread over the three outgoing boxes.
void layOutBoxes() {
    // Errors are ignored, for instance on the first layout, when no box exists yet.
    std::error_code ignored;
    for (const char* box : BOXES) std::filesystem::remove_all(NRV::Paths::map(box), ignored);
    for (const char* box : BOXES) NRV::Paths::makeDirectories(NRV::Paths::map(box));
    for (int i = 0; i < KEPT_MESSAGES; ++i) {
        char guid[32];
        // The zero-padded i sits inside a fixed frame, so the names sort in the order of i; i = 7
        // gives "2024010203000700".
        std::snprintf(guid, sizeof(guid), "2024010203%04d00", i);
        Json::Value message(Json::objectValue);
        message["guid"] = guid;
        message["recipient"] = "+15551234567";
        message["message"] = "an older message";
        message["retries"] = 3;
        // Over i = 0..999 this puts 334 messages in sending and 333 each in sent and failed.
        message["status"] = STATUSES[i % 3];
        NRV::System::writeFileAtomic(NRV::Paths::map(std::string(BOXES[i % 3]) + "/" + guid),
                                     message.toStyledString());
    }
}

Json::Value postBody() {
    Json::Value body(Json::objectValue);
    // Recipients run from "+1 (555) 010-1000" to "+1 (555) 010-1099".
    for (int i = 0; i < RECIPIENTS; ++i) body["recipients"].append("+1 (555) 010-" + std::to_string(1000 + i));
    body["message"] = "Gateway maintenance tonight at 22:00.";
    return body;
}

void BM_PostOfAHundredRecipientsToFullBoxes(benchmark::State& state) {
    NRV::GWX::SMSController controller;
    const Json::Value body = postBody();
    long opened = 0;
    long listed = 0;
    // The boxes are rebuilt while timing is paused, so every POST starts from the same 1,000 files
    // rather than from what the last POST left.
    for (auto _ : state) {
        state.PauseTiming();
        layOutBoxes();
        const long openedBefore = filesOpened;
        const long listedBefore = foldersListed;
        state.ResumeTiming();
        const bool queued = controller.doAdd("sms/outbox", body, Json::Value());
        state.PauseTiming();
        // Deltas are taken while paused, so only the doAdd call is counted; files opened by the
        // layout are excluded.
        opened += filesOpened - openedBefore;
        listed += foldersListed - listedBefore;
        if (!queued) state.SkipWithError("the POST was refused");
        state.ResumeTiming();
    }
    // Totals are divided by the iteration count, so the counters report one POST's opens and
    // listings.
    const double posts = static_cast<double>(state.iterations());
    state.counters["files_opened_per_post"] = static_cast<double>(opened) / posts;
    state.counters["folders_listed_per_post"] = static_cast<double>(listed) / posts;
}
BENCHMARK(BM_PostOfAHundredRecipientsToFullBoxes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksInPrivateRoot(argc, argv, [] {
        // Writes the configuration with SMS enabled and the limits before any benchmark runs;
        // reload makes the database pick up the file just written.
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/config"));
        Json::Value configuration(Json::objectValue);
        Json::Value& sms = configuration["sms"];
        sms["enabled"] = true;
        sms["sentLimit"] = KEPT_MESSAGES;
        sms["receivedLimit"] = KEPT_MESSAGES;
        sms["resendLimit"] = 3;
        NRV::API::writeJsonFile(NRV::GWX::Database::getCurrentPath(), configuration);
        NRV::GWX::Database::instance().reload();
        benchmark::RunSpecifiedBenchmarks();
    });
}
