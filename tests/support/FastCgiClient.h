#pragma once
// A web server's side of FastCGI over a unix socket, for tests that talk to
// apiserver's socket directly: one connection, requests written whole.
#include <cstdint>
#include <map>
#include <string>

namespace NRV {
namespace Testing {

class FastCgiClient {
public:
    enum Role { RESPONDER = 1, AUTHORIZER = 2 };

    struct Request {
        uint16_t id = 1;
        Role role = RESPONDER;
        bool keepConnection = false;
        std::map<std::string, std::string> params;
        std::string body;
        // false: no input stream at all is sent (as for an authorizer).
        bool sendInput = true;
    };
    struct Answer {
        bool complete = false;  // the end-of-request record came
        std::string output;
        std::string error;
    };

    explicit FastCgiClient(const std::string& socketPath);
    ~FastCgiClient();
    FastCgiClient(const FastCgiClient&) = delete;
    FastCgiClient& operator=(const FastCgiClient&) = delete;

    bool isConnected() const { return m_socket >= 0; }
    // Whether the request went out. A server may answer and close before it
    // has read the whole input, as when it refuses the caller: the rest of
    // the input is then not written, and the answer is still there to read.
    bool send(const Request& request);
    // Reads records until the end of request `id` (or of the connection).
    Answer receive(uint16_t id);
    // Whether the server has closed its side: reading gives end of input.
    bool seesEndOfInput();
    // Whether the server has closed the connection altogether: a write to
    // it fails.
    bool isClosedByServer();

    // The parameters a web server passes for a GET from the device itself.
    static std::map<std::string, std::string> localGet(const std::string& uri);

private:
    // false when the connection failed; `closedByServer` then tells whether
    // the server had closed it.
    bool writeRecord(uint8_t type, uint16_t id, const std::string& content, bool* closedByServer = nullptr);
    bool readExactly(char* buffer, std::size_t size);

    int m_socket = -1;
};

}  // namespace Testing
}  // namespace NRV
