/*
 * Runs a loopback HTTP/1.1 server for tests. One thread accepts connections and starts a thread
 * for each of them. That thread reads request heads and bodies, records each request under the
 * shared mutex, and writes back the next queued answer or else the standing one. Tests set answers
 * and read the recorded requests through the same mutex, and waitForRequests sleeps on a condition
 * variable that record signals. Every blocking read wakes each POLL_MS to look at the stop and cut
 * flags, so the destructor and closePort can end threads promptly.
 */
#include "HttpStandIn.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace HttpStandIn {

namespace {

// Milliseconds used for the poll wait, for the sleep while the port is closed, and for each
// socket's receive time-out. Each loop therefore sees m_stop or cut within about this long.
const int POLL_MS = 50;

// Goes through unsigned char, since a negative char passed to tolower is undefined. Header names
// and the values compared in serve pass through here, so matching ignores case.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The method is the text before the first space, and the path is the text between the first and
// last spaces. So "GET /a b HTTP/1.1" gives the path "/a b", and a line with one space leaves the
// path empty. A repeated header keeps its last value.
Request parseHead(const std::string& head) {
    Request request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const std::size_t firstSpace = first.find(' ');
    const std::size_t lastSpace = first.rfind(' ');
    request.method = first.substr(0, firstSpace);
    if (firstSpace != std::string::npos && lastSpace > firstSpace)
        request.path = first.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    // Each pass starts after the previous CRLF. The head is cut before the blank line, so the last
    // header line has no CRLF after it: it is read up to the end, and then the loop stops.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Leading spaces of the value are skipped; trailing ones are kept.
        std::size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        request.headers[lower(line.substr(0, colon))] = line.substr(value);
    }
    return request;
}

// Any status not listed gets the placeholder phrase.
std::string reasonText(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Stand-in";
    }
}

}  // namespace

// Looks up the exact key, so the caller must pass the lower-cased name that parseHead stored.
std::string Request::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
}

// One accepted connection, plain or TLS. Reads wake every POLL_MS to look at
// the stop flag; `cut` ends a read or write in progress.
struct Server::Connection {
    // The destructor frees the TLS object and closes this descriptor when the last shared_ptr
    // goes. That can be after closePort has dropped the connection from the server's list, since
    // serve still holds one.
    int socket = -1;
    SSL* tls = nullptr;
    // Set by closePort from another thread, and checked on each pass of the read, write and
    // handshake loops.
    std::atomic<bool> cut{false};

    ~Connection() {
        if (tls != nullptr) SSL_free(tls);
        if (socket >= 0) ::close(socket);
    }

    // Some bytes appended to `text`; false when the peer closed, the
    // connection was cut or the server stops.
    bool readSome(std::string& text, const std::atomic<bool>& stop) {
        char buffer[16384];
        for (;;) {
            if (stop || cut) return false;
            if (tls != nullptr) {
                const int count = SSL_read(tls, buffer, sizeof buffer);
                if (count > 0) {
                    text.append(buffer, static_cast<std::size_t>(count));
                    return true;
                }
                // A failed read that only wants more I/O is the receive time-out set in acceptLoop
                // running out. Any other error, a clean TLS close among them, ends the connection.
                const int error = SSL_get_error(tls, count);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
                // The socket's receive time-out: look at the flags again.
                ERR_clear_error();
                continue;
            }
            const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
            if (count > 0) {
                text.append(buffer, static_cast<std::size_t>(count));
                return true;
            }
            if (count == 0) return false;
            // A plain recv that times out returns -1 with EAGAIN or EWOULDBLOCK. Those and EINTR
            // loop back to check the flags; any other error ends the connection.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        }
    }

    // Loops because send and SSL_write may take only part of the text. Writes have no time-out, so
    // cut is seen only between partial writes.
    bool writeAll(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            if (cut) return false;
            if (tls != nullptr) {
                const int count = SSL_write(tls, text.data() + done, static_cast<int>(text.size() - done));
                if (count <= 0) return false;
                done += static_cast<std::size_t>(count);
            } else {
                // MSG_NOSIGNAL keeps a plain send to a closed peer from raising SIGPIPE; the TLS
                // path relies on the mask set in serve.
                const ssize_t count = ::send(socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
                if (count <= 0) return false;
                done += static_cast<std::size_t>(count);
            }
        }
        return true;
    }

    // SSL_accept is retried while it only wants I/O. The receive time-out makes it report that
    // every POLL_MS while the client is silent, so the flags are checked that often.
    bool handshake(const std::atomic<bool>& stop) {
        if (tls == nullptr) return true;
        for (;;) {
            if (stop || cut) return false;
            const int result = SSL_accept(tls);
            if (result == 1) return true;
            const int error = SSL_get_error(tls, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
            ERR_clear_error();
        }
    }
};

// A null TLS context is what url and acceptLoop test to choose plain HTTP.
Server::Server() : m_tls(nullptr, SSL_CTX_free) {
    if (!listenOn(0)) throw std::runtime_error("stand-in: cannot listen");
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The certificate and key are loaded before listening, so a bad file throws before any port or
// thread exists.
Server::Server(const TestCertificates& certificates) : m_tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
    if (m_tls == nullptr ||
        SSL_CTX_use_certificate_file(m_tls.get(), certificates.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls.get(), certificates.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("stand-in: cannot load the server certificate");
    }
    if (!listenOn(0)) throw std::runtime_error("stand-in: cannot listen");
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The accept thread is joined first, so no connection or thread is added while the rest are cut
// and joined. The thread list is swapped out under the lock and joined outside it, because serve
// needs m_mutex to finish.
Server::~Server() {
    m_stop = true;
    m_acceptThread.join();
    closePort();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        threads.swap(m_connectionThreads);
    }
    for (std::thread& thread : threads) thread.join();
}

std::string Server::url(const std::string& path) const {
    return (m_tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

void Server::answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_standing = Answer{status, body};
}

void Server::queueAnswers(const std::vector<Answer>& answers) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_queued.insert(m_queued.end(), answers.begin(), answers.end());
}

void Server::setExtraHeaders(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_extraHeaders = lines;
}

bool Server::listenOn(uint16_t port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_listener = listener;
    return true;
}

// exchange sets the listener to -1 in one step, so only one caller closes the descriptor, and
// acceptLoop sees the port as closed on its next pass.
void Server::closePort() {
    const int listener = m_listener.exchange(-1);
    // Shut down first: the accept thread's poll holds the socket open a
    // little longer than the descriptor, and it must stop listening now.
    if (listener >= 0) {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    // Each connection's next read or write fails once it is cut and shut down. Clearing the list
    // does not destroy a connection, since its serving thread still holds a shared_ptr.
    for (const std::shared_ptr<Connection>& connection : m_connections) {
        connection->cut = true;
        ::shutdown(connection->socket, SHUT_RDWR);
    }
    m_connections.clear();
}

// Does nothing while already listening. Otherwise it binds the port chosen at construction again,
// which fails if another program has taken it.
bool Server::openPort() { return m_listener >= 0 || listenOn(m_port); }

void Server::acceptLoop() {
    // While the port is closed the loop sleeps instead of polling. The bounded poll lets it notice
    // m_stop or a closed port; a failed accept is skipped and tried again.
    while (!m_stop) {
        const int listener = m_listener;
        if (listener < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
            continue;
        }
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, POLL_MS) <= 0) continue;
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        // Reads wake up to look at the stop flag.
        timeval timeout{0, POLL_MS * 1000};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        if (m_tls) {
            connection->tls = SSL_new(m_tls.get());
            SSL_set_fd(connection->tls, socket);
        }
        // The connection is listed and counted under the lock before its thread starts, so
        // closePort sees it and connectionCount includes it.
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_accepted;
        m_connections.push_back(connection);
        m_connectionThreads.emplace_back([this, connection] { serve(connection); });
    }
}

// Queued answers are used once each, oldest first. When none remain, the standing answer is
// returned and stays in place.
Answer Server::nextAnswer() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_queued.empty()) return m_standing;
    const Answer answer = m_queued.front();
    m_queued.pop_front();
    return answer;
}

// Time-stamped once the body has been read in full. notify_all wakes every waitForRequests caller
// to check its count again.
void Server::record(Request request) {
    request.arrivedAt = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_requests.push_back(std::move(request));
    m_arrived.notify_all();
}

void Server::serve(std::shared_ptr<Connection> connection) {
    // A TLS write to a peer that has gone must fail, not end the test. The
    // signal is blocked for this thread alone: a client library under test
    // may set and restore the process's handler around each call.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (!connection->handshake(m_stop)) return;
    // text keeps any bytes past the current request, so a next request already received is parsed
    // from it on the following pass.
    std::string text;
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = text.find("\r\n\r\n")) == std::string::npos) {
            if (!connection->readSome(text, m_stop)) return;
        }
        Request request = parseHead(text.substr(0, headEnd));
        // A missing or unparsable Content-Length gives 0, meaning no body is read.
        const std::size_t bodyLength = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
        // A client that waits for leave to send a large body.
        if (lower(request.header("expect")) == "100-continue" && !connection->writeAll("HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        // For example, a head ending at offset 100 puts the body at 104. With Content-Length 10,
        // reading goes on until text holds 114 bytes, and those 114 are then erased.
        while (text.size() < headEnd + 4 + bodyLength) {
            if (!connection->readSome(text, m_stop)) return;
        }
        request.body = text.substr(headEnd + 4, bodyLength);
        text.erase(0, headEnd + 4 + bodyLength);
        // Read before record moves the request away.
        const bool closeAfter = lower(request.header("connection")) == "close";
        record(std::move(request));

        const Answer answer = nextAnswer();
        // Copied under the lock so that setExtraHeaders on the test thread cannot change the list
        // while the reply is built.
        std::vector<std::string> extraHeaders;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            extraHeaders = m_extraHeaders;
        }
        // These statuses carry no body.
        const bool bodyless = answer.status == 204 || answer.status == 304 || answer.status < 200;
        const std::string body = bodyless ? std::string() : answer.body;
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonText(answer.status) + "\r\n";
        // Every answer with a body is labelled JSON and given its exact length, which marks where
        // the reply ends on a kept-alive connection.
        if (!bodyless) reply += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (closeAfter) reply += "Connection: close\r\n";
        for (const std::string& line : extraHeaders) reply += line + "\r\n";
        reply += "\r\n" + body;
        // Returns, ending the connection, when the write failed or the client asked to close;
        // otherwise the loop waits for the next request.
        if (!connection->writeAll(reply) || closeAfter) return;
    }
}

std::vector<Request> Server::requests() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
}

std::size_t Server::connectionCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_accepted;
}

std::size_t Server::requestCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests.size();
}

// The predicate is checked under the lock before waiting, so requests that have already arrived
// count, and spurious wake-ups check it again.
bool Server::waitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

}  // namespace HttpStandIn
