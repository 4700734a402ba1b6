// Remote access, static routes, LLDP and the policy through lighttpd and
// apiserver: the texts a browser meets, the host key sub-path, the session
// settings the server takes at start-up, and the policy open to everyone.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiRemoteAccessCases {

using namespace NRV::Testing;

// The guest account that prepareRoot adds; the policy test logs in with it.
const char* const VISITOR = "visitor";
const char* const VISITOR_PASSWORD = "Visit-pw1";
// The host public key that one test writes to show it is returned unchanged, newline included.
const char* const HOST_KEY = "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ host@gateway\n";

class ApiRemoteAccess : public LoggedInApi {
protected:
    // A guest account and brute-force prevention after two bad logins.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        Json::Value visitor(Json::objectValue);
        visitor["name"] = VISITOR;
        visitor["permission"] = "guest";
        // The password is stored hashed, so a login with VISITOR_PASSWORD can succeed.
        visitor["password"] = NRV::Testing::passwordHash(VISITOR_PASSWORD);
        configuration["users"].append(visitor);
        Json::Value& prevention = configuration["remoteAccess"]["bruteForcePrevention"];
        prevention["enabled"] = true;
        // With 2 allowed failures, the third login attempt is banned even when its password is
        // right.
        prevention["failAttempts"] = 2;
        prevention["lockoutSeconds"] = 300;
        // Node-RED is stored reachable on both sides so the GET can show it masked.
        configuration["remoteAccess"]["nodeRed"]["lan"] = true;
        configuration["remoteAccess"]["nodeRed"]["wan"] = true;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    }

    // One request with the envelope code and error text it must get.
    struct Step {
        std::string method;
        std::string path;
        std::string body;
        int code;
        std::string error;  // "" for success
    };
    // Steps run in order and may build on earlier ones. EXPECT lets later steps run after a
    // mismatch.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.method + " " + step.path + " " + step.body);
            const ApiReply answer = send(step.method, step.path, step.body);
            EXPECT_EQ(step.code, answer.envelope["code"].asInt()) << answer.reply.body;
            // The error is compared on every step, so a success must carry an empty error field.
            EXPECT_EQ(step.error, answer.envelope["error"].asString());
        }
    }
};

TEST_F(ApiRemoteAccess, SettingsTextsHostKeyAndNodeRedSwitches) {
    // 59 is one below the 60-second minimum and 60 is accepted. A redirect with HTTPS off is
    // refused, and so is an unknown auth mode. An unknown sub-path gets a not-found text with a
    // Firewall prefix.
    run({
        {"PUT", "remoteAccess", R"({"timeoutSeconds": 59})", 400, "[timeoutSeconds] can not be less than 60 seconds"},
        {"PUT", "remoteAccess", R"({"http": {"redirectToHttps": true}, "https": {"enabled": false}})", 400,
         "HTTPS must be enabled if HTTP is to be redirected to HTTPS"},
        {"PUT", "remoteAccess", R"({"reverseSsh": {"authMode": "TOKEN"}})", 400,
         "[authMode] must be one of PUBLIC_KEY, PRIVATE_KEY or PASSWORD"},
        {"PUT", "remoteAccess", R"({"timeoutSeconds": 60, "ssh": {"port": 2022}})", 200, ""},
        {"GET", "remoteAccess/x", "", 404, "Firewall [remoteAccess/x] data not found"},
    });
    // The accepted PUT stored both the timeout and the nested ssh port.
    const Json::Value stored = send("GET", "remoteAccess").envelope["result"];
    EXPECT_EQ(60, stored["timeoutSeconds"].asInt());
    EXPECT_EQ(2022, stored["ssh"]["port"].asInt());
    // Without the Node-RED capability the editor is shown unreachable,
    // whatever is stored.
    EXPECT_FALSE(stored["nodeRed"]["lan"].asBool());
    EXPECT_FALSE(stored["nodeRed"]["wan"].asBool());
    // The file still holds lan true; only the reply hides it.
    EXPECT_TRUE(parseJsonBody(readBoardFile("/var/config/db.json"))["remoteAccess"]["nodeRed"]["lan"].asBool());

    // Without a host key file, the sub-path answers an empty idRsa rather than an error.
    EXPECT_EQ(R"({"idRsa":""})", TestJson::compact(send("GET", "remoteAccess/reverseSsh/publicKey").envelope["result"]));
    writeBoardFile("/etc/ssh/ssh_host_rsa_key.pub", HOST_KEY);
    EXPECT_EQ(HOST_KEY, send("GET", "remoteAccess/reverseSsh/publicKey").envelope["result"]["idRsa"].asString());
}

TEST_F(ApiRemoteAccess, StoredBruteForceLimitBansTheThirdLogin) {
    // Each wrong password uses up one of the two allowed failures.
    EXPECT_TRUE(login("admin", "wrong-1").empty());
    EXPECT_TRUE(login("admin", "wrong-2").empty());
    Json::Value body(Json::objectValue);
    body["username"] = "admin";
    body["password"] = adminPassword();
    // An empty token sends the login without a session, as a browser would.
    const ApiReply banned = sendWith("", "POST", "login", TestJson::compact(body));
    EXPECT_EQ(403, banned.reply.status);
    EXPECT_EQ("user has been banned", banned.envelope["error"].asString());
}

TEST_F(ApiRemoteAccess, PolicyIsReadByAnyoneAndChangedOnlyWithPermission) {
    // The administrator sets the text first, so the later reads have something to show.
    run({{"PUT", "policy", R"({"policy": "Authorised use only."})", 200, ""}});
    // With no session at all, GET still succeeds.
    const ApiReply anonymous = sendWith("", "GET", "policy");
    EXPECT_EQ(200, anonymous.reply.status) << anonymous.reply.body;
    EXPECT_EQ("Authorised use only.", anonymous.envelope["result"]["policy"].asString());

    const std::string guest = login(VISITOR, VISITOR_PASSWORD);
    ASSERT_FALSE(guest.empty());
    EXPECT_EQ(200, sendWith(guest, "GET", "policy").reply.status);
    // The guest may read but not change, and the stored text stays as the administrator set it.
    const ApiReply refused = sendWith(guest, "PUT", "policy", R"({"policy": "Anything goes."})");
    EXPECT_EQ(403, refused.reply.status) << refused.reply.body;
    EXPECT_EQ("Authorised use only.", sendWith("", "GET", "policy").envelope["result"]["policy"].asString());
}

TEST_F(ApiRemoteAccess, RoutesLldpAndIpPipesRefuseWithTheirTexts) {
    // Both mask 0 and mask 33 get this text, so only 1-32 or a dotted mask passes.
    const std::string mask = "[mask] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)";
    // The third route has both a bad ip and mask 0 but gets the ip text, so the ip is checked
    // first. A route with an empty ip and a dotted mask is accepted. LLDP refuses 4 and 11 and
    // accepts 32768 and 2, its range ends. Both names hold a quote, but the System Name is
    // reported. The last ipPipes step combines values the earlier steps refused singly.
    run({
        {"POST", "routes", R"({"name": "r0", "ip": "10.0.0.0", "mask": 0, "gateway": "192.168.2.1"})", 400, mask},
        {"POST", "routes", R"({"name": "r33", "ip": "10.0.0.0", "mask": 33, "gateway": "192.168.2.1"})", 400, mask},
        {"POST", "routes", R"({"name": "bad", "ip": "256.1.1.1", "mask": 0, "gateway": ""})", 400,
         "[ip] is not a valid ip address"},
        {"POST", "routes", R"({"name": "host", "ip": "10.0.0.9", "mask": 32, "gateway": "192.168.2.1"})", 200, ""},
        {"POST", "routes", R"({"name": "blank", "ip": "", "mask": "255.255.0.0", "gateway": ""})", 200, ""},
        {"PUT", "lldp", R"({"txInterval": 4})", 400, "bad [txInterval] property, out of range (5-32768)."},
        {"PUT", "lldp", R"({"txHold": 11})", 400, "bad [txHold] property, out of range (2-10)."},
        {"PUT", "lldp", R"({"sysName": "a\"b", "sysDescr": "\""})", 400, "Illegal symbol \" in the System Name"},
        {"PUT", "lldp", R"({"txInterval": 32768, "txHold": 2, "enabled": true})", 200, ""},
        {"PUT", "ipPipes/SERIAL2IP", R"({"mode": "CLIENT", "ip": "no such host!", "activation": "CR"})", 400,
         "[ip] invalid IP Address or Domain name."},
        {"PUT", "ipPipes/BLUETOOTH2IP", R"({"termination": "DTR-TOGGLE"})", 400,
         "[termination] must be ALWAYS-ON, TIMEOUT, or SEQUENCE"},
        {"PUT", "ipPipes/SERIAL2IP", R"({"bufferTimeoutMs": 1001})", 400, "[bufferTimeoutMs] must be in range: 0-1000"},
        {"PUT", "ipPipes/SERIAL2IP", R"({"termination": "DTR-TOGGLE", "mode": "CLIENT", "ip": "10.0.0.5",
                                        "activation": "ON-DEMAND"})", 200, ""},
    });
    // The accepted ipPipes PUT stored the client address.
    EXPECT_EQ("10.0.0.5", send("GET", "ipPipes/SERIAL2IP/ip").envelope["result"].asString());
    const Json::Value routes = send("GET", "routes").envelope["result"];
    // Only the host and blank routes were stored, in the order they were posted.
    ASSERT_EQ(2u, routes.size());
    EXPECT_EQ("host", routes[0]["name"].asString());
    EXPECT_EQ(32768, send("GET", "lldp").envelope["result"]["txInterval"].asInt());
}

}  // namespace ApiRemoteAccessCases
}  // namespace
