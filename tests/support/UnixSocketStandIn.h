#pragma once
// A stand-in HTTP service on a unix socket (such as the Docker Engine's
// "/var/run/docker.sock" inside the test's root): every request gets the
// answer set for it, and the requests are recorded. One request per
// connection, served one at a time.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NRV {
namespace Testing {

class UnixSocketStandIn {
public:
    // Listens on `socketPath` (a file path used as given), replacing a
    // stale socket file.
    explicit UnixSocketStandIn(const std::string& socketPath);
    ~UnixSocketStandIn();
    UnixSocketStandIn(const UnixSocketStandIn&) = delete;
    UnixSocketStandIn& operator=(const UnixSocketStandIn&) = delete;

    bool isListening() const { return m_listener >= 0; }
    // The answer to every request (200 "{}" at first).
    void answer(int status, const std::string& body);
    // The request targets ("/containers/json?all=true"), in order.
    std::vector<std::string> targets() const;
    // One received request: its request line, its Host header ("" when it
    // had none) and its body (as long as its Content-Length says).
    struct Request {
        std::string line;
        std::string host;
        std::string body;
    };
    std::vector<Request> requests() const;

private:
    void acceptLoop();
    void serve(int connection);

    std::string m_path;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    int m_status = 200;
    std::string m_body = "{}";
    std::vector<std::string> m_targets;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

}  // namespace Testing
}  // namespace NRV
