/*
 * Speaks the client end of FastCGI over one blocking unix-socket connection opened by the
 * constructor. send writes a request as a begin record, then the parameter stream and, unless
 * turned off, the input stream, each cut into records by writeRecord. receive then reads records
 * back through readExactly and keeps only those of one request id. seesEndOfInput and
 * isClosedByServer probe the connection after an answer, the one by reading and the other by
 * writing. A failed connect leaves the socket at -1, which isConnected reports.
 */
#include "FastCgiClient.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace NRV {
namespace Testing {

namespace {

// Record types of the FastCGI protocol. KEEP_CONN is the begin record's flag bit, and MAX_CONTENT
// is the most a record's 16-bit content length can hold.
const uint8_t BEGIN_REQUEST = 1;
const uint8_t END_REQUEST = 3;
const uint8_t PARAMS = 4;
const uint8_t STDIN = 5;
const uint8_t STDOUT = 6;
const uint8_t STDERR = 7;
const uint8_t KEEP_CONN = 1;
const std::size_t MAX_CONTENT = 65535;
const int READ_TIMEOUT_S = 30;

// FastCGI name-value length: under 128 it takes one byte, otherwise four bytes big-endian with the
// top bit set, so 300 becomes 0x80 0x00 0x01 0x2C.
void appendLength(std::string& out, std::size_t length) {
    if (length < 128) {
        out += static_cast<char>(length);
        return;
    }
    out += static_cast<char>(0x80 | ((length >> 24) & 0x7f));
    out += static_cast<char>((length >> 16) & 0xff);
    out += static_cast<char>((length >> 8) & 0xff);
    out += static_cast<char>(length & 0xff);
}

}  // namespace

FastCgiClient::FastCgiClient(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path with no room for its terminating zero leaves the client unconnected rather than
    // truncated.
    if (socketPath.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) return;
    // A server that never answers fails the test instead of hanging it.
    timeval timeout{READ_TIMEOUT_S, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // On failure the descriptor is closed and reset, so the destructor and isConnected see no
    // connection.
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

FastCgiClient::~FastCgiClient() {
    if (m_socket >= 0) ::close(m_socket);
}

std::map<std::string, std::string> FastCgiClient::localGet(const std::string& uri) {
    const std::size_t question = uri.find('?');
    return {{"REQUEST_METHOD", "GET"},
            {"REQUEST_URI", uri},
            {"QUERY_STRING", question == std::string::npos ? "" : uri.substr(question + 1)},
            {"REMOTE_ADDR", "127.0.0.1"},
            {"SERVER_ADDR", "127.0.0.1"},
            // What the web server's local socket marks its requests with.
            {"SERVER_IPC", "yes"},
            {"HTTP_USER_AGENT", "test"}};
}

// Header: version 1, the type, the request id and content length both big-endian, no padding and a
// reserved zero. Content over 65535 bytes would not fit, so callers cut it at MAX_CONTENT.
bool FastCgiClient::writeRecord(uint8_t type, uint16_t id, const std::string& content, bool* closedByServer) {
    std::string record;
    record += static_cast<char>(1);
    record += static_cast<char>(type);
    record += static_cast<char>(id >> 8);
    record += static_cast<char>(id & 0xff);
    record += static_cast<char>(content.size() >> 8);
    record += static_cast<char>(content.size() & 0xff);
    record += '\0';
    record += '\0';
    record += content;
    std::size_t written = 0;
    while (written < record.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would
        // end the test process.
        const ssize_t count = ::send(m_socket, record.data() + written, record.size() - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // Only EPIPE and ECONNRESET count as the server's closing; a zero-byte send or another
            // error leaves closedByServer false.
            if (closedByServer != nullptr) *closedByServer = count < 0 && (errno == EPIPE || errno == ECONNRESET);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

bool FastCgiClient::send(const Request& request) {
    // The begin body holds the role in its first two bytes big-endian (the role fits the low
    // byte), then the flags and five reserved zero bytes.
    std::string begin(8, '\0');
    begin[1] = static_cast<char>(request.role);
    begin[2] = static_cast<char>(request.keepConnection ? KEEP_CONN : 0);
    if (!writeRecord(BEGIN_REQUEST, request.id, begin)) return false;
    // A copy, so CONTENT_LENGTH can be added without touching the caller's request; it is set only
    // for a non-empty body.
    std::map<std::string, std::string> params = request.params;
    if (!request.body.empty()) params["CONTENT_LENGTH"] = std::to_string(request.body.size());
    std::string pairs;
    for (const auto& param : params) {
        appendLength(pairs, param.first.size());
        appendLength(pairs, param.second.size());
        pairs += param.first;
        pairs += param.second;
    }
    for (std::size_t offset = 0; offset < pairs.size(); offset += MAX_CONTENT) {
        if (!writeRecord(PARAMS, request.id, pairs.substr(offset, MAX_CONTENT))) return false;
    }
    // The empty record ends the parameter stream; it is written even when there are no parameters.
    if (!writeRecord(PARAMS, request.id, "")) return false;
    if (!request.sendInput) return true;
    bool closedByServer = false;
    // An empty body sends just the closing empty record. If the server closed mid-input, send
    // still reports success so the caller goes on to read the answer.
    for (std::size_t offset = 0; offset < request.body.size(); offset += MAX_CONTENT) {
        if (!writeRecord(STDIN, request.id, request.body.substr(offset, MAX_CONTENT), &closedByServer))
            return closedByServer;
    }
    return writeRecord(STDIN, request.id, "", &closedByServer) || closedByServer;
}

bool FastCgiClient::readExactly(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // The receive timeout set in the constructor makes recv fail here, which ends the read as
        // if the connection had broken.
        const ssize_t count = ::recv(m_socket, buffer + done, size - done, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

FastCgiClient::Answer FastCgiClient::receive(uint16_t id) {
    Answer answer;
    unsigned char header[8];
    while (readExactly(reinterpret_cast<char*>(header), sizeof header)) {
        const uint16_t recordId = static_cast<uint16_t>((header[2] << 8) | header[3]);
        // Byte 6 is the padding length: a record with 10 content bytes and 6 padding bytes reads
        // 16 and keeps 10.
        const std::size_t length = static_cast<std::size_t>((header[4] << 8) | header[5]) + header[6];
        std::string content(length, '\0');
        if (length > 0 && !readExactly(&content[0], length)) break;
        content.resize(length - header[6]);
        // Records of other requests are read in full and dropped, so the stream stays aligned on
        // record headers.
        if (recordId != id) continue;
        if (header[1] == STDOUT) answer.output += content;
        else if (header[1] == STDERR) answer.error += content;
        else if (header[1] == END_REQUEST) {
            answer.complete = true;
            break;
        }
    }
    return answer;
}

bool FastCgiClient::seesEndOfInput() {
    char byte;
    for (;;) {
        // A byte that arrives is consumed and gives false, and so does a timeout; only an orderly
        // close returns zero.
        const ssize_t count = ::recv(m_socket, &byte, 1, 0);
        if (count < 0 && errno == EINTR) continue;
        return count == 0;
    }
}

bool FastCgiClient::isClosedByServer() {
    // An empty input record of an unknown request: harmless to a server
    // that still reads.
    return !writeRecord(STDIN, 0xffff, "");
}

}  // namespace Testing
}  // namespace NRV
