// The stand-in web service's own check: over HTTPS a client that trusts
// the test's CA is served (answers in the order set, on one connection),
// one that trusts nothing else is refused, and a closed port refuses
// connections until it is opened again.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "HttpStandIn.h"
#include "nrv/Paths.h"

namespace {
namespace HttpStandInCases {

// This holds the result of one call: the curl code, the HTTP status (0 when no response came) and
// the collected body.
struct Reply {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
};

// This is the libcurl write callback. It appends each chunk to the std::string passed as target
// and returns size * count to tell libcurl the whole chunk was taken. Any other count makes the
// transfer fail.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One call on `easy`, which keeps its connection between calls.
Reply call(CURL* easy, const std::string& url, const std::string& caFile, const char* body) {
    Reply reply;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    // With CAPATH cleared, only the CA in caFile is trusted, so a CA that did not sign the
    // server's certificate makes verification fail.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
    // COPYPOSTFIELDS makes libcurl keep its own copy of body and send the call as a POST.
    if (body != nullptr) curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body);
    reply.result = curl_easy_perform(easy);
    // The status is read even when perform failed, and it stays 0 when no response arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

class HttpStandInTest : public ::testing::Test {
protected:
    // Each test gets one easy handle, so calls within a test can reuse its connection.
    void SetUp() override { easy = curl_easy_init(); }
    void TearDown() override { curl_easy_cleanup(easy); }

    HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/stand-in-tls"));
    CURL* easy = nullptr;
};

TEST_F(HttpStandInTest, ServesATrustingClientOverTlsInTheOrderSet) {
    HttpStandIn::Server server(certificates);
    // The two queued answers are used up in order by the first two calls. After them, the standing
    // 200 answer applies.
    server.queueAnswers({{503, "busy"}, {201, "{\"n\":1}"}});

    const Reply first = call(easy, server.url("/api/one"), certificates.caFile, "{\"a\":1}");
    const Reply second = call(easy, server.url("/api/two"), certificates.caFile, nullptr);
    const Reply third = call(easy, server.url("/api/three"), certificates.caFile, nullptr);
    ASSERT_EQ(CURLE_OK, first.result);
    EXPECT_EQ(503, first.status);
    EXPECT_EQ(201, second.status);
    EXPECT_EQ("{\"n\":1}", second.body);
    EXPECT_EQ(200, third.status);  // the standing answer

    // A count of 1 shows the three calls went over one connection.
    EXPECT_EQ(1u, server.connectionCount()) << "the calls shared one connection";

    const std::vector<HttpStandIn::Request> requests = server.requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("/api/one", requests[0].path);
    EXPECT_EQ("{\"a\":1}", requests[0].body);
    // The host header must carry localhost and the port, matching the host in server.url.
    EXPECT_EQ("localhost:" + std::to_string(server.port()), requests[0].header("host"));
}

TEST_F(HttpStandInTest, RefusesAClientThatDoesNotTrustItsCa) {
    HttpStandIn::Server server(certificates);
    const HttpStandIn::TestCertificates other =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/other-tls"));
    // The handshake fails against the other CA, so the server never records a request.
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, call(easy, server.url("/x"), other.caFile, nullptr).result);
    EXPECT_EQ(0u, server.requestCount());
}

TEST_F(HttpStandInTest, AClosedPortRefusesUntilOpenedAgain) {
    HttpStandIn::Server server(certificates);
    ASSERT_EQ(200, call(easy, server.url("/a"), certificates.caFile, nullptr).status);
    server.closePort();
    // While the port is closed, the connection attempt itself fails and /b never reaches the
    // server. That is why requestCount ends at 2, for /a and /c.
    EXPECT_EQ(CURLE_COULDNT_CONNECT, call(easy, server.url("/b"), certificates.caFile, nullptr).result);
    ASSERT_TRUE(server.openPort());
    EXPECT_EQ(200, call(easy, server.url("/c"), certificates.caFile, nullptr).status);
    EXPECT_EQ(2u, server.requestCount());
}

}  // namespace HttpStandInCases
}  // namespace
