// One FastCGI request as the API server reads it: environment, query
// string, method override, body (JSON and multipart), path and routing.
//
// Input: "NAME=VALUE" lines up to the first empty line, then the body. The
// request starts as a JSON responder request from the device itself (so it
// gets past the access steps) with CONTENT_LENGTH set to the body's length;
// the input's lines come after those entries and so override them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "session/RequestChannel.h"
#include "session/SessionHandler.h"
#include "support/FuzzRoot.h"

namespace {

class OneRequestChannel : public NRV::API::RequestChannel {
public:
    OneRequestChannel(std::vector<std::string> environment, std::string body)
        : m_environment(std::move(environment)), m_body(std::move(body)) {}

    bool accept() override {
        if (m_accepted) return false;
        m_accepted = true;
        return true;
    }
    std::vector<std::string> environment() const override { return m_environment; }
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, m_body.size() - m_offset);
        std::memcpy(buffer, m_body.data() + m_offset, count);
        m_offset += count;
        return count;
    }
    bool hasReadError() const override { return false; }
    void writeOutput(const std::string&) override {}
    void writeError(const std::string&) override {}

private:
    std::vector<std::string> m_environment;
    std::string m_body;
    std::size_t m_offset = 0;
    bool m_accepted = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::enterPrivateRoot();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t blank = input.find("\n\n");
    const std::string head = input.substr(0, blank);
    const std::string body = blank == std::string::npos ? std::string() : input.substr(blank + 2);

    std::vector<std::string> environment = {
        "FCGI_ROLE=RESPONDER",          "REQUEST_METHOD=POST",   "REQUEST_URI=/api/system",
        "REMOTE_ADDR=127.0.0.1",        "SERVER_ADDR=127.0.0.1", "CONTENT_TYPE=application/json",
        "CONTENT_LENGTH=" + std::to_string(body.size()),
    };
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string::npos) end = head.size();
        environment.push_back(head.substr(start, end - start));
        start = end + 1;
    }

    OneRequestChannel channel(std::move(environment), body);
    NRV::API::SessionHandler handler;
    handler.processRequests(channel);
    return 0;
}
