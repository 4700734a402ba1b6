#pragma once
// What the load generators (uplink_path, join_path) share: their common
// options, the private root they run in, the clock and the percentile (the
// server's memory figures come from the rig: processStatusKb).
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

struct LoadOptions {
    int durationSeconds = 60;
    int forwarders = 4;
    int devices = 10000;
    int window = 1000;
    int rate = 0;  // requests/s in all; 0: as fast as the window allows
    int timeoutMs = 5000;
    int batch = 8;     // rxpk per PUSH_DATA at most
    int cycleMs = 10;  // how often a forwarder sends what it received
    int logLevel = 30;
    // The board's hardware version as its I/O driver shows it; the larger
    // boards ("BRSGW3-BB") get 20 receive slots instead of 5.
    std::string hwVersion;
    // The radiocore program to run (another build, to compare); "" for the
    // one built with this program.
    std::string radiocore;
    bool keepRoot = false;
};

// Reads the common options, the program's own switches (`flags`, each a
// word without value) and its own numeric options (`numbers`); false on an
// unknown word or a missing value.
inline bool readLoadOptions(int argc, char** argv, LoadOptions& options, const std::map<std::string, bool*>& flags,
                            const std::map<std::string, int*>& numbers = {}) {
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--keep-root") {
            options.keepRoot = true;
            continue;
        }
        const auto flag = flags.find(word);
        if (flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        if (index + 1 >= argc) return false;
        if (word == "--hw-version") {
            options.hwVersion = argv[++index];
            continue;
        }
        if (word == "--radiocore") {
            options.radiocore = argv[++index];
            continue;
        }
        const int value = std::atoi(argv[++index]);
        const auto number = numbers.find(word);
        if (number != numbers.end()) *number->second = value;
        else if (word == "--duration") options.durationSeconds = value;
        else if (word == "--forwarders") options.forwarders = value;
        else if (word == "--devices") options.devices = value;
        else if (word == "--window") options.window = value;
        else if (word == "--rate") options.rate = value;
        else if (word == "--timeout") options.timeoutMs = value;
        else if (word == "--batch") options.batch = value;
        else if (word == "--cycle") options.cycleMs = value;
        else if (word == "--log-level") options.logLevel = value;
        else return false;
    }
    return options.durationSeconds > 0 && options.forwarders > 0 && options.devices >= options.forwarders &&
           options.rate >= 0 && options.timeoutMs > 0 && options.batch > 0 && options.cycleMs > 0;
}

// The machine's load averages (1, 5, 15 minutes), printed beside figures
// so runs on a busy machine can be told apart.
inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline uint64_t nowMicros() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The value at `fraction` of sorted microsecond latencies, in ms.
inline double percentileMs(const std::vector<uint32_t>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * sorted.size()));
    return sorted[index] / 1000.0;
}

// Runs a load generator inside a fresh private root, on tmpfs when there is
// one: the network server's working database lives in the run directory,
// which is tmpfs on the board.
inline int runInPrivateRoot(bool keepRoot, const std::function<int()>& body) {
    struct stat info;
    if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ::setenv("TMPDIR", "/dev/shm", 1);
    const std::string root = NRV::Testing::createPrivateRoot();
    if (NRV::Paths::root().empty()) {
        std::fprintf(stderr, "no private root\n");
        return 1;
    }
    std::printf("private root %s\n", root.c_str());
    NRV::Logger::setup(NRV::Logger::CONSOLE);
    NRV::Logger::setPrintLevel(NRV::Logger::ERROR_LEVEL);
    const int result = body();
    if (!keepRoot) NRV::Testing::removeTree(root);
    return result;
}
