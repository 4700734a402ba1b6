#pragma once
// The sockets a process listens on, as the kernel lists them: a rig talks to
// a server only once the listener on its port or socket path is the one of
// the process it started, not that of another program that took the port
// in the meantime.
#include <sys/types.h>

#include <string>

namespace NRV {
namespace Testing {

enum class Transport { TCP, UDP };

// Whether a socket listens on (TCP) or is bound to (UDP) `port`, and every
// such socket is held by process `pid`.
bool holdsPort(pid_t pid, int port, Transport transport);
// Whether the socket listening at the unix path `path` is held by `pid`.
bool listensAt(pid_t pid, const std::string& path);
// Whether a connection to 127.0.0.1:`port` is accepted.
bool acceptsOnPort(int port);
// Whether a connection to the unix socket `path` is accepted.
bool acceptsAt(const std::string& path);

}  // namespace Testing
}  // namespace NRV
