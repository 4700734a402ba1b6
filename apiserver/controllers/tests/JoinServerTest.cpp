// The join-server test against local stand-in servers, with the host's curl.
#include <dirent.h>

#include <string>

#include <gtest/gtest.h>

#include <nrv/Paths.h>

#include "HttpStandIn.h"
#include "TestRoot.h"
#include "controllers/lora/JoinServer.h"

namespace JoinServer = NRV::GWX::JoinServer;

namespace {

// curl configuration files left in the temporary folder.
int leftConfigFiles() {
    // Counts the names in the mapped /var/tmp that begin with "curl.tmp_". A folder that cannot be
    // opened counts as none.
    int count = 0;
    DIR* folder = ::opendir(NRV::Paths::map("/var/tmp").c_str());
    if (folder == nullptr) return 0;
    while (const struct dirent* entry = ::readdir(folder))
        if (std::string(entry->d_name).compare(0, 9, "curl.tmp_") == 0) ++count;
    ::closedir(folder);
    return count;
}

// TearDown runs after every test: ping must have removed its curl configuration file by then, and
// the CA bundle goes back to the default so that a bundle set by one test does not carry into the
// next.
class JoinServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(0, leftConfigFiles());
        JoinServer::setCaBundle(JoinServer::DEFAULT_CA_BUNDLE);
    }
};

TEST_F(JoinServerTest, AJsonAnswerMeansAvailable) {
    HttpStandIn::Server server;
    // reason starts as "stale" so that the test can see ping clear it on success.
    std::string reason = "stale";
    ASSERT_TRUE(JoinServer::ping(server.url("/js"), reason));
    EXPECT_EQ("", reason);
    ASSERT_EQ(1u, server.requestCount());
    const HttpStandIn::Request request = server.requests()[0];
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("{}", request.body);
    EXPECT_EQ("application/json", request.header("accept"));

    // A 200 answer whose body is not JSON makes ping false. reason stays empty because the curl
    // run itself reported no error.
    server.answer(200, "<html><body>portal</body></html>");
    EXPECT_FALSE(JoinServer::ping(server.url("/js"), reason));
    EXPECT_EQ("", reason);  // curl itself succeeded
}

TEST_F(JoinServerTest, HttpsServersAreVerifiedWithTheConfiguredBundle) {
    const std::string folder = NRV::Paths::map("/etc/ssl/test");
    const HttpStandIn::TestCertificates certificates = HttpStandIn::TestCertificates::make(folder);
    HttpStandIn::Server server(certificates);
    std::string reason;
    // The default bundle does not hold the test's authority.
    EXPECT_FALSE(JoinServer::ping(server.url("/js"), reason));
    EXPECT_NE("", reason);
    // setCaBundle is given the board-side path: the CA file's name is cut after its last '/' and
    // joined to /etc/ssl/test, the folder the certificates were made in.
    JoinServer::setCaBundle("/etc/ssl/test/" + certificates.caFile.substr(certificates.caFile.rfind('/') + 1));
    EXPECT_TRUE(JoinServer::ping(server.url("/js"), reason)) << reason;
}

TEST_F(JoinServerTest, FailuresGiveCurlsTextOrNone) {
    std::string reason;
    // A label longer than DNS allows fails in the resolver, without a query.
    EXPECT_FALSE(JoinServer::ping("http://" + std::string(70, 'a') + ".invalid/", reason));
    EXPECT_EQ("Couldn't resolve host name", reason);

    HttpStandIn::Server server;
    for (const std::string& url : {std::string(), server.url("/\"\n--output /tmp/x"), server.url("/a\\b"),
                                   server.url("/a\tb")}) {
        reason = "stale";
        EXPECT_FALSE(JoinServer::ping(url, reason)) << url;
        EXPECT_EQ("", reason);
    }
    EXPECT_EQ(0u, server.requestCount());
}

}  // namespace
