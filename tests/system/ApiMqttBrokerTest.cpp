// The MQTT broker settings through lighttpd and apiserver as a logged-in
// administrator: bridge checks with their texts, a client certificate pair
// checked by `nrv-cert-rsa` on the real openssl without leaving its files
// behind, and the broker restarted when the settings are applied.
#include <dirent.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiMqttBrokerCases {

using namespace NRV::Testing;
using TestJson::compact;

// The limit handed to waitFor for the broker restart.
const int WAIT_MS = 20000;
// Set as the bridge password. The test later requires that it never appears in the server's
// output.
const char* const PASSWORD = "Br1dge-secret";

class ApiMqttBroker : public LoggedInApi {
protected:
    // The base preparation runs first, and nothing more is done if it failed fatally. Removing
    // both logs makes recordedCalls start empty in each test.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        removeBoardPath("/calls/nrv-cert-rsa.log");
        removeBoardPath("/calls/mosquitto.log");
    }

    // An enabled bridge that passes, with `changes` merged in.
    static Json::Value bridge(const char* changes) {
        // The base settings pass every bridge check. Each case changes only what it tests.
        Json::Value result = parseJsonBody(R"({"enabled": true, "serverAddress": "broker.example.com",
            "serverPort": 8883, "secondaryAddress": "", "secondaryPort": 8883, "clientId": "gw-1",
            "tlsEnabled": true, "verifyHostname": true, "authMethod": "noAuth", "cleanSession": true,
            "notifications": false, "tryPrivate": true, "protocolVersion": "mqttv311", "tlsVersion": "tlsv1.2",
            "topics": [{"pattern": "lora/#", "localPrefix": "", "remotePrefix": "", "direction": "out",
                        "qosLevel": 1}]})");
        const Json::Value extra = parseJsonBody(changes);
        // Merged one level deep: a key in changes replaces the whole value, so a topics entry
        // replaces the full list.
        for (const std::string& key : extra.getMemberNames()) result[key] = extra[key];
        return result;
    }

    // Wraps the settings under "bridge". query is appended to the path as it stands, for example
    // "?apply=now".
    Json::Value put(const Json::Value& bridgeSettings, const std::string& query = "") {
        Json::Value body(Json::objectValue);
        body["bridge"] = bridgeSettings;
        return send("PUT", "mqttBroker" + query, compact(body)).envelope;
    }

    // A fresh self-signed RSA certificate and its key, as PEM texts.
    static void makePair(const std::string& name, std::string& certificate, std::string& key) {
        // The pair is made under the test root with openssl: a 2048-bit RSA key left without a
        // pass phrase (-nodes) and a self-signed certificate.
        const std::string folder = mapIntoRoot("/tmp/pairs");
        const std::string cert = folder + "/" + name + ".crt";
        const std::string keyFile = folder + "/" + name + ".key";
        // An ASSERT here only returns from this helper, so the caller checks HasFatalFailure
        // before going on.
        ASSERT_EQ(0, NRV::System::runShell("mkdir -p " + NRV::System::shellQuote(folder) +
                                           " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=gw" +
                                           " -keyout " + NRV::System::shellQuote(keyFile) + " -out " +
                                           NRV::System::shellQuote(cert) + " >/dev/null 2>&1"));
        ASSERT_TRUE(NRV::System::readFile(cert, certificate));
        ASSERT_TRUE(NRV::System::readFile(keyFile, key));
    }

    static bool bridgeFilesLeft() {
        // True when any entry in the root's /var/run starts with ".api-mqtt-bridge". A missing
        // folder counts as no file left.
        DIR* folder = ::opendir(mapIntoRoot("/var/run").c_str());
        if (folder == nullptr) return false;
        bool found = false;
        while (const dirent* entry = ::readdir(folder)) {
            // rfind from position 0 returning 0 is a prefix test.
            if (std::string(entry->d_name).rfind(".api-mqtt-bridge", 0) == 0) found = true;
        }
        ::closedir(folder);
        return found;
    }
};

// psk with a "0x" prefix, an empty pattern with a local prefix, QoS 3 and a username with a space
// are refused with their texts. psk auth with an empty key is accepted.
TEST_F(ApiMqttBroker, BridgeChecksAndApply) {
    const struct {
        const char* changes;
        int code;
        const char* error;
    } cases[] = {
        {R"({"authMethod": "psk", "identity": "gw", "psk": "0x0a1b"})", 400,
         "[psk] This field can be in hexadecimal format with no \"0x\""},
        {R"({"topics": [{"pattern": "", "localPrefix": "a/", "remotePrefix": "", "direction": "both",
                         "qosLevel": 0}]})", 400, "Invalid bridge remapping"},
        {R"({"topics": [{"pattern": "a", "localPrefix": "", "remotePrefix": "", "direction": "in",
                         "qosLevel": 3}]})", 400, "[qosLevel] QoS level is not valid"},
        {R"({"authMethod": "userPass", "username": "a b"})", 400,
         "[username] The field cannot contain Space character"},
        {R"({"authMethod": "psk", "identity": "gw", "psk": ""})", 200, ""},
    };
    for (const auto& c : cases) {
        const Json::Value answer = put(bridge(c.changes));
        EXPECT_EQ(c.code, answer["code"].asInt()) << c.changes;
        if (c.code != 200) {
            EXPECT_EQ(c.error, answer["error"].asString()) << c.changes;
        }
    }
    EXPECT_EQ("psk", send("GET", "mqttBroker/bridge/authMethod").envelope["result"].asString());
    // None of these saves asked for apply, so the broker was never called.
    EXPECT_EQ("", recordedCalls("mosquitto"));

    // With apply=now the save must lead to exactly one restart call, which may come after the
    // answer, hence the wait.
    ASSERT_EQ(200, put(bridge(R"({"clientId": "gw-2"})"), "?apply=now")["code"].asInt());
    EXPECT_TRUE(waitFor([] { return recordedCalls("mosquitto") == "restart\n"; }, WAIT_MS))
        << recordedCalls("mosquitto");
}

TEST_F(ApiMqttBroker, ClientCertificatePairIsCheckedAndLeavesNoFile) {
    std::string certificate, key, otherCertificate, otherKey;
    makePair("one", certificate, key);
    makePair("two", otherCertificate, otherKey);
    // Stops here if making either pair failed.
    if (HasFatalFailure()) return;

    Json::Value settings = bridge(R"({"authMethod": "userCert"})");
    settings["password"] = PASSWORD;
    settings["certificate"] = certificate;
    // The key of the second pair with the certificate of the first fails only the match check.
    settings["privateKey"] = otherKey;
    const Json::Value mismatch = put(settings);
    EXPECT_EQ(400, mismatch["code"].asInt());
    EXPECT_EQ("Private key does not match the Local RSA certificate", mismatch["error"].asString());
    // Even a refused check leaves no bridge file behind.
    EXPECT_FALSE(bridgeFilesLeft());

    settings["privateKey"] = "not a key";
    EXPECT_EQ("Not valid Local RSA private key", put(settings)["error"].asString());
    // With both texts bad, the certificate message is the one returned.
    settings["certificate"] = "not a certificate";
    EXPECT_EQ("Not valid Local RSA certificate", put(settings)["error"].asString());

    settings["certificate"] = certificate;
    settings["privateKey"] = key;
    EXPECT_EQ(200, put(settings)["code"].asInt());
    EXPECT_FALSE(bridgeFilesLeft());
    // The key is in the clear: its pass phrase is one empty argument.
    const std::string args = readBoardFile("/calls/nrv-cert-rsa.args");
    // The arguments of the last run begin with the lines "4" and check-match-certkey.
    EXPECT_EQ(0u, args.find("4\ncheck-match-certkey\n")) << args;
    // find("\n\n") + 1 equals size - 1 only when the pair of newlines ends the file, so the last
    // argument is empty.
    EXPECT_EQ(args.size() - 1, args.find("\n\n") + 1) << args;
    // 3 failing runs stop at their step; the passing one runs all three.
    const std::string calls = recordedCalls("nrv-cert-rsa");
    // The mismatch run makes three calls, the bad key two, the bad certificate one, and the
    // passing run three. So the certificate is checked first, then the key, then the match.
    EXPECT_EQ(3 + 2 + 1 + 3, std::count(calls.begin(), calls.end(), '\n')) << calls;
    EXPECT_EQ(std::string::npos, rig.apiserver()->output().find(PASSWORD));
    // Neither the password nor any PEM private key text may appear in the server's output.
    EXPECT_EQ(std::string::npos, rig.apiserver()->output().find("PRIVATE KEY"));
}

}  // namespace ApiMqttBrokerCases
}  // namespace
