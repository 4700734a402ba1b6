// apiserver behind the real lighttpd, over FastCGI on a unix socket.
#include <json/json.h>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "ServiceRig.h"

using namespace NRV::Testing;

namespace {

class ApiServerThroughLighttpd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.start()) << rig.apiserver()->output(); }
    ApiServerRig rig;
};

}  // namespace

TEST_F(ApiServerThroughLighttpd, AnswersWithStatusHeadersAndEnvelope) {
    const HttpReply reply = httpGet(rig.url("/api/anything"));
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
    HttpRequest request;
    request.method = "PUT";
    request.url = rig.url("/api/system");
    request.body = "[1,2";
    request.headers = {"Content-Type: application/json"};
    const HttpReply reply = httpRequest(request);
    ASSERT_EQ(400, reply.status) << reply.body;
    const Json::Value envelope = parseJsonBody(reply.body);
    EXPECT_EQ(0u, envelope["error"].asString().find("json parser: ")) << reply.body;
    // The server keeps serving after a refused request.
    EXPECT_NE(0, httpGet(rig.url("/api/anything")).status);
}
