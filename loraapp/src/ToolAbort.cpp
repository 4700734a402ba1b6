/*
 * Counts SIGINT deliveries in abortCount, which the handler only increments, and sleeps for a
 * given time without being cut short by signals.
 */
#include "LoraApp/Tool/ToolAbort.h"

#include <cerrno>
#include <ctime>

namespace NRV {
namespace LoRa {
namespace Tool {

volatile std::sig_atomic_t abortCount = 0;

namespace {

void onInterrupt(int) { abortCount = abortCount + 1; }

}  // namespace

bool installAbortHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a blocking call interrupted by SIGINT returns EINTR, so callers get a
    // chance to check abortCount.
    action.sa_flags = 0;
    return sigaction(SIGINT, &action, nullptr) == 0;
}

void sleepMilliseconds(long milliseconds) {
    timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left into remaining, so each retry sleeps only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace Tool
}  // namespace LoRa
}  // namespace NRV
