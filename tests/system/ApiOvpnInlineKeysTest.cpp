// OpenVPN configurations with inline files, stored by the administrator
// through lighttpd and read back by a role that may not read stored secrets
// ("user"), and through the firewall summary: a block that holds
// key material or a password never comes back, the public ones do, and a
// configuration of the largest size the model takes is answered like any
// other, with the server serving the next request.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiOvpnInlineKeysCases {

using namespace NRV::Testing;

using TestJson::compact;

const char* const READER_PASSWORD = "Reader-pw5";
const std::size_t LARGEST_CONFIG = 60000;

// Every inline block that holds key material or a password, and the public
// ones; each holds a line of its own name, so a leak is seen by its name.
const char* const SECRET_BLOCKS[] = {
    "key",    "tls-auth",       "tls-crypt",            "tls-crypt-v2",         "secret",
    "pkcs12", "auth-user-pass", "http-proxy-user-pass", "auth-gen-token-secret",
};
const char* const PUBLIC_BLOCKS[] = {"ca", "cert", "extra-certs", "dh"};

std::string contentOf(const std::string& block) { return "Inline-" + block + "-content"; }

std::string block(const std::string& name) {
    return "<" + name + ">\n" + contentOf(name) + "\n</" + name + ">\n";
}

std::string tunnel(const std::string& config) {
    Json::Value body(Json::objectValue);
    body["enabled"] = false;
    body["name"] = "o1";
    body["description"] = "";
    body["type"] = "CUSTOM";
    body["config"] = config;
    return compact(body);
}

class ApiOvpnInlineKeys : public LoggedInApi {
protected:
    // Besides the administrator: "olga" of the role "user" (a guest may not
    // read the tunnels at all).
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        addAccount("olga", "user", READER_PASSWORD);
    }

    void store(const std::string& config) {
        const ApiReply added = send("POST", "ovpnTunnels", tunnel("client\n"));
        ASSERT_EQ(200, added.reply.status) << added.reply.body;
        const ApiReply changed = send("PUT", "ovpnTunnels/0", tunnel(config));
        ASSERT_EQ(200, changed.reply.status) << changed.reply.body.substr(0, 300);
    }

    std::string loginAs(const std::string& name) {
        const std::string session = login(name, READER_PASSWORD);
        EXPECT_FALSE(session.empty()) << name;
        return session;
    }

    // The server still answers, with the same session.
    void expectServed(const std::string& session, const std::string& after) {
        const ApiReply next = sendWith(session, "GET", "whoami");
        EXPECT_EQ(200, next.reply.status) << "after " << after << ": " << next.reply.body;
    }
};

// The largest configuration: one key block of about 59 KB between a few
// lines.
struct LargestConfig {
    std::string stored;
    std::string withoutKey;
};

LargestConfig largestConfig() {
    const std::string head = "client\n";
    const std::string tail = "remote vpn.example.com 1194\n";
    const std::string tags = "<key>\n\n</key>\n";
    const std::string key(LARGEST_CONFIG - head.size() - tail.size() - tags.size(), 'A');
    return {head + "<key>\n" + key + "\n</key>\n" + tail, head + tail};
}

TEST_F(ApiOvpnInlineKeys, AUserReadsTheLargestConfigWithoutItsKey) {
    const LargestConfig config = largestConfig();
    ASSERT_EQ(LARGEST_CONFIG, config.stored.size());
    store(config.stored);
    if (HasFatalFailure()) return;
    const std::string olga = loginAs("olga");

    const ApiReply tunnels = sendWith(olga, "GET", "ovpnTunnels");
    ASSERT_EQ(200, tunnels.reply.status) << tunnels.reply.body.substr(0, 300);
    EXPECT_EQ(config.withoutKey, tunnels.envelope["result"][0]["config"].asString());
    expectServed(olga, "the tunnels");
}

TEST_F(ApiOvpnInlineKeys, TheFirewallSummaryHoldsTheLargestConfigWithoutItsKey) {
    const LargestConfig config = largestConfig();
    store(config.stored);
    if (HasFatalFailure()) return;

    const ApiReply summary = send("GET", "firewall/summary");
    ASSERT_EQ(200, summary.reply.status) << summary.reply.body.substr(0, 300);
    EXPECT_EQ(config.withoutKey, summary.envelope["result"]["ovpnTunnels"][0]["config"].asString());
    expectServed(token, "the firewall summary");
}

TEST_F(ApiOvpnInlineKeys, NoSecretBlockReachesAReaderAtAnyPath) {
    std::string config = "client\nremote vpn.example.com 1194\n";
    std::string expected = config;
    for (const char* name : PUBLIC_BLOCKS) {
        config += block(name);
        expected += block(name);
    }
    for (const char* name : SECRET_BLOCKS) config += block(name);
    config += "verb 3\n";
    expected += "verb 3\n";
    store(config);
    if (HasFatalFailure()) return;
    // The administrator reads the configuration as stored.
    EXPECT_EQ(config, send("GET", "ovpnTunnels/0/config").envelope["result"].asString());

    // Every spelling of a path that reaches the tunnel or its configuration:
    // by index and by name, with doubled and trailing slashes, and as fields
    // of one request.
    const std::vector<std::string> paths = {
        "ovpnTunnels",
        "ovpnTunnels/",
        "/ovpnTunnels",
        "ovpnTunnels/0",
        "ovpnTunnels/o1",
        "ovpnTunnels//0",
        "ovpnTunnels/0/",
        "ovpnTunnels/0/config",
        "ovpnTunnels/o1/config",
        "ovpnTunnels/0//config",
        "ovpnTunnels/0/config/",
        "?fields=ovpnTunnels",
        "?fields=ovpnTunnels/0,ovpnTunnels/o1/config",
    };
    const std::string olga = loginAs("olga");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const ApiReply answer = sendWith(olga, "GET", path);
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
        for (const char* name : SECRET_BLOCKS)
            EXPECT_EQ(std::string::npos, answer.reply.body.find(contentOf(name))) << answer.reply.body;
        // The rest of the configuration is there, whole.
        EXPECT_NE(std::string::npos, answer.reply.body.find(compact(Json::Value(expected)))) << answer.reply.body;
    }
    // The firewall summary, everyone's read, holds it in the same form.
    const ApiReply summary = send("GET", "firewall/summary");
    ASSERT_EQ(200, summary.reply.status) << summary.reply.body;
    EXPECT_EQ(expected, summary.envelope["result"]["ovpnTunnels"][0]["config"].asString());
}

}  // namespace ApiOvpnInlineKeysCases
}  // namespace
