// IPsec, GRE and OpenVPN tunnels through the web server as a logged-in
// administrator: field checks, the listing's default check period, the
// commands that apply GRE and OpenVPN tunnels at once, the tunnel limit of
// the partner platform and the certificate checks of IPsec tunnels.
#include <dirent.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiTunnelsCases {

using TestJson::compact;
using namespace NRV::Testing;

// The tunnel with the members of the object `changes` replaced.
std::string withChanges(const std::string& tunnel, const std::string& changes) {
    // Only top-level members are overwritten, so a change to routes replaces the whole array. For
    // example, greTunnel("gre1", {"ttl": 256}) is the default body with ttl 256.
    Json::Value body = parseJsonBody(tunnel);
    const Json::Value overrides = parseJsonBody(changes);
    for (const std::string& key : overrides.getMemberNames()) body[key] = overrides[key];
    return compact(body);
}

std::string greTunnel(const std::string& name, const std::string& changes = "{}") {
    // The default body has no checkPeriod, so a stored tunnel lacks it unless `changes` adds one.
    return withChanges(R"({"name": ")" + name + R"(", "enabled": true, "description": "", "remoteIp": "203.0.113.5",
               "ttl": 64, "tunnelIp": "10.9.9.1", "tunnelMask": "30", "routes": [{"ip": "10.5.0.0", "mask": 16}]})",
                       changes);
}

// Without `extra` the body lacks authMethod and the certificate fields. `extra` goes in just
// before the closing brace, so it must begin with a comma.
std::string ipsecTunnel(const std::string& name, const std::string& extra = "") {
    // `extra` adds members that the text lacks.
    return R"({"name": ")" + name + R"(", "description": "", "enabled": true, "remoteWanIp": "vpn.example.com",
               "remoteSubnets": [{"ip": "10.1.0.0", "mask": 16}], "localSubnets": [{"ip": "192.168.2.0", "mask": 24}],
               "ikelife": 3600, "perfectForwardSecrecy": true, "encryptMethod": "aes128", "remoteId": "",
               "localId": "", "retries": 3, "psk": "s3cret", "uid": false, "keylife": 28800,
               "compression": false, "type": "tunnel", "allowAllTraffic": true)" +
           extra + "}";
}

std::string psk(const std::string& name) {
    // Fills in the authentication members with pre-shared-key auth and empty certificate fields.
    return ipsecTunnel(name, R"(, "authMethod": "psk", "caCert": "", "localCert": "", "localPrivKey": "")");
}

std::string ovpnTunnel(const std::string& name) {
    return R"({"enabled": true, "name": ")" + name +
           R"(", "description": "", "type": "CLIENT", "config": "client\nremote vpn.example.com 1194\n"})";
}

// The IPsec certificate work files left in the root's /var/run.
std::vector<std::string> ipsecWorkFiles() {
    // Finds names that begin with ".api-ipsec-" in the root's /var/run. rfind(prefix, 0) == 0 is a
    // prefix test, and a missing folder gives an empty list.
    std::vector<std::string> names;
    DIR* folder = ::opendir(NRV::Paths::map("/var/run").c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder))
        if (std::string(entry->d_name).rfind(".api-ipsec-", 0) == 0) names.push_back(entry->d_name);
    ::closedir(folder);
    return names;
}

// True once the stand-in `tool` has recorded the call `line`.
bool recorded(const std::string& tool, const std::string& line) {
    // Matches `line` followed by a newline anywhere in the log. An empty `line` is therefore true
    // as soon as the tool has recorded any call at all.
    return waitFor([&] { return readBoardFile("/calls/" + tool + ".log").find(line + "\n") != std::string::npos; },
                   20000);
}

class ApiTunnels : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        // Removing the call records means a test reads only calls made after its own server
        // started.
        removeBoardPath("/calls");
        // The platform name is written before the server runs. platform() is virtual, so a
        // subclass can choose the platform.
        writeBoardFile("/etc/platform", platform() + "\n");
    }
    virtual std::string platform() const { return "GWX"; }

    // Sends each request and compares its code and error text.
    struct Step {
        const char* method;
        std::string path;
        std::string body;
        int code;
        std::string error;
    };
    // SCOPED_TRACE labels every failure with its request. An empty expected error requires the
    // envelope's error to be empty as well.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.method) + " " + step.path + " " + step.body);
            const ApiReply answer = send(step.method, step.path, step.body);
            EXPECT_EQ(step.code, answer.envelope["code"].asInt()) << answer.reply.body;
            EXPECT_EQ(step.error, answer.envelope["error"].asString()) << answer.reply.body;
        }
    }
    // Checks only the HTTP status, not the envelope's code.
    Json::Value result(const std::string& path) {
        const ApiReply answer = send("GET", path);
        EXPECT_EQ(200, answer.reply.status) << answer.reply.body;
        return answer.envelope["result"];
    }
};

TEST_F(ApiTunnels, GreTunnelsAreCheckedListedAndAppliedAtOnce) {
    // Each refused body stores nothing, so only gre1 and gre2 are stored afterwards, at indexes 0
    // and 1.
    run({
        {"POST", "greTunnels", greTunnel("gre1", R"({"ttl": 256})"), 400, "[ttl] is not in range 0 - 255"},
        {"POST", "greTunnels", greTunnel("gre1", R"({"checkPeriod": 0})"), 400, "[checkPeriod] is not in range 1-120"},
        {"POST", "greTunnels", greTunnel("gre1", R"({"checkPeriod": 121})"), 400,
         "[checkPeriod] is not in range 1-120"},
        {"POST", "greTunnels", greTunnel("my tunnel"), 400, "[name] is not a valid interface name"},
        {"POST", "greTunnels", greTunnel("gre1", R"({"routes": [{"ip": "10.5.0.0"}]})"), 400,
         "[routes][0] gre routes must contain a [ip] and [mask] properties"},
        {"POST", "greTunnels", greTunnel("gre1"), 200, ""},
        {"POST", "greTunnels", greTunnel("gre2", R"({"checkPeriod": 30})"), 200, ""},
        {"GET", "greTunnels/7", "", 404, "GRE [greTunnels/7] data not found"},
    });
    // Posting without apply=now leaves the tunnel manager unrun.
    EXPECT_EQ("", readBoardFile("/calls/tnlmngr.log")) << "applied without being asked";

    // The listing shows the default check period where none is stored.
    const Json::Value tunnels = result("greTunnels");
    ASSERT_EQ(2u, tunnels.size()) << compact(tunnels);
    // gre1 stored no checkPeriod and is listed with 10. gre2 keeps its stored 30.
    EXPECT_EQ(10u, tunnels[0]["checkPeriod"].asUInt());
    EXPECT_EQ(30u, tunnels[1]["checkPeriod"].asUInt());
    // A single-tunnel GET returns the stored form, without the listing's default.
    EXPECT_FALSE(result("greTunnels/0").isMember("checkPeriod"));
    EXPECT_EQ(R"([{"ip":"10.5.0.0","mask":16}])", compact(result("greTunnels/0/routes")));

    // Applied at once: the tunnel manager starts and the firewall rules are
    // loaded again.
    run({{"PUT", "greTunnels/0?apply=now", R"({"ttl": 32})", 200, ""}});
    EXPECT_TRUE(recorded("tnlmngr", ""));
    EXPECT_TRUE(recorded("firewall", "--init"));
    EXPECT_EQ(32u, result("greTunnels/0")["ttl"].asUInt());
}

TEST_F(ApiTunnels, OpenVpnTunnelsSignalTheTunnelManager) {
    // Each refusal stores nothing, so only vpn1 is stored before the apply step.
    run({
        {"POST", "ovpnTunnels", ovpnTunnel("road warrior"), 400, "[name] Invalid Tunnel Name."},
        {"POST", "ovpnTunnels", R"({"enabled": true, "name": "v", "description": "", "type": "client", "config": ""})",
         400, "[type] must be CUSTOM, SERVER, or CLIENT"},
        {"POST", "ovpnTunnels", ovpnTunnel("vpn1"), 200, ""},
        // The same name with a NUL, and one that would leave /var/run.
        {"POST", "ovpnTunnels", ovpnTunnel("vpn1\\u0000"), 400, "[name] Invalid Tunnel Name."},
        {"POST", "ovpnTunnels", ovpnTunnel("v\\u0000/../../etc"), 400, "[name] Invalid Tunnel Name."},
    });
    EXPECT_EQ("", readBoardFile("/calls/pkill.log"));
    run({{"POST", "ovpnTunnels?apply=now", ovpnTunnel("vpn2"), 200, ""}});
    // Posting with apply=now has pkill send HUP to nrv-tnlmngr instead of starting it again.
    EXPECT_TRUE(recorded("pkill", "nrv-tnlmngr -HUP"));
    EXPECT_EQ(2u, result("ovpnTunnels").size());
}

TEST_F(ApiTunnels, IpsecTunnelsCheckCertificatesAndListTheCheckPeriod) {
    // A certificate and its RSA key, made by openssl for this test.
    const std::string keyFile = mapIntoRoot("/tmp/test-ipsec.key");
    // openssl writes the key and certificate directly at these mapped paths inside the root, so
    // they can then be read back by their board paths.
    const std::string certFile = mapIntoRoot("/tmp/test-ipsec.crt");
    NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
    ASSERT_EQ(0, NRV::System::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                                  "/CN=gateway", "-days", "2", "-keyout", keyFile, "-out", certFile}));
    const std::string key = readBoardFile("/tmp/test-ipsec.key");
    const std::string cert = readBoardFile("/tmp/test-ipsec.crt");
    ASSERT_FALSE(key.empty());
    ASSERT_FALSE(cert.empty());
    // Builds the same IPsec body with rsasig auth. The self-signed certificate serves as its own
    // CA, as the local certificate, and with its own key.
    auto rsasig = [&](const std::string& name, const std::string& ca) {
        Json::Value body = parseJsonBody(ipsecTunnel(name));
        body["authMethod"] = "rsasig";
        body["caCert"] = ca;
        body["localCert"] = cert;
        body["localPrivKey"] = key;
        return compact(body);
    };

    const std::string overlapping =
        withChanges(psk("overlap"), R"({"remoteSubnets": [{"ip": "10.0.0.0", "mask": 8}, {"ip": "10.1.2.0", "mask": 24}]})");

    run({
        {"POST", "ipsecTunnels", rsasig("bad", "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n"),
         400, "Not valid CA certificate"},
        {"POST", "ipsecTunnels", rsasig("nocert", ""), 400, "CA Certificate must contain valid certificate in PEM format."},
        {"POST", "ipsecTunnels", overlapping, 400, "remote subnets cannot be overlapped or duplicated"},
        {"POST", "ipsecTunnels", rsasig("certified", cert), 200, ""},
        {"POST", "ipsecTunnels", psk("shared"), 200, ""},
        {"GET", "ipsecTunnels/5", "", 404, "IPSEC [ipsecTunnels/5] data not found"},
    });
    // No work file is left behind, whether the check failed or passed. front() is only evaluated
    // for the failure message, which happens only when the list is not empty.
    EXPECT_TRUE(ipsecWorkFiles().empty()) << ipsecWorkFiles().front();
    const Json::Value tunnels = result("ipsecTunnels");
    ASSERT_EQ(2u, tunnels.size()) << compact(tunnels);
    // "shared" stored no checkPeriod, and IPsec tunnels are listed with 60, unlike GRE tunnels'
    // 10.
    EXPECT_EQ(60u, tunnels[1]["checkPeriod"].asUInt());
    EXPECT_FALSE(result("ipsecTunnels/1").isMember("checkPeriod"));
    // Clients edit by reading and writing back: the stored key comes back.
    EXPECT_EQ("s3cret", tunnels[1]["psk"].asString());

    // Elsewhere than on the partner platform the tunnels are not counted.
    for (const char* name : {"t3", "t4", "t5"}) run({{"POST", "ipsecTunnels", psk(name), 200, ""}});
    run({{"POST", "greTunnels", greTunnel("gre6"), 200, ""}});
}

class ApiPartnerTunnels : public ApiTunnels {
protected:
    // Makes the server see the partner platform, where the tunnel limit applies.
    std::string platform() const override { return "TVK"; }
};

TEST_F(ApiPartnerTunnels, IpsecAndGreTunnelsTogetherNumberAtMostFive) {
    const std::string limit = "Total number of tunnels can't be more than 5";
    // t1, t2, gre1, gre2 and t3 make 5 tunnels, so t6 and gre6 are refused with 500. Deleting gre2
    // by name frees a place for gre5.
    run({
        {"POST", "ipsecTunnels", psk("t1"), 200, ""},
        {"POST", "ipsecTunnels", psk("t2"), 200, ""},
        {"POST", "greTunnels", greTunnel("gre1"), 200, ""},
        {"POST", "greTunnels", greTunnel("gre2"), 200, ""},
        {"POST", "ipsecTunnels", psk("t3"), 200, ""},
        {"POST", "ipsecTunnels", psk("t6"), 500, limit},
        {"POST", "greTunnels", greTunnel("gre6"), 500, limit},
        // Adding into a tunnel makes no new one.
        {"POST", "greTunnels/0/routes", R"({"ip": "10.6.0.0", "mask": 16})", 200, ""},
        {"DELETE", "greTunnels/gre2", "", 200, ""},
        {"POST", "greTunnels", greTunnel("gre5"), 200, ""},
    });
    // The IPsec tunnels left are t1 to t3, and the GRE tunnels are gre1 and gre5.
    EXPECT_EQ(3u, result("ipsecTunnels").size());
    EXPECT_EQ(2u, result("greTunnels").size());
}

}  // namespace ApiTunnelsCases
}  // namespace
