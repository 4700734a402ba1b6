/*
 * Prepares, once per process, a private board root and console logging for the fuzz targets:
 * enterPrivateRoot runs prepare through a function-local static, so every later call returns at
 * once.
 */
#include "FuzzRoot.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace FuzzSupport {
namespace {

std::string& createdRoot() {
    static std::string root;
    return root;
}

void removeCreatedRoot() { NRV::Testing::removeTree(createdRoot()); }

bool prepare() {
    if (NRV::Paths::root().empty()) {
        createdRoot() = NRV::Testing::createPrivateRoot();
        std::atexit(removeCreatedRoot);
    }
    if (NRV::Paths::root().empty()) {
        std::fprintf(stderr, "fuzz target: no private root, refusing to run\n");
        std::abort();
    }
    NRV::Logger::setup(NRV::Logger::CONSOLE);
    // Logging stays off unless NRV_FUZZ_LOG is set, whatever its value; then every level down to
    // trace prints.
    NRV::Logger::setPrintLevel(std::getenv("NRV_FUZZ_LOG") != nullptr ? NRV::Logger::TRACE_LEVEL
                                                                       : NRV::Logger::OFF_LEVEL);
    return true;
}

}  // namespace

void enterPrivateRoot() {
    static const bool prepared = prepare();
    (void)prepared;
}

}  // namespace FuzzSupport
