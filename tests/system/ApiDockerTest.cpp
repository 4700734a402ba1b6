// The container engine through lighttpd and apiserver as a logged-in
// administrator: the "docker" switch on a device with and without the
// engine, and the Engine's answers read through the statistics paths from a
// stand-in on the root's docker socket (request line, Host header, errors).
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"

namespace {
namespace ApiDockerCases {

using namespace NRV::Testing;

// Subclasses override hasEngine to choose the capability flag that prepareRoot writes into the
// stored configuration.
class ApiDocker : public LoggedInApi {
protected:
    virtual bool hasEngine() const { return true; }

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        // The docker member comes from the defaults file, so SwitchIsABoolean finds the switch
        // false before its first PUT.
        configuration["docker"] = parseJsonBody(readBoardFile("/etc/db_default.json"))["docker"];
        configuration["system"]["capabilities"]["docker"] = hasEngine();
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    }

    // Only the envelope is returned; the raw reply body is dropped.
    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
};

class ApiDockerWithoutEngine : public ApiDocker {
protected:
    bool hasEngine() const override { return false; }
};

TEST_F(ApiDocker, SwitchIsABoolean) {
    EXPECT_EQ(Json::Value(false), envelope("GET", "docker/enabled")["result"]);
    ASSERT_EQ(200, envelope("PUT", "docker", R"({"enabled": true})")["code"].asInt());
    EXPECT_EQ(Json::Value(true), envelope("GET", "docker/enabled")["result"]);

    // A string, null and an array are each refused with 400, and the true stored earlier stays.
    for (const char* body : {R"({"enabled": "maybe"})", R"({"enabled": null})", R"({"enabled": [true]})"}) {
        EXPECT_EQ(400, envelope("PUT", "docker", body)["code"].asInt()) << body;
    }
    EXPECT_EQ(Json::Value(true), envelope("GET", "docker/enabled")["result"]);
}

// With the capability false, every method on docker is refused with 401 and this text.
TEST_F(ApiDockerWithoutEngine, EveryRequestIsRefused) {
    const struct {
        const char* method;
        const char* body;
    } requests[] = {{"GET", ""}, {"PUT", R"({"enabled": true})"}, {"POST", R"({"enabled": true})"}, {"DELETE", ""}};
    for (const auto& request : requests) {
        const Json::Value answer = envelope(request.method, "docker", request.body);
        EXPECT_EQ(401, answer["code"].asInt()) << request.method;
        EXPECT_EQ("device does not support this feature", answer["error"].asString()) << request.method;
    }
    // Reading db.json directly shows that none of the refused writes reached storage.
    EXPECT_EQ(Json::Value(false), parseJsonBody(readBoardFile("/var/config/db.json"))["docker"]["enabled"]);
}

TEST_F(ApiDocker, EngineIsAskedForTheResourceWithTheVersionAsHost) {
    UnixSocketStandIn engine(mapIntoRoot("/var/run/docker.sock"));
    ASSERT_TRUE(engine.isListening());
    // The answer is set up before the request. requests() records each request the socket
    // received, so the count of 1 means a single call to the engine.
    engine.answer(200, R"([{"Id": "4c01db0b339c", "State": "running"}])");

    const Json::Value answer =
        envelope("GET", "stats/docker/containers/json?docker_size=1&docker_all=true&docker_n=5&other=x");
    ASSERT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
    EXPECT_EQ(parseJsonBody(R"([{"Id": "4c01db0b339c", "State": "running"}])"), answer["result"]);
    ASSERT_EQ(1u, engine.requests().size());
    // docker_n=5 arrives as a text from the query string, so it counts.
    EXPECT_EQ("GET /containers/json?all=true&n=5&size=1 HTTP/1.1", engine.requests()[0].line);
    EXPECT_EQ("v1.39", engine.requests()[0].host);
}

// A string "message" becomes the error text. A non-string message or an empty 500 body gives the
// contact error. A 200 body that is a bare number or has trailing text gives the parse error.
// Every case is answered with 400.
TEST_F(ApiDocker, EngineFailuresGiveTheirTexts) {
    UnixSocketStandIn engine(mapIntoRoot("/var/run/docker.sock"));
    ASSERT_TRUE(engine.isListening());
    const struct {
        int status;
        const char* body;
        const char* error;
    } cases[] = {
        {404, R"({"message": "No such container: x"})", "No such container: x"},
        {404, R"({"message": 7})", "Error: failed to contact docker service."},
        {500, "", "Error: failed to contact docker service."},
        {200, "5", "Error: failed to parse docker service response."},
        {200, R"({"a": 1} x)", "Error: failed to parse docker service response."},
    };
    for (const auto& c : cases) {
        engine.answer(c.status, c.body);
        const Json::Value answer = envelope("GET", "stats/docker/containers/x/json");
        EXPECT_EQ(400, answer["code"].asInt()) << c.body;
        EXPECT_EQ(c.error, answer["error"].asString()) << c.body;
    }
}

}  // namespace ApiDockerCases
}  // namespace
