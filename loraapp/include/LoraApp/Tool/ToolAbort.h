#pragma once
// The user's abort (SIGINT) and the pauses of a tool's session loop.
#include <csignal>
#include <exception>

namespace NRV {
namespace LoRa {
namespace Tool {

// SIGINT signals received so far; written only by the handler.
extern volatile std::sig_atomic_t abortCount;

// Installs the SIGINT handler; false when it cannot be installed.
bool installAbortHandler();

// Thrown inside the session loop once SIGINT came.
class aborted : public std::exception {
public:
    const char* what() const noexcept override { return "Aborted!\n"; }
};

// Sleeps the whole time: a signal does not cut the pause short.
void sleepMilliseconds(long milliseconds);

}  // namespace Tool
}  // namespace LoRa
}  // namespace NRV
