#pragma once
// The main of the benchmarks that need a board's files in their root.
#include <exception>
#include <functional>
#include <iostream>

#include "BenchmarkMain.h"
#include "BoardTemplate.h"

// runBenchmarksInPrivateRoot in a root holding the tests' board template
// (board files, the default configuration, role files and tool stand-ins, as
// scripts/lay-out-root leaves a root), with the log quietened to errors.
// `body` answers false when its set-up failed (it says why); the program then
// exits with 1.
inline int runBenchmarksInLaidOutRoot(int argc, char** argv, const std::function<bool()>& body) {
    bool ok = true;
    const int status = runBenchmarksInPrivateRoot(argc, argv, [&] {
        try {
            NRV::Testing::copyBoardLayout();
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
            ok = false;
            return;
        }
        NRV::Logger::setPrintLevel(NRV::Logger::ERROR_LEVEL);
        ok = body();
    });
    return status != 0 || !ok ? 1 : 0;
}
