#pragma once
// The main of the Google Benchmark programs that write files: each runs in a
// fresh private root of its own, removed again at the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>

#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

// Reads the benchmark switches, makes the private root and quietens the log
// to warnings, then runs `body`: it sets up what the benchmarks work on and
// calls benchmark::RunSpecifiedBenchmarks().
inline int runBenchmarksInPrivateRoot(int argc, char** argv, const std::function<void()>& body) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const std::string root = NRV::Testing::createPrivateRoot();
    if (NRV::Paths::root().empty()) {
        std::cerr << "cannot create a private root\n";
        return 1;
    }
    NRV::Logger::setPrintLevel(NRV::Logger::WARNING_LEVEL);
    body();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
