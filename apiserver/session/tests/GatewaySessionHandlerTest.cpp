// The gateway handler's own rules: modifying requests blocked while changes
// are applied, and the device's own requests recognised by the web server's
// marker alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoginFixture.h"
#include "ScriptedRequests.h"
#include "session/GatewaySessionHandler.h"

using namespace NRV::Testing;

namespace {

// A single admin account at namespace scope; TableAuthorizer keeps a reference to it, so it has to
// outlive every handler built from it.
const Accounts ACCOUNTS = {{"alice", {"alice-pw", "admin"}}};

class TestGatewayHandler : public NRV::GWX::SessionHandler {
public:
    TestGatewayHandler()
        : NRV::GWX::SessionHandler(new TableAuthorizer(10, ACCOUNTS), new TableAuthorizer(25, ACCOUNTS)) {}

protected:
    // Always commissioned, so the commissioning gate never answers in these tests.
    bool isCommissioned() override { return true; }
};

// Takes the code member from the JSON after the blank line that ends the headers; the output must
// contain that line.
int codeOf(const std::string& output) {
    const std::size_t start = output.find("\r\n\r\n");
    Json::Value envelope;
    Json::Reader().parse(output.substr(start + 4), envelope);
    return envelope["code"].asInt();
}

// The device's own request, as the web server's local socket marks it.
ScriptedRequest marked(const std::string& method, const std::string& uri) {
    ScriptedRequest request = fromElsewhere(localRequest(method, uri));
    // Added after fromElsewhere, so this variable is all that tells the request apart from a
    // remote one.
    request.environment.push_back("SERVER_IPC=yes");
    return request;
}

TEST(GatewaySessionHandlerTest, BlockedMethodsAnswer412ExceptForTheDeviceItself) {
    registerRoles({"admin"});
    TestGatewayHandler handler;
    const ScriptedChannel login =
        serve(handler, {fromElsewhere(localRequest("GET", "/api/login?username=alice&password=alice-pw"))});
    // The 32 characters after token= in the login answer are the session token, sent back as a
    // cookie.
    const std::size_t start = login.outputs[0].find("token=") + 6;
    const std::string cookie = "HTTP_COOKIE=token=" + login.outputs[0].substr(start, 32);
    const auto remote = [&cookie](const std::string& method) {
        return fromElsewhere(localRequest(method, "/api/nosuch", {cookie}));
    };

    // No controllers here: a request that is let through meets "route not found".
    const int served = 404;
    handler.disallowRequestMethod(NRV::API::SessionHandler::METHOD_PUT);
    handler.disallowRequestMethod(NRV::API::SessionHandler::METHOD_POST);
    handler.disallowRequestMethod(NRV::API::SessionHandler::METHOD_DELETE);
    ScriptedChannel blocked = serve(handler, {remote("GET"), remote("POST"), remote("PUT"), remote("DELETE"),
                                              marked("POST", "/api/nosuch")});
    // GET is never blocked and the marked POST bypasses the block, so both reach routing and find
    // no route (404); the three remote modifying methods get 412.
    const int expected[] = {served, 412, 412, 412, served};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], codeOf(blocked.outputs[i])) << i << blocked.outputs[i];
    EXPECT_NE(std::string::npos, blocked.outputs[1].find("Request is not allowed"));

    // Allowing POST lifts only that block; PUT stays refused.
    handler.allowRequestMethod(NRV::API::SessionHandler::METHOD_POST);
    blocked = serve(handler, {remote("POST"), remote("PUT")});
    EXPECT_EQ(served, codeOf(blocked.outputs[0]));
    EXPECT_EQ(412, codeOf(blocked.outputs[1]));
}

TEST(GatewaySessionHandlerTest, OnlyTheWebServersMarkerMakesARequestTheDevicesOwn) {
    TestGatewayHandler handler;
    const struct {
        ScriptedRequest request;
        int code;
    } cases[] = {
        {marked("GET", "/api/nosuch"), 404},
        // TCP from 127.0.0.1 (SERVER_ADDR set) logs in like any other caller.
        {localRequest("GET", "/api/nosuch"), 401},
        {localRequest("GET", "/api/nosuch", {"SERVER_IPC=Yes"}), 401},
    };
    // The marker must be exactly yes: a value in another case counts as absent, and without a
    // session the request gets 401.
    for (const auto& c : cases) {
        const ScriptedChannel answered = serve(handler, {c.request});
        EXPECT_EQ(c.code, codeOf(answered.outputs[0])) << answered.outputs[0];
    }
}

}  // namespace
