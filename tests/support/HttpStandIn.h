#pragma once
// A stand-in web service on 127.0.0.1 for the tests of the HTTP(S) clients
// (join server, cloud relay, app store): it records each request (method,
// path, headers, body) and gives the answers set for it. Plain HTTP, or
// HTTPS with a certificate made by TestCertificates. Connections are kept
// open between requests as HTTP/1.1 does, each served on its own thread.
// The port can be closed (connections are then refused) and opened again.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestCertificates.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace HttpStandIn {

struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // When the request had arrived whole.
    std::chrono::steady_clock::time_point arrivedAt;

    // The header's value, "" when it was not sent.
    std::string header(const std::string& lowerCaseName) const;
    bool hasHeader(const std::string& lowerCaseName) const { return headers.count(lowerCaseName) != 0; }
};

struct Answer {
    int status;
    std::string body;
};

class Server {
public:
    // Plain HTTP.
    Server();
    // HTTPS with the server certificate and key of `certificates`.
    explicit Server(const TestCertificates& certificates);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "http://127.0.0.1:<port><path>", or "https://localhost:<port><path>"
    // for HTTPS (the name the certificate is made for).
    std::string url(const std::string& path) const;
    uint16_t port() const { return m_port; }

    // The answer to every request that finds no queued one (200 "{}" at
    // first).
    void answer(int status, const std::string& body);
    // Answers given in this order to the next requests, before the standing
    // one.
    void queueAnswers(const std::vector<Answer>& answers);
    // Header lines ("Set-Cookie: a=b") sent with every answer from now on;
    // an empty list sends none.
    void setExtraHeaders(const std::vector<std::string>& lines);

    // Stops listening and cuts every open connection: clients now find the
    // port refused. openPort listens on the same port again.
    void closePort();
    bool openPort();

    std::vector<Request> requests() const;
    // Connections accepted so far (kept-alive ones count once).
    std::size_t connectionCount() const;
    std::size_t requestCount() const;
    // Waits until `count` requests have arrived; false when `timeoutMs`
    // passed first.
    bool waitForRequests(std::size_t count, int timeoutMs) const;

private:
    struct Connection;

    bool listenOn(uint16_t port);
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);
    Answer nextAnswer();
    void record(Request request);

    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> m_tls;
    uint16_t m_port = 0;
    std::atomic<int> m_listener{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    Answer m_standing{200, "{}"};
    std::deque<Answer> m_queued;
    std::vector<std::string> m_extraHeaders;
    std::vector<Request> m_requests;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<std::thread> m_connectionThreads;
    std::size_t m_accepted = 0;
};

}  // namespace HttpStandIn
