#pragma once
// The two command threads: commands over UDP on 127.0.0.1 (udp.consolePort,
// 6677 by default), or lines on standard input when the log section's
// "console" is set. Exactly one runs; start-up picks it (Process/ConsoleService.h).
#include <cstdint>

// Thread bodies; they return once the stop flag is set (or after "quit").
void* RemoteCliThread(void*);
void* ConsoleThread(void*);

