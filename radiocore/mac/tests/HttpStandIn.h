/*
 * Runs a minimal HTTP/1.1 server on a loopback port chosen by the kernel, serving from one
 * background thread that the constructor starts and the destructor stops. A test sets a status and
 * body with answer, points the client under test at url(path), and afterwards inspects requests(),
 * which returns copies of everything recorded so far. Each connection is read until its headers
 * and Content-Length bytes of body have arrived, then recorded, answered with the current status
 * and body, and closed. A mutex guards the answer settings and the recorded requests, which both
 * threads touch.
 */
#pragma once
// A stand-in HTTP server on 127.0.0.1 for the tests of the web-service
// clients: it records each request (method, path, headers, body) and gives
// the answer set for it, one connection at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HttpStandIn {

struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class Server {
public:
    // Binds to port 0 on loopback so the kernel picks a free port, then reads it back with
    // getsockname; the thread starts last, so it never runs before m_port is set.
    Server() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The serve loop sees m_stop within its 50 ms poll timeout; the thread is joined before the
    // socket is closed, so it never polls a closed descriptor.
    ~Server() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    // Copying is deleted because the serving thread holds this pointer.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Applies to every request answered after the call until changed again; until then the answer
    // is 200 with {}.
    void answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_status = status;
        m_body = body;
    }
    // Returns a copy taken under the lock, so a caller can read it while the thread keeps
    // recording.
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd waiting{m_socket, POLLIN, 0};
            // The timeout bounds how long shutdown waits; a failed accept is skipped and polling
            // resumes.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int connection = ::accept(m_socket, nullptr, nullptr);
            if (connection < 0) continue;
            handle(connection);
            ::close(connection);
        }
    }

    // Reads until the blank line ending the headers and then Content-Length more bytes: headers
    // ending at offset 100 with Content-Length 5 need 100 + 4 + 5 = 109 bytes. If the peer closes
    // or recv fails first, nothing is recorded or answered.
    void handle(int connection) {
        std::string text;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t bodyLength = 0;
        for (;;) {
            if (headerEnd == std::string::npos) {
                headerEnd = text.find("\r\n\r\n");
                if (headerEnd != std::string::npos) bodyLength = contentLength(text.substr(0, headerEnd));
            }
            if (headerEnd != std::string::npos && text.size() >= headerEnd + 4 + bodyLength) break;
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) return;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        // Held through the reply, so answer() cannot change the status or body between recording
        // this request and answering it.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_requests.push_back(parse(text.substr(0, headerEnd), text.substr(headerEnd + 4, bodyLength)));
        // Connection: close matches serve closing the socket after each request; MSG_NOSIGNAL
        // keeps a client that has already gone from raising SIGPIPE.
        const std::string reply = "HTTP/1.1 " + std::to_string(m_status) + " Stand-in\r\nContent-Type: application/json\r\n" +
                                  "Content-Length: " + std::to_string(m_body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + m_body;
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    static std::string lower(std::string text) {
        // The cast keeps a negative char from reaching tolower, which accepts only unsigned char
        // values or EOF.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    static std::size_t contentLength(const std::string& head) {
        const std::size_t at = lower(head).find("content-length:");
        // Finds the header in a lowercased copy but reads the digits from the original at the same
        // offset, which works because lowercasing keeps the length; 15 is the length of
        // content-length:, and strtoul skips the space after it. Without the header the body is
        // taken as empty.
        return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 15, nullptr, 10);
    }

    static Request parse(const std::string& head, const std::string& body) {
        Request request;
        request.body = body;
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // The request line is split at its first and last space, so POST /a/b HTTP/1.1 gives
        // method POST and path /a/b.
        request.method = first.substr(0, first.find(' '));
        request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            // Lines without a colon are skipped; spaces after the colon are stripped, and a
            // repeated header keeps its last value.
            if (colon == std::string::npos) continue;
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            request.headers[lower(line.substr(0, colon))] = line.substr(value);
        }
        return request;
    }

    int m_socket = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    int m_status = 200;
    std::string m_body = "{}";
    std::vector<Request> m_requests;
};

}  // namespace HttpStandIn
