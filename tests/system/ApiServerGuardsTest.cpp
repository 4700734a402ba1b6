// What the web server lets through to apiserver and what apiserver grants
// the web server: the authorizer answer for a logged-in caller, for the
// device's own programs and for strangers, and the request size limit that
// keeps a body the API refuses from ever being forwarded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "FastCgiClient.h"
#include "LoggedInApi.h"
#include "nrv/Paths.h"

namespace {
namespace ApiServerGuardsCases {

using namespace NRV::Testing;

class ApiServerGuards : public LoggedInApi {};

// The first line the web server answers to the head of a request that
// announces a body of `length` bytes and waits before sending it.
std::string firstAnswerLine(int port, unsigned long long length) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "no socket";
    // Only a server that never answers meets this; the test then fails.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string line;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string head = "POST /api/system HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                 std::to_string(length) + "\r\nExpect: 100-continue\r\n\r\n";
        if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
            char c = 0;
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
        }
    }
    ::close(fd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

TEST_F(ApiServerGuards, TheAuthorizerGrantsALoggedInCallerAndTheDevicesOwnProgramsOnly) {
    ASSERT_FALSE(token.empty());
    std::map<std::string, std::string> stranger = FastCgiClient::localGet("/tmp/download.bin");
    stranger.erase("SERVER_IPC");
    stranger["REMOTE_ADDR"] = m_settings.remote;
    std::map<std::string, std::string> loggedIn = stranger;
    loggedIn["HTTP_COOKIE"] = "token=" + token;
    std::map<std::string, std::string> otherToken = stranger;
    otherToken["HTTP_COOKIE"] = "token=" + std::string(token.size(), '0');
    const struct {
        const char* name;
        std::map<std::string, std::string> params;
        const char* answer;
    } cases[] = {
        {"logged-in caller", loggedIn, "Status: 200 OK\r\n\r\n"},
        {"the device's own socket", FastCgiClient::localGet("/tmp/download.bin"), "Status: 200 OK\r\n\r\n"},
        {"no session", stranger, "Status: 401 Unauthorized\r\n\r\n"},
        {"unknown session", otherToken, "Status: 401 Unauthorized\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FastCgiClient client(NRV::Paths::map("/var/run/api.sock"));
        FastCgiClient::Request request;
        request.role = FastCgiClient::AUTHORIZER;
        request.sendInput = false;
        request.params = c.params;
        ASSERT_TRUE(client.send(request));
        const FastCgiClient::Answer answer = client.receive(request.id);
        EXPECT_TRUE(answer.complete);
        EXPECT_EQ(c.answer, answer.output);
    }
    // Granting leaves the session as it was.
    EXPECT_EQ(200, send("GET", "whoami").reply.status);
}

TEST_F(ApiServerGuards, TheWebServerRefusesABodyAboveTheApisLimitBeforeItIsSent) {
    // The API's own limit is 204800000 bytes: up to it the web server asks
    // for the body, one byte more and it answers at once.
    EXPECT_EQ("HTTP/1.1 100 Continue", firstAnswerLine(rig.port(), 204800000ULL));
    EXPECT_EQ("HTTP/1.1 413 Payload Too Large", firstAnswerLine(rig.port(), 204800001ULL));
}

}  // namespace ApiServerGuardsCases
}  // namespace
