// apiserver's FastCGI connections as a web server sees them: kept when asked
// for, closed at once when answered, and answers never lost to the close.
#include <string>

#include <gtest/gtest.h>

#include "FastCgiClient.h"
#include "ServiceRig.h"
#include "nrv/Paths.h"

namespace {
namespace FastCgiConnectionCases {

using namespace NRV::Testing;

// Checks use find(...) == 0, so the answer's output must begin with this status line, not merely
// contain it.
const char* const NOT_FOUND = "Status: 404";
const char* const UNAUTHORIZED = "Status: 401";

class FastCgiConnection : public ::testing::Test {
protected:
    // An ASSERT inside SetUp ends the test before its body whenever the rig fails to start.
    void SetUp() override { ASSERT_TRUE(rig.start()); }
    std::string socketPath() const { return NRV::Paths::map("/var/run/api.sock"); }

    // A plain GET on a connection of its own is still served.
    void expectServed() {
        // A fresh client is opened each time, so this shows the server still accepts and answers
        // after whatever the calling case did to its own connection.
        FastCgiClient client(socketPath());
        FastCgiClient::Request request;
        request.params = FastCgiClient::localGet("/api/anything");
        ASSERT_TRUE(client.send(request));
        const FastCgiClient::Answer answer = client.receive(request.id);
        EXPECT_TRUE(answer.complete);
        EXPECT_EQ(0u, answer.output.find(NOT_FOUND)) << answer.output;
    }

    ApiServerRig rig;
};

TEST_F(FastCgiConnection, KeepsTheConnectionWhenTheWebServerAsks) {
    FastCgiClient client(socketPath());
    ASSERT_TRUE(client.isConnected());
    // Ids 1 to 3 go out one after another on the single client, and keepConnection holds only for
    // ids 1 and 2.
    for (uint16_t id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        FastCgiClient::Request request;
        request.id = id;
        request.keepConnection = id < 3;
        request.params = FastCgiClient::localGet("/api/anything?call=" + std::to_string(id));
        ASSERT_TRUE(client.send(request));
        // Each answer is read by the id of its request before the next request is sent.
        const FastCgiClient::Answer answer = client.receive(id);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(0u, answer.output.find(NOT_FOUND)) << answer.output;
    }
    // The last request did not ask to keep it.
    EXPECT_TRUE(client.seesEndOfInput());
}

TEST_F(FastCgiConnection, ClosesAnAnsweredConnectionWhoseInputWasReadWithoutWaiting) {
    struct Case {
        const char* name;
        const char* method;
        std::string body;
    };
    // Neither case sets keepConnection. The GET has no input at all, and the POST has only a small
    // JSON body.
    const Case cases[] = {
        {"GET without a body", "GET", ""},
        {"POST with a JSON body", "POST", "{\"name\": \"value\"}"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FastCgiClient client(socketPath());
        FastCgiClient::Request request;
        request.params = FastCgiClient::localGet("/api/anything");
        // localGet's parameters are reused with only the method swapped, so the two cases differ
        // just in method, content type and body.
        request.params["REQUEST_METHOD"] = test.method;
        if (!test.body.empty()) request.params["CONTENT_TYPE"] = "application/json";
        request.body = test.body;
        ASSERT_TRUE(client.send(request));
        const FastCgiClient::Answer answer = client.receive(request.id);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(0u, answer.output.find(NOT_FOUND)) << answer.output;
        // An ASSERT is used here because asking whether the server closed the connection makes
        // sense only after its end of input has been seen.
        ASSERT_TRUE(client.seesEndOfInput());
        // Closed, not merely shut for writing while it waits for our close.
        EXPECT_TRUE(client.isClosedByServer());
    }
}

TEST_F(FastCgiConnection, AnswersWhenInputIsLeftUnreadOrNeverSent) {
    struct Case {
        const char* name;
        FastCgiClient::Role role;
        std::string body;
        bool sendInput;
        const char* status;
    };
    // The first body is 200 * 1024 = 204800 bytes of 'x'. The second case is an authorizer request
    // whose input stream is never sent.
    const Case cases[] = {
        // The caller is refused (at the gate of a device not yet
        // commissioned) before its body is read.
        {"large body of a stranger", FastCgiClient::RESPONDER, std::string(200 * 1024, 'x'), true, "Status: 409"},
        {"authorizer without input", FastCgiClient::AUTHORIZER, "", false, UNAUTHORIZED},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        {
            FastCgiClient client(socketPath());
            FastCgiClient::Request request;
            request.role = test.role;
            request.params = FastCgiClient::localGet("/api/system");
            // With another remote address and without SERVER_IPC, the request is no longer the one
            // localGet builds, and each case then expects its own refusal status.
            request.params["REMOTE_ADDR"] = "127.0.0.2";
            request.params.erase("SERVER_IPC");
            if (!test.body.empty()) {
                request.params["REQUEST_METHOD"] = "POST";
                request.params["CONTENT_TYPE"] = "application/json";
            }
            request.body = test.body;
            // With sendInput false, the request goes out without its input stream, as the
            // authorizer case needs.
            request.sendInput = test.sendInput;
            ASSERT_TRUE(client.send(request));
            const FastCgiClient::Answer answer = client.receive(request.id);
            ASSERT_TRUE(answer.complete);
            // test.status must stand at position 0, the same way NOT_FOUND must in the other
            // tests.
            EXPECT_EQ(0u, answer.output.find(test.status)) << answer.output;
        }
        // The client above has gone out of scope by now, so this checks that a new connection is
        // still served after the server answered one whose input it left unread or never got.
        expectServed();
    }
}

}  // namespace FastCgiConnectionCases
}  // namespace
