// The sensor vendor's console token check through lighttpd and apiserver,
// logged in, against an HTTPS stand-in of the vendor with its own authority:
// the verdict lands in loraNetwork/pellmarConsole, the command answers
// success whatever the vendor said, and the token never reaches the log.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "HttpStandIn.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiVendorConsoleCases {

using namespace NRV::Testing;

// Board path where prepareRoot writes the vendor's certificate authority. apiserver gets the same
// path through --vendor-console-ca, so the HTTPS call only verifies when both agree.
const char* const CA_BUNDLE = "/etc/ssl/certs/vendor-console-ca.pem";
// The raw token the accepted case sends. Its embedded quote checks that the outgoing request
// escapes it, and its tail "4f1c9b" is what the log check looks for.
const char* const TOKEN = "tok\"en-4f1c9b";

// The vendor's stand-in, made before the server that calls it.
struct VendorStandIn {
    VendorStandIn()
        : certificates(HttpStandIn::TestCertificates::make(NRV::Paths::root() + "/vendor-certs")),
          vendor(certificates) {}
    // Declared before vendor because members initialise in declaration order, and vendor is built
    // from these certificates.
    HttpStandIn::TestCertificates certificates;
    HttpStandIn::Server vendor;
};

// VendorStandIn is listed as the first base, so it is fully constructed before LoggedInApi, and
// its vendor member can already give the URL that LoggedInApi's constructor needs.
class ApiVendorConsole : protected VendorStandIn, public LoggedInApi {
protected:
    // vendor already exists here (the earlier base), so its URL can be read before apiserver's
    // settings are built.
    ApiVendorConsole() : LoggedInApi(pointedAt(vendor.url("/auth/token"))) {}

    static Settings pointedAt(const std::string& url) {
        Settings settings;
        // Passes the vendor URL and the board-side bundle path to apiserver as command-line
        // arguments.
        settings.rig.extraApiArguments = {"-p", "50", "--vendor-console-url", url, "--vendor-console-ca", CA_BUNDLE};
        return settings;
    }

    // Runs after the base has laid out the root. It copies the vendor's authority file to
    // CA_BUNDLE, and a failed read aborts setup through ASSERT_TRUE.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        std::string authority;
        ASSERT_TRUE(NRV::System::readFile(certificates.caFile, authority));
        writeBoardFile(CA_BUNDLE, authority);
    }

    // Lowercase, so it is a plain helper and not gtest's SetUp hook. Each call runs the console
    // check once against whatever the vendor is currently set to answer.
    ApiReply setUp(const std::string& body) { return send("POST", "command/setup_pellmar_console", body); }

    // Reads the saved console settings back through the API rather than from the board file.
    Json::Value stored() { return send("GET", "loraNetwork/pellmarConsole").envelope["result"]; }

    void expectStored(bool validated, const std::string& token) {
        const Json::Value settings = stored();
        EXPECT_EQ(validated, settings["validated"].asBool()) << settings.toStyledString();
        EXPECT_EQ(token, settings["token"].asString());
    }
};

// The vendor accepts and returns its own token, which is stored in place of the one sent.
TEST_F(ApiVendorConsole, AcceptedTokenIsStoredAsTheVendorKnowsIt) {
    vendor.answer(200, R"({"status": true, "token": "vendor-side-token"})");
    // The same text as TOKEN, written with its quote escaped inside the JSON body.
    const ApiReply answer = setUp(std::string(R"({"token": "tok\"en-4f1c9b"})"));
    ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    expectStored(true, "vendor-side-token");

    ASSERT_EQ(1u, vendor.requestCount());
    const HttpStandIn::Request request = vendor.requests()[0];
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("/auth/token", request.path);
    EXPECT_EQ("application/json", request.header("content-type"));
    // The token travels escaped as a JSON text.
    EXPECT_EQ(TOKEN, parseJsonBody(request.body)["token"].asString()) << request.body;

    // The log must record the vendor's answer, but neither the token the vendor returned nor the
    // tail of the one sent.
    const std::string log = readBoardFile("/var/log/api.log");
    EXPECT_NE(std::string::npos, log.find("Received response")) << log;
    EXPECT_EQ(std::string::npos, log.find("vendor-side-token"));
    EXPECT_EQ(std::string::npos, log.find("4f1c9b"));
}

// Each round first stores a validated token, so the check that follows proves the bad answer
// overwrote it with validated false and an empty token.
TEST_F(ApiVendorConsole, RefusedOrGarbledAnswersAreStoredAsNotValidated) {
    const struct {
        int status;
        const char* body;
    } answers[] = {
        {200, R"({"status": false, "token": "x"})"},
        {200, "not json"},
        {200, R"({"token": "x"})"},
    };
    for (const auto& vendorAnswer : answers) {
        vendor.answer(200, R"({"status": true, "token": "earlier"})");
        ASSERT_EQ(200, setUp(R"({"token": "abc"})").reply.status);
        expectStored(true, "earlier");

        vendor.answer(vendorAnswer.status, vendorAnswer.body);
        // No token field here, which is why the final check finds an empty token in the last
        // request.
        const ApiReply answer = setUp("{}");
        EXPECT_EQ(200, answer.reply.status) << vendorAnswer.body << answer.reply.body;
        expectStored(false, "");
    }
    // A request without a token sends the empty one.
    EXPECT_EQ("", parseJsonBody(vendor.requests().back().body)["token"].asString());
}

// The answer is read with the JSON reader's default settings (a comment,
// a repeated key or text after the object pass), within the nesting limit of
// every outside text.
TEST_F(ApiVendorConsole, AnswerIsReadWithTheReaderDefaults) {
    // 100000 levels of nesting. The last row expects this answer to be rejected and stored as not
    // validated.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        std::string body;
        bool validated;
        std::string token;
    } answers[] = {
        {R"({"status": true, "token": "commented"} // signed)", true, "commented"},
        {R"({"status": true, "token": "first", "token": "repeated"})", true, "repeated"},
        {"{\"status\": true, \"token\": \"trailed\"}\n<!-- cached -->", true, "trailed"},
        {R"({"status": true, "token": "deep", "extra": )" + deep + "}", false, ""},
    };
    // Order in the table matters nowhere, because each row both sets the answer and checks the
    // stored result.
    for (const auto& vendorAnswer : answers) {
        vendor.answer(200, vendorAnswer.body);
        const ApiReply answer = setUp(R"({"token": "abc"})");
        // Only the first 60 characters are printed, since the deep body runs to 200000 characters.
        EXPECT_EQ(200, answer.reply.status) << vendorAnswer.body.substr(0, 60) << answer.reply.body;
        expectStored(vendorAnswer.validated, vendorAnswer.token);
    }
}

TEST_F(ApiVendorConsole, UnreachableOrSlowVendorIsStoredAsNotValidated) {
    vendor.answer(200, R"({"status": true, "token": "earlier"})");
    ASSERT_EQ(200, setUp(R"({"token": "abc"})").reply.status);

    // Slower than the five-second limit.
    vendor.setAnswerDelay(8000);
    EXPECT_EQ(200, setUp(R"({"token": "abc"})").reply.status);
    expectStored(false, "");
    EXPECT_NE(std::string::npos, readBoardFile("/var/log/api.log").find("Timeout was reached"));

    // Stores a validated token again so the closed-port case below starts from a known good state.
    vendor.setAnswerDelay(0);
    ASSERT_EQ(200, setUp(R"({"token": "abc"})").reply.status);
    expectStored(true, "earlier");
    // With the port closed, the connection itself fails, and the result is stored as not
    // validated.
    vendor.closePort();
    EXPECT_EQ(200, setUp(R"({"token": "abc"})").reply.status);
    expectStored(false, "");
}

// Unlike a vendor refusal, a token the settings reject makes the command itself fail with 400.
TEST_F(ApiVendorConsole, SettingsRefusalIsAnsweredWithItsOwnText) {
    // A token longer than the settings take.
    vendor.answer(200, R"({"status": true, "token": ")" + std::string(300, 'k') + R"("})");
    const ApiReply answer = setUp(R"({"token": "abc"})");
    EXPECT_EQ(400, answer.reply.status) << answer.reply.body;
    // rfind(prefix, 0) returns 0 only when the error starts with the prefix.
    EXPECT_EQ(0u, answer.envelope["error"].asString().rfind("Pellmar Console Setup: ", 0)) << answer.reply.body;
    // Checks that some text follows the prefix, so the settings' own reason is included.
    EXPECT_GT(answer.envelope["error"].asString().size(), std::string("Pellmar Console Setup: ").size());
}

}  // namespace ApiVendorConsoleCases
}  // namespace
