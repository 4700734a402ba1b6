/*
 * Keeps one process-wide ConsoleService, replaced whole by installConsoleService. Command threads
 * and console output use its callbacks when set, and fall back to an idle thread or stdout.
 */
#include "Process/ConsoleService.h"

#include <cstdio>

#include "Process/StopFlag.h"

namespace {

ConsoleService& installed() {
    static ConsoleService service;
    return service;
}

void* idleUntilStopped(void*) {
    // Loops until sleepUnlessStopping reports a stop.
    while (sleepUnlessStopping(1000)) {
    }
    return nullptr;
}

}  // namespace

void installConsoleService(const ConsoleService& service) { installed() = service; }

ThreadEntry commandThreadEntry(bool standardInput) {
    ThreadEntry entry = standardInput ? installed().standardInputThread : installed().udpThread;
    return entry ? entry : idleUntilStopped;
}

void consoleWrite(const std::string& text) {
    if (installed().write) {
        installed().write(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
