/*
 * Serves HTTP requests over a unix socket for tests, answering each with a status and JSON body
 * the test sets. The constructor binds and listens, then starts one thread that accepts
 * connections one at a time; serve reads the head and the Content-Length body, records the request
 * under the mutex and sends the reply, after which the connection is closed. answer() may change
 * the reply at any time, and targets() and requests() return copies of what has arrived. The
 * destructor sets m_stop and joins, which takes up to one poll period plus any request still being
 * served.
 */
#include "UnixSocketStandIn.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace NRV {
namespace Testing {

namespace {
// A head that grows past this without a blank line is parsed as it stands, with an empty body.
const std::size_t MAXIMUM_HEAD = 65536;
// Larger Content-Length values are cut to 16 MiB.
const std::size_t MAXIMUM_BODY = 16 * 1024 * 1024;
const int POLL_MS = 100;

// Appends what the peer sends next; false when it closed or stayed silent.
bool readMore(int connection, std::string& data) {
    char buffer[4096];
    pollfd readable{connection, POLLIN, 0};
    // Each read waits at most five seconds.
    if (::poll(&readable, 1, 5000) <= 0) return false;
    const ssize_t count = ::read(connection, buffer, sizeof(buffer));
    if (count <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(count));
    return true;
}

// The value of header `name` in `head` (names compared without case), ""
// when the head has none.
std::string headerValue(const std::string& head, const std::string& name) {
    // Starts after the request line. A header matches only when a colon follows the name at once,
    // so "Content-Lengths:" does not match "Content-Length"; "Content-Length:  12" gives "12".
    for (std::size_t start = head.find("\r\n"); start != std::string::npos;) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            ::strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            const std::size_t value = line.find_first_not_of(' ', name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        start = end;
    }
    return std::string();
}
}  // namespace

UnixSocketStandIn::UnixSocketStandIn(const std::string& socketPath) : m_path(socketPath) {
    sockaddr_un address{};
    if (socketPath.size() >= sizeof(address.sun_path)) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::unlink(socketPath.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 8) != 0) {
        ::close(listener);
        return;
    }
    m_listener = listener;
    m_thread = std::thread([this] { acceptLoop(); });
}

UnixSocketStandIn::~UnixSocketStandIn() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }
}

void UnixSocketStandIn::answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_body = body;
}

std::vector<std::string> UnixSocketStandIn::targets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
}

std::vector<UnixSocketStandIn::Request> UnixSocketStandIn::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void UnixSocketStandIn::acceptLoop() {
    while (!m_stop) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The 100 ms poll lets the loop see m_stop soon after it is set.
        if (::poll(&waiting, 1, POLL_MS) <= 0) continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        serve(connection);
        ::close(connection);
    }
}

void UnixSocketStandIn::serve(int connection) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < MAXIMUM_HEAD)
        if (!readMore(connection, head)) return;
    Request request;
    const std::size_t headEnd = head.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
        request.body = head.substr(headEnd + 4);
        // Bytes read past the blank line already belong to the body; the head keeps the last
        // header's CRLF so that headerValue still finds the end of that line.
        head.resize(headEnd + 2);
    }
    // A client that asks first ("Expect: 100-continue") holds its body back
    // until it is told to go on.
    const std::size_t length =
        std::min<std::size_t>(std::strtoull(headerValue(head, "Content-Length").c_str(), nullptr, 10), MAXIMUM_BODY);
    // A missing Content-Length gives 0. 100 Continue is sent only when the client asked for it and
    // its body is still short.
    if (request.body.size() < length && ::strcasecmp(headerValue(head, "Expect").c_str(), "100-continue") == 0) {
        const char* const goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        if (::send(connection, goOn, std::strlen(goOn), MSG_NOSIGNAL) < 0) return;
    }
    while (request.body.size() < length)
        if (!readMore(connection, request.body)) return;
    // Drops any bytes beyond the declared length.
    request.body.resize(length);
    // "GET <target> HTTP/1.1"
    const std::size_t first = head.find(' ');
    // For "GET /status HTTP/1.1" the target is "/status"; without a second space no target is
    // recorded, though the request still is.
    const std::size_t second = first == std::string::npos ? first : head.find(' ', first + 1);
    request.line = head.substr(0, head.find("\r\n"));
    request.host = headerValue(head, "Host");
    int status;
    std::string body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (second != std::string::npos) m_targets.push_back(head.substr(first + 1, second - first - 1));
        m_requests.push_back(request);
        // Status and body are copied under the lock, so answer() from the test thread cannot
        // change them in the middle of a reply.
        status = m_status;
        body = m_body;
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " Stand-in\r\nContent-Type: application/json\r\n" +
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a partial send
        // continues from where it stopped.
        const ssize_t count = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return;
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace Testing
}  // namespace NRV
