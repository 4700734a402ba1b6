#pragma once
// Requests to the management API over its local unix socket, where the
// device's own programs are served without a login. The daemons that read
// their settings there (alert daemon, SNMP agent plug-in) each keep their
// own envelope checks and log texts on top of this transport.
#include <string>

namespace NRV {
namespace LocalApi {

// The API's local socket on the board (mapped into the root when one is set).
extern const char* const SOCKET_PATH;

struct Timeouts {
    long connectMs;
    long totalMs;
};

struct Reply {
    // False when no answer came: handle, connection, time-out or transfer
    // error (`error` says which).
    bool transferred = false;
    long httpStatus = 0;
    std::string body;
    std::string error;
};

// One request for `resource` (beginning with "/", placed after "/api").
// `method` is "GET" or "POST"; a POST sends `body` as application/json.
// Redirects are not followed. Safe on any thread: each call has its own handle.
Reply request(const std::string& method, const std::string& resource, const std::string& body,
              const Timeouts& timeouts);

}  // namespace LocalApi
}  // namespace NRV
