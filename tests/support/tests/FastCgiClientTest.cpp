// The test client's side of a FastCGI server that answers before it has read
// the input and closes: the client stops writing and still reads the answer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "FastCgiClient.h"
#include "nrv/Paths.h"

namespace {

using NRV::Testing::FastCgiClient;

const uint8_t PARAMS = 4;
const char* const ANSWER = "Status: 409\r\n\r\n";

bool readExactly(int descriptor, char* buffer, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t count = ::read(descriptor, buffer + done, size - done);
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

std::string record(uint8_t type, const std::string& content) {
    std::string out = {1, static_cast<char>(type), 0, 1, static_cast<char>(content.size() >> 8),
                       static_cast<char>(content.size() & 0xff), 0, 0};
    return out + content;
}

// Serves one connection: reads the request up to its parameters, answers,
// and closes with the input unread.
void answerWithoutReadingInput(int listener) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    unsigned char header[8];
    while (readExactly(connection, reinterpret_cast<char*>(header), sizeof header)) {
        std::string content(static_cast<std::size_t>((header[4] << 8) | header[5]) + header[6], '\0');
        if (!content.empty() && !readExactly(connection, &content[0], content.size())) break;
        if (header[1] == PARAMS && content.empty()) {
            const std::string answer = record(6, ANSWER) + record(6, "") + record(3, std::string(8, '\0'));
            if (::write(connection, answer.data(), answer.size()) < 0) break;
            break;
        }
    }
    ::close(connection);
}

TEST(FastCgiClient, ReadsTheAnswerOfAServerThatClosedBeforeReadingTheInput) {
    NRV::Paths::makeDirectories(NRV::Paths::map("/var/run"));
    const std::string path = NRV::Paths::map("/var/run/fastcgi-client-test.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 1));
    std::thread server(answerWithoutReadingInput, listener);

    FastCgiClient client(path);
    FastCgiClient::Request request;
    request.params = FastCgiClient::localGet("/api/anything");
    request.params["REQUEST_METHOD"] = "POST";
    // Far more than the socket holds: the writing meets the closed end.
    request.body = std::string(8 * 1024 * 1024, 'x');
    const bool sent = client.send(request);
    const FastCgiClient::Answer answer = client.receive(request.id);
    server.join();
    ::close(listener);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(answer.complete);
    EXPECT_EQ(ANSWER, answer.output);
}

}  // namespace
