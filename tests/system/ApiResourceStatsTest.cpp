// Resource and application statistics through lighttpd and apiserver: the
// processor, memory and storage figures from the kernel file and the tools'
// stand-ins, the package list of the package manager and the Docker Engine's
// replies through a stand-in on the root's docker socket.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"

namespace {
namespace ApiResourceStatsCases {

using namespace NRV::Testing;

// The refusal text for a docker path with no resource after it.
const char* const DOCKER_UNKNOWN_ACTION = "[CMDCTRLR] Unknown action [\"docker\"]";

class ApiResourceStats : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // The cpu line gives user 470, nice 35, system 58, idle 900 and iowait 4; the per-core and
        // ctxt lines follow.
        writeBoardFile("/proc/stat", "cpu  470 35 58 900 4 0 2 0 0 0\ncpu0 470 35 58 900 4 0 2 0 0 0\nctxt 99\n");
        writeBoardFile("/fixtures/free/out",
                       "               total        used        free      shared  buff/cache   available\n"
                       "Mem:       519073792    98406400   312442880     1183744   108224512   403058688\n"
                       "Swap:              0           0           0\n"
                       "Total:     519073792    98406400   312442880\n");
        writeBoardFile("/fixtures/df/out", "/dev/root 7725907968 2160914432 5148012544 30% /\n");
        // The middle line has no name, version and size fields and must be skipped.
        writeBoardFile("/fixtures/pkg-mngmnt/list.out",
                       "busybox - 1.36.1-r0 - 612352\nnot a package line\nmosquitto - 2.0.18-r0 - 294912\n");
    }

    // Returns the envelope whatever its code; result also expects 200 and returns the result
    // field.
    Json::Value get(const std::string& path) { return send("GET", path).envelope; }
    Json::Value result(const std::string& path) {
        const Json::Value envelope = get(path);
        EXPECT_EQ(200, envelope["code"].asInt()) << path << ": " << envelope.toStyledString();
        return envelope["result"];
    }
};

TEST_F(ApiResourceStats, ProcessorMemoryAndStorage) {
    // userSystem is user plus system, 470 + 58 = 528; nice 35 and iowait 4 are left out.
    EXPECT_EQ(parseJsonBody(R"({"user": 470, "system": 58, "idle": 900, "userSystem": 528})"), result("stats/cpu"));
    // Memory figures come back as strings, one object per row of free's output, keyed by its
    // column headers.
    EXPECT_EQ(parseJsonBody(R"({
        "mem": {"total": "519073792", "used": "98406400", "free": "312442880", "shared": "1183744",
                "buff/cache": "108224512", "available": "403058688"},
        "swap": {"total": "0", "used": "0", "free": "0"},
        "total": {"total": "519073792", "used": "98406400", "free": "312442880"}})"),
              result("stats/memory"));
    // free ran once, with bytes and a totals line.
    EXPECT_EQ("-b -t\n", recordedCalls("free"));
    // Storage uses df's size, used and available columns as numbers and its percent column as
    // text.
    EXPECT_EQ(parseJsonBody(R"({"total": 7725907968, "used": 2160914432, "available": 5148012544,
                                "percents": "30%"})"),
              result("stats/storage"));

    // A df line that is not the six expected fields.
    writeBoardFile("/fixtures/df/out", "/dev/root 7725907968 2160914432 5148012544 30%\n");
    // A five-field line gives only an Unknown percentage.
    EXPECT_EQ(parseJsonBody(R"({"percents": "Unknown"})"), result("stats/storage"));
}

TEST_F(ApiResourceStats, PackagesFromThePackageManager) {
    const Json::Value expected = parseJsonBody(R"([{"name": "busybox", "version": "1.36.1-r0", "size": "612352"},
                                                   {"name": "mosquitto", "version": "2.0.18-r0", "size": "294912"}])");
    // The line that is not a package is skipped.
    EXPECT_EQ(expected, result("stats/packages"));
    // The sub-path is handed on and ignored.
    EXPECT_EQ(expected, result("stats/packages/anything"));
    // Each request runs list again, so two requests record two calls.
    EXPECT_EQ("list\nlist\n", recordedCalls("pkg-mngmnt"));

    // With the list failing, the code is 400 and the error text is empty.
    writeBoardFile("/fixtures/pkg-mngmnt/list.exit", "1");
    const Json::Value failed = get("stats/packages");
    EXPECT_EQ(400, failed["code"].asInt());
    EXPECT_EQ("", failed["error"].asString());
}

TEST_F(ApiResourceStats, DockerAnswersTheEnginesReplyForAResource) {
    // No Engine listening.
    const Json::Value unreachable = get("stats/docker/containers/json");
    // Nothing listens on the socket yet, so the contact fails.
    EXPECT_EQ(400, unreachable["code"].asInt());
    EXPECT_EQ("failed to contact docker service.", unreachable["error"].asString());

    UnixSocketStandIn engine(mapIntoRoot("/var/run/docker.sock"));
    ASSERT_TRUE(engine.isListening());
    engine.answer(200, R"([{"Id": "4c01db0b339c", "Names": ["/node-red"], "State": "running"}])");

    // Without a resource path nothing reaches the Engine.
    for (const char* path : {"stats/docker", "stats/docker/"}) {
        const Json::Value envelope = get(path);
        EXPECT_EQ(400, envelope["code"].asInt()) << path;
        EXPECT_EQ(DOCKER_UNKNOWN_ACTION, envelope["error"].asString()) << path;
    }
    EXPECT_TRUE(engine.targets().empty());

    // docker_ parameters lose their prefix and are passed on still encoded; other is dropped.
    EXPECT_EQ(parseJsonBody(R"([{"Id": "4c01db0b339c", "Names": ["/node-red"], "State": "running"}])"),
              result("stats/docker/containers/json?docker_all=true&docker_label=a%20b%26c&other=x"));
    ASSERT_EQ(1u, engine.targets().size());
    EXPECT_EQ("/containers/json?all=true&label=a%20b%26c", engine.targets()[0]);

    const struct {
        int status;
        const char* body;
        const char* error;
    } failures[] = {
        {404, R"({"message": "page not found"})", "page not found"},
        {500, "oops", "Error: failed to contact docker service."},
        {200, "[not json", "Error: failed to parse docker service response."},
    };
    for (const auto& failure : failures) {
        engine.answer(failure.status, failure.body);
        const Json::Value envelope = get("stats/docker/info");
        EXPECT_EQ(400, envelope["code"].asInt()) << failure.body;
        EXPECT_EQ(failure.error, envelope["error"].asString()) << failure.body;
    }
}

}  // namespace ApiResourceStatsCases
}  // namespace
