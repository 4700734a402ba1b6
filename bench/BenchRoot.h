#pragma once
// Runs a load generator inside a fresh private root, on tmpfs when there is
// one: the network server's working database lives in the run directory,
// which is tmpfs on the board.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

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
