// apiserver behind the real lighttpd, over FastCGI on a unix socket.
#include <json/json.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "ServiceRig.h"

namespace {
namespace ApiServerCases {

using namespace NRV::Testing;

class ApiServerThroughLighttpd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.start()); }
    // A request of the device itself, over the web server's local socket.
    HttpRequest local(const std::string& method, const std::string& path) const {
        return socketRequest(rig.localSocket(), method, path);
    }
    ApiServerRig rig;
};

// The server sees a caller that is not the device itself.
HttpRequest remoteRequest(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.sourceAddress = "127.0.0.2";
    return request;
}

// A JSON body of about 50 MB.
HttpRequest largeUpload(HttpRequest request) {
    request.method = "POST";
    request.headers = {"Content-Type: application/json"};
    request.body = "{\"blob\": \"" + std::string(50 * 1000 * 1000, 'x') + "\"}";
    request.timeoutSeconds = 120;
    return request;
}

// What a few small allocations may add; far below the body's size.
const uint64_t MEMORY_MARGIN_KB = 4 * 1024;

TEST_F(ApiServerThroughLighttpd, AnswersWithStatusHeadersAndEnvelope) {
    const HttpReply reply = httpRequest(local("GET", "/api/anything"));
    ASSERT_NE(0, reply.status) << reply.error;
    EXPECT_EQ("no-cache", reply.headers.at("cache-control"));
    EXPECT_EQ("application/json", reply.headers.at("content-type"));
    const Json::Value envelope = parseJsonBody(reply.body);
    ASSERT_TRUE(envelope.isObject()) << reply.body;
    EXPECT_EQ(reply.status, envelope["code"].asInt());
    EXPECT_TRUE(envelope["status"].isString());
    if (reply.status != 200) {
        EXPECT_EQ("fail", envelope["status"].asString());
        EXPECT_TRUE(envelope["error"].isString());
    }
}

TEST_F(ApiServerThroughLighttpd, BadJsonBodyIsRefusedWith400) {
    HttpRequest request = local("PUT", "/api/system");
    request.body = "[1,2";
    request.headers = {"Content-Type: application/json"};
    const HttpReply reply = httpRequest(request);
    ASSERT_EQ(400, reply.status) << reply.body;
    const Json::Value envelope = parseJsonBody(reply.body);
    EXPECT_EQ(0u, envelope["error"].asString().find("json parser: ")) << reply.body;
    // The server keeps serving after a refused request.
    EXPECT_NE(0, httpRequest(local("GET", "/api/anything")).status);
}

TEST_F(ApiServerThroughLighttpd, RefusedCallerCostsNoMemoryForItsBody) {
    const pid_t pid = rig.apiserver()->pid();
    // One refused and one served request first, so that what the server sets
    // up on its first requests is in the baseline.
    // The device is not commissioned: a remote caller is refused at the gate.
    ASSERT_EQ(409, httpRequest(remoteRequest(rig.url("/api/system"))).status);
    ASSERT_EQ(404, httpRequest(local("GET", "/api/anything")).status);
    const uint64_t peakBefore = processStatusKb(pid, "VmHWM");
    const uint64_t residentBefore = processStatusKb(pid, "VmRSS");

    const HttpReply refused = httpRequest(largeUpload(remoteRequest(rig.url("/api/system"))));
    ASSERT_EQ(409, refused.status) << refused.error << refused.body;
    const Json::Value envelope = parseJsonBody(refused.body);
    EXPECT_EQ(409, envelope["code"].asInt()) << refused.body;
    EXPECT_EQ("fail", envelope["status"].asString());

    // lighttpd and the server are left ready for the next request.
    const HttpReply next = httpRequest(local("GET", "/api/anything"));
    EXPECT_EQ(404, next.status) << next.error << next.body;

    EXPECT_LT(processStatusKb(pid, "VmHWM"), peakBefore + MEMORY_MARGIN_KB);
    EXPECT_LT(processStatusKb(pid, "VmRSS"), residentBefore + MEMORY_MARGIN_KB);
}

TEST_F(ApiServerThroughLighttpd, ServedBodyIsGivenBackAfterTheAnswer) {
    const pid_t pid = rig.apiserver()->pid();
    ASSERT_EQ(404, httpRequest(local("GET", "/api/anything")).status);
    const uint64_t residentBefore = processStatusKb(pid, "VmRSS");

    const HttpRequest request = local("GET", "/api/anything");
    const HttpReply served = httpRequest(largeUpload(request));
    ASSERT_EQ(404, served.status) << served.error << served.body;
    EXPECT_EQ("route not found", parseJsonBody(served.body)["error"].asString());

    EXPECT_LT(processStatusKb(pid, "VmRSS"), residentBefore + MEMORY_MARGIN_KB);
}

}  // namespace ApiServerCases
}  // namespace
