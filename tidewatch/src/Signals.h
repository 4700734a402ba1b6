#pragma once
// The daemon's signal handlers. They only count and wake: the main loop
// waits on the wake descriptor too, since a signal may be delivered to
// another thread (the MQTT client's) and not interrupt the wait at all.
#include <csignal>

namespace Tidewatch {

// Stop signals (SIGINT, SIGTERM) received so far.
extern volatile std::sig_atomic_t stopCount;

// The descriptor the handlers write to (an eventfd); -1 before setWakeDescriptor.
void setWakeDescriptor(int descriptor);

// SIGINT and SIGTERM: counts the stop and wakes the loop.
void onStopSignal(int signal);
// SIGCHLD: wakes the loop, which then collects the tools that exited.
void onChildExit(int signal);

// Installs a handler (SA_RESTART unset); false when it cannot be installed.
bool installHandler(int signal, void (*handler)(int));

}  // namespace Tidewatch
