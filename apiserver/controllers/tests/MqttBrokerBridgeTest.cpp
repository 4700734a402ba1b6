// The MQTT bridge checks: the table of bridge and topic refusals with their
// texts, and the client certificate pair handed to `nrv-cert-rsa` on
// temporary files that never outlive the check.
#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/apps/MqttBroker.h"

using NRV::GWX::MqttBroker;
using NRV::Testing::parseJson;

namespace {

// A complete enabled bridge that passes; cases change one member.
Json::Value validBridge() {
    // An enabled TLS bridge using "noAuth" with exactly one outbound topic. Every member the
    // checks read is present, so a case can break exactly one of them.
    return parseJson(R"({"enabled": true, "serverAddress": "broker.example.com", "serverPort": 8883,
        "secondaryAddress": "", "secondaryPort": 8883, "clientId": "gw-1", "tlsEnabled": true,
        "verifyHostname": true, "authMethod": "noAuth", "cleanSession": true, "notifications": false,
        "tryPrivate": true, "protocolVersion": "mqttv311", "tlsVersion": "tlsv1.2", "username": "", "password": "",
        "identity": "", "psk": "", "certificate": "", "privateKey": "",
        "topics": [{"pattern": "lora/#", "localPrefix": "", "remotePrefix": "", "direction": "out", "qosLevel": 1}]})");
}

// "" when the settings pass, else the refusal text.
std::string refusalOf(const Json::Value& bridge) {
    // MqttBroker expects the whole settings object, so the bridge goes under "bridge". Leaving
    // that key out gives its own refusal, which is tested further down.
    Json::Value settings(Json::objectValue);
    settings["bridge"] = bridge;
    MqttBroker broker(settings);
    // An empty string stands for "valid", which is how the table writes its passing rows.
    if (broker.isValid()) return "";
    // Every refusal is also expected to carry code 400. A mismatch is reported against the case
    // that called this, not counted as a separate failure.
    EXPECT_EQ(400, broker.getErrorCode());
    return broker.getError();
}

// Merges top-level members over a valid bridge. A JSON null is stored as a null member rather than
// removed, so {"topics": null} leaves a null "topics" that gets refused.
Json::Value with(const char* changes) {
    Json::Value bridge = validBridge();
    for (const std::string& key : parseJson(changes).getMemberNames()) bridge[key] = parseJson(changes)[key];
    return bridge;
}

// Replaces only the first topic, and with any JSON at all. For example, withTopic("7") puts a
// number where an object is expected.
Json::Value withTopic(const char* topic) {
    Json::Value bridge = validBridge();
    bridge["topics"][0] = parseJson(topic);
    return bridge;
}

// Rows cover the switch, the addresses and ports, the versions, each auth method and each topic
// member. They show that a disabled bridge needs no other member, and that "deviceCert" and an
// unknown method skip the credential checks.
TEST(MqttBridge, RefusalsNameTheirMember) {
    const struct {
        const char* label;
        Json::Value bridge;
        const char* refusal;  // a prefix when it ends in "]"
    } cases[] = {
        {"complete bridge", validBridge(), ""},
        {"disabled bridge needs nothing else", parseJson(R"({"enabled": false})"), ""},
        {"no switch", parseJson("{}"), "[enabled]"},
        {"server port out of range", with(R"({"serverPort": 70000})"), "[serverPort]"},
        {"secondary port checked without an address", with(R"({"secondaryPort": "x"})"), "[secondaryPort]"},
        {"secondary address", with(R"({"secondaryAddress": "not an address"})"), "[secondaryAddress]"},
        {"empty client id", with(R"({"clientId": ""})"), "[clientId] This field cannot be empty"},
        {"protocol version", with(R"({"protocolVersion": "mqttv5"})"), "[protocolVersion] must be mqttv31, mqttv311"},
        {"TLS version", with(R"({"tlsVersion": "tlsv1.0"})"), "[tlsVersion] must be tlsv1.3, tlsv1.2, tlsv1.1"},
        {"user name empty", with(R"({"authMethod": "userPass"})"), "[username] This field cannot be empty"},
        {"user name with a space", with(R"({"authMethod": "userPass", "username": "a b", "password": "p"})"),
         "[username] The field cannot contain Space character"},
        {"user and password", with(R"({"authMethod": "userPass", "username": "ab", "password": "p w"})"), ""},
        {"empty psk", with(R"({"authMethod": "psk", "identity": "gw"})"), ""},
        {"hexadecimal psk", with(R"({"authMethod": "psk", "identity": "gw", "psk": "00aaFF19"})"), ""},
        {"psk written with 0x", with(R"({"authMethod": "psk", "psk": "0x00aa"})"),
         "[psk] This field can be in hexadecimal format with no \"0x\""},
        {"device certificate skips credentials", with(R"({"authMethod": "deviceCert", "username": 5})"), ""},
        {"unknown method passes", with(R"({"authMethod": "kerberos"})"), ""},
        {"certificate missing", with(R"({"authMethod": "userCert"})"),
         "Local RSA Certificate must contain valid certificate in PEM format."},
        {"key missing", with(R"({"authMethod": "userCert", "certificate": "PEM"})"),
         "Local RSA Private Key must contain valid private key in PEM format."},
        {"certificate too long", with((R"({"authMethod": "userCert", "certificate": ")" + std::string(3001, 'c') +
                                       R"("})").c_str()),
         "[certificate]"},
        {"topics required", with(R"({"authMethod": "deviceCert", "topics": null})"), "[topics]"},
        {"no topic", with(R"({"topics": []})"), "[topics] Missing bridge topic info"},
        {"prefix remapping", withTopic(R"({"pattern": "", "localPrefix": "a/", "remotePrefix": "b/",
                                           "direction": "both", "qosLevel": 0})"), ""},
        {"half a remapping", withTopic(R"({"pattern": "", "localPrefix": "a/", "remotePrefix": "",
                                           "direction": "both", "qosLevel": 0})"), "Invalid bridge remapping"},
        {"pattern with a space", withTopic(R"({"pattern": "a b", "localPrefix": "", "remotePrefix": "",
                                               "direction": "in", "qosLevel": 0})"), "[pattern] Invalid pattern."},
        {"local prefix with a space", withTopic(R"({"pattern": "a", "localPrefix": "x y", "remotePrefix": "",
                                                    "direction": "in", "qosLevel": 0})"),
         "[localPrefix] Invalid local prefix."},
        {"remote prefix with a space", withTopic(R"({"pattern": "a", "localPrefix": "", "remotePrefix": "x y",
                                                     "direction": "in", "qosLevel": 0})"),
         "[remotePrefix] Invalid remote prefix."},
        {"direction in capitals", withTopic(R"({"pattern": "a", "localPrefix": "", "remotePrefix": "",
                                                "direction": "IN", "qosLevel": 0})"), "[direction] must be in, out, both"},
        {"QoS 3", withTopic(R"({"pattern": "a", "localPrefix": "", "remotePrefix": "", "direction": "in",
                                "qosLevel": 3})"), "[qosLevel] QoS level is not valid"},
        {"negative QoS", withTopic(R"({"pattern": "a", "localPrefix": "", "remotePrefix": "", "direction": "in",
                                       "qosLevel": -1})"), "[qosLevel]"},
    };
    // Prefix rows ending in "]" pin only the member name, because the rest of the text varies or
    // is not fixed here. Every other expected text must match in full.
    for (const auto& c : cases) {
        const std::string refusal = refusalOf(c.bridge);
        const std::string expected = c.refusal;
        if (!expected.empty() && expected.back() == ']') {
            // Position 0 means the refusal starts with the expected name. Any other position,
            // including npos, fails.
            EXPECT_EQ(0u, refusal.find(expected)) << c.label << ": " << refusal;
        } else {
            EXPECT_EQ(expected, refusal) << c.label;
        }
    }

    // The whole settings object needs its "bridge".
    MqttBroker noBridge(parseJson(R"({"port": 1883})"));
    EXPECT_FALSE(noBridge.isValid());
    EXPECT_EQ(0u, noBridge.getError().find("[bridge]")) << noBridge.getError();
    // A topic entry that is a bare number has to be refused. Only the presence of some text is
    // checked, not the wording.
    EXPECT_NE("", refusalOf(withTopic("7")));
}

// The bridge's temporary files in the root's /var/run.
std::vector<std::string> bridgeFiles() {
    std::vector<std::string> names;
    DIR* folder = ::opendir(NRV::Testing::mapIntoRoot("/var/run").c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind(".api-mqtt-bridge", 0) == 0) names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

TEST(MqttBridge, CertificatePairIsCheckedStepByStepOnTemporaryFiles) {
    // The folder is created first so the bridge has somewhere to write its certificate and key
    // files.
    NRV::Paths::makeDirectories(NRV::Testing::mapIntoRoot("/var/run"));
    const Json::Value bridge =
        with(R"({"authMethod": "userCert", "certificate": "CERT", "privateKey": "KEY", "password": "secret"})");
    const struct {
        int exitCode;
        const char* refusal;
    } cases[] = {
        {0, ""},
        {1, "Not valid Local RSA certificate"},
    };
    for (const auto& c : cases) {
        // The call log is cleared and the tool reinstalled with this row's exit code, so each row
        // sees only its own calls.
        NRV::Testing::removeBoardPath("/calls/nrv-cert-rsa.log");
        NRV::Testing::installRecordingTool("/usr/bin/nrv-cert-rsa", "", c.exitCode);
        EXPECT_EQ(c.refusal, refusalOf(bridge));
        // No temporary file may remain after a pass or a refusal. The streamed front() is
        // evaluated only when the expectation fails, and then the list is not empty.
        EXPECT_TRUE(bridgeFiles().empty()) << bridgeFiles().front();
    }

    // All three checks ran on the passing pair, the key with an empty pass
    // phrase; the files were private to the check.
    NRV::Testing::installRecordingTool("/usr/bin/nrv-cert-rsa", "", 0);
    // The log is cleared again after reinstalling a passing tool, so the checks below read exactly
    // one validation's calls.
    NRV::Testing::removeBoardPath("/calls/nrv-cert-rsa.log");
    EXPECT_EQ("", refusalOf(bridge));
    const std::string calls = NRV::Testing::recordedCalls("nrv-cert-rsa");
    const std::string runFolder = NRV::Testing::mapIntoRoot("/var/run");
    const std::string cert = runFolder + "/.api-mqtt-bridge-cert.";
    const std::string key = runFolder + "/.api-mqtt-bridge-key.";
    // The log holds one call per line. first and second are the ends of lines one and two, and the
    // later finds start from those positions.
    const std::size_t first = calls.find('\n');
    const std::size_t second = calls.find('\n', first + 1);
    // Without two line breaks, the position checks below would compare against npos + 1.
    ASSERT_NE(std::string::npos, second) << calls;
    // Line one checks the certificate file. The expected path ends at the dot, so whatever suffix
    // makes the name unique is allowed.
    EXPECT_EQ(0u, calls.find("check-cert " + cert)) << calls;
    // Line two starts right after the first break and checks the key file. Line three, below,
    // checks that the certificate and key match.
    EXPECT_EQ(first + 1, calls.find("check-privkey " + key, first)) << calls;
    EXPECT_EQ(second + 1, calls.find("check-match-certkey " + cert, second)) << calls;
    // The password given in the settings must never appear in any recorded command line.
    EXPECT_EQ(std::string::npos, calls.find("secret"));
}

}  // namespace
