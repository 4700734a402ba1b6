/*
 * Signal handlers that only bump the stop counter and write one count to the wake eventfd.
 */
#include "Signals.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Tidewatch {

volatile std::sig_atomic_t stopCount = 0;

namespace {

volatile int wakeDescriptor = -1;

// The interrupted code keeps its errno. The write result is dropped because the handler has
// nothing to do about a failure.
void wake() {
    const int savedErrno = errno;
    const uint64_t one = 1;
    if (wakeDescriptor >= 0) {
        const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
        (void)written;
    }
    errno = savedErrno;
}

}  // namespace

void setWakeDescriptor(int descriptor) { wakeDescriptor = descriptor; }

void onStopSignal(int) {
    stopCount = stopCount + 1;
    wake();
}

void onChildExit(int) { wake(); }

bool installHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace Tidewatch
