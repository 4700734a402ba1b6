#pragma once
// A request channel that plays scripted requests to a session handler and
// keeps what it answers, and a handler that records what reaches routing.
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/json.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "session/RequestChannel.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace Testing {

struct ScriptedRequest {
    std::vector<std::string> environment;
    std::string body;
};

class ScriptedChannel : public API::RequestChannel {
public:
    explicit ScriptedChannel(std::vector<ScriptedRequest> requests) : m_requests(std::move(requests)) {}

    bool accept() override {
        if (m_next >= m_requests.size()) return false;
        m_current = m_next++;
        m_offset = 0;
        outputs.emplace_back();
        errors.emplace_back();
        bytesRead.push_back(0);
        return true;
    }
    std::vector<std::string> environment() const override { return m_requests[m_current].environment; }
    std::size_t read(char* buffer, std::size_t size) override {
        const std::string& body = m_requests[m_current].body;
        const std::size_t count = std::min(size, body.size() - m_offset);
        std::memcpy(buffer, body.data() + m_offset, count);
        m_offset += count;
        bytesRead.back() += count;
        return count;
    }
    bool hasReadError() const override { return false; }
    void writeOutput(const std::string& text) override { outputs.back() += text; }
    void writeError(const std::string& text) override { errors.back() += text; }

    std::vector<std::string> outputs;
    std::vector<std::string> errors;
    std::vector<std::size_t> bytesRead;

private:
    std::vector<ScriptedRequest> m_requests;
    std::size_t m_next = 0;
    std::size_t m_current = 0;
    std::size_t m_offset = 0;
};

// Answers every routed request with `answer` (a success when null) and the
// cookie header `cookie`, and keeps what routing saw.
class RecordingHandler : public API::SessionHandler {
public:
    struct Routed {
        std::string path;
        Json::Value record;
        Json::Value data;
        uint8_t method;
        std::string userRole;
        std::vector<std::size_t> chunkSizes;
        // The bytes of each uploaded file by its path, read while the request
        // was served (the files go once it is answered).
        std::map<std::string, std::string> uploads;
    };

    explicit RecordingHandler(API::Authorizer* webAuthorizer = nullptr, API::Authorizer* agentAuthorizer = nullptr)
        : API::SessionHandler(webAuthorizer, agentAuthorizer) {}

    std::vector<Routed> routed;
    Json::Value answer;
    std::string cookie;
    bool throwOnRoute = false;
    // Runs where a controller would, before the request is answered.
    std::function<void()> onRoute;

protected:
    void route() override {
        std::vector<std::size_t> sizes;
        for (const std::string& chunk : getStdIn()) sizes.push_back(chunk.size());
        std::map<std::string, std::string> uploads;
        const Json::Value& data = getRequestData();
        if (data.isObject() && data["files"].isArray()) {
            for (const Json::Value& file : data["files"]) {
                std::string bytes;
                if (file.isObject() && file["path"].isString() &&
                    NRV::System::readFile(NRV::Paths::map(file["path"].asString()), bytes))
                    uploads[file["path"].asString()] = bytes;
            }
        }
        routed.push_back(
            {getPath(), getRequestRecord(), getRequestData(), getMethodCode(), getUserRole(), sizes, uploads});
        if (onRoute) onRoute();
        if (throwOnRoute) throw std::runtime_error("controller failed");
        if (answer.isNull()) response().setSuccess();
        else setResponse(answer);
        if (!cookie.empty()) setCookieHeaderText(cookie);
    }
};

// A responder request from a program on the device itself, which passes
// the access and authorisation steps.
inline ScriptedRequest localRequest(const std::string& method, const std::string& uri,
                                    std::vector<std::string> extra = {}, const std::string& body = "") {
    const std::size_t question = uri.find('?');
    std::vector<std::string> environment = {
        "FCGI_ROLE=RESPONDER",
        "REQUEST_METHOD=" + method,
        "REQUEST_URI=" + uri,
        "QUERY_STRING=" + (question == std::string::npos ? std::string() : uri.substr(question + 1)),
        "REMOTE_ADDR=127.0.0.1",
        "SERVER_ADDR=127.0.0.1",
    };
    environment.insert(environment.end(), extra.begin(), extra.end());
    return {environment, body};
}

// The same request from a caller that is not the device itself.
inline ScriptedRequest fromElsewhere(ScriptedRequest request) {
    for (std::string& entry : request.environment) {
        if (entry == "REMOTE_ADDR=127.0.0.1") entry = "REMOTE_ADDR=10.1.1.7";
    }
    return request;
}

inline ScriptedChannel serve(API::SessionHandler& handler, std::vector<ScriptedRequest> requests) {
    ScriptedChannel channel(std::move(requests));
    handler.processRequests(channel);
    return channel;
}

}  // namespace Testing
}  // namespace NRV
