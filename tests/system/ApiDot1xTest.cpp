// 802.1X on an interface through the web server as a logged-in
// administrator: an EAP-TLS entry whose certificate and key openssl made
// passes the certificate tool's stand-in (on the real openssl); a pass
// phrase full of shell characters reaches the tool as one argument and
// runs nothing; no work file is left; PPP entries may not use 802.1X.
#include <dirent.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"

namespace {
namespace ApiDot1xCases {

using namespace NRV::Testing;

const char* const IPV6 = R"({"enabled": false, "mode": "AUTO", "ip": [], "fixedIp": [], "linkLocalIp": [],
    "gateway": "", "dns1": "", "dns2": "", "prefixDelegationEnabled": false, "delegatedPrefixLength": 64})";
const char* const IPV4 = R"({"mode": "DHCP", "ip": "", "mask": "", "gateway": "", "dns1": "", "dns2": "",
    "wanMasquerade": true})";
const char* const DOT1X = R"({"enabled": false, "authType": "", "status": "unauthorized", "params": {
    "identity": "", "password": "", "anonymousIdentity": "", "caCertificate": "", "clientCertificate": "",
    "privateKey": "", "privateKeyPassword": "", "domainMatch": "", "subjectMatch": "", "innerAuthType": "",
    "peapVersion": -1}})";

// Builds a WAN entry with 802.1X disabled and every parameter empty; callers change the fields
// they test.
Json::Value entry(const std::string& name, const std::string& kind) {
    Json::Value value(Json::objectValue);
    value["name"] = name;
    value["type"] = "WAN";
    value["nitype"] = kind;
    value["available"] = false;
    value["bridge"] = "--";
    value["ipv4"] = parseJsonBody(IPV4);
    value["ipv6"] = parseJsonBody(IPV6);
    value["dot1x"] = parseJsonBody(DOT1X);
    return value;
}

// Lists the files in the mapped /var/run whose names begin with ".api-dot1x-" (11 characters). The
// list is empty when the folder can't be opened.
std::vector<std::string> workFilesLeft() {
    std::vector<std::string> names;
    DIR* folder = ::opendir(NRV::Paths::map("/var/run").c_str());
    if (folder == nullptr) return names;
    while (const dirent* each = ::readdir(folder)) {
        if (std::string(each->d_name).compare(0, 11, ".api-dot1x-") == 0) names.push_back(each->d_name);
    }
    ::closedir(folder);
    return names;
}

class ApiDot1x : public LoggedInApi {
protected:
    // Leaves exactly two interfaces, eth0 at index 0 and ppp0 at index 1 in PPP mode, with no DHCP
    // servers. It also clears /calls so the certificate tool's args and log come from this test
    // only.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        Json::Value ni(Json::objectValue);
        ni["__v"] = 3;
        ni["nis"].append(entry("eth0", "ETHER"));
        ni["nis"].append(entry("ppp0", "PPP"));
        ni["nis"][1]["ipv4"]["mode"] = "PPP";
        configuration["ni"] = ni;
        configuration["dhcp"]["dhcps"] = Json::Value(Json::arrayValue);
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        removeBoardPath("/calls");

        // A self-signed certificate (its own CA) and its key sealed by the
        // awkward pass phrase.
        const std::string folder = NRV::Paths::map("/tmp/dot1x");
        // The pass phrase reaches openssl through the NRV_PASS environment variable and -passout
        // env:, so the key is sealed with it without it being parsed again as command text.
        const std::string q = NRV::System::shellQuote(folder);
        ASSERT_EQ(0, NRV::System::runShell("mkdir -p " + q + " && cd " + q +
                                           " && NRV_PASS=" + NRV::System::shellQuote(passPhrase) +
                                           " openssl req -x509 -newkey rsa:2048 -keyout key.pem -out cert.pem"
                                           " -days 30 -subj /CN=gateway -passout env:NRV_PASS 2>/dev/null"));
        certificate = readBoardFile("/tmp/dot1x/cert.pem");
        key = readBoardFile("/tmp/dot1x/key.pem");
    }

    // The position of the entry `name` in the stored list.
    std::string positionOf(const std::string& name) {
        // The ifconfig-all call is set to exit 1 for this one listing, and its exit file is
        // removed afterwards so that later requests get the default.
        writeBoardFile("/calls/ifconfig-all.exit", "1");
        const Json::Value nis = send("GET", "ni/nis").envelope["result"];
        removeBoardPath("/calls/ifconfig-all.exit");
        for (Json::ArrayIndex i = 0; i < nis.size(); ++i) {
            if (nis[i]["name"].asString() == name) return std::to_string(i);
        }
        // A missing entry is recorded as a failure, and "0" keeps the caller's path well-formed.
        ADD_FAILURE() << "no entry " << name;
        return "0";
    }

    // The certificate is self-signed, so it serves both as the CA and as the client certificate.
    Json::Value tlsEntry() {
        Json::Value value = entry("eth0", "ETHER");
        value["dot1x"]["enabled"] = true;
        value["dot1x"]["authType"] = "EAP-TLS";
        Json::Value& params = value["dot1x"]["params"];
        params["identity"] = "gateway";
        params["caCertificate"] = certificate;
        params["clientCertificate"] = certificate;
        params["privateKey"] = key;
        params["privateKeyPassword"] = passPhrase;
        return value;
    }

    // The pass phrase holds a double quote, $(...), backticks, a single quote and a semicolon. If
    // a shell ever expanded it, /tmp/dot1x-ran or /tmp/dot1x-ran2 would appear.
    const std::string passPhrase = "p\"w $(touch /tmp/dot1x-ran) `touch /tmp/dot1x-ran2` ';x";
    std::string certificate;
    std::string key;
};

TEST_F(ApiDot1x, EapTlsPassesWithTheKeyOfItsCertificateAndThePassPhraseAsOneArgument) {
    const std::string eth0 = "ni/nis/" + positionOf("eth0");
    const ApiReply answer = send("PUT", eth0, tlsEntry().toStyledString());
    ASSERT_EQ(200, answer.envelope["code"].asInt()) << answer.reply.body;
    // The last check: the key against the certificate, four arguments, the
    // pass phrase exactly as sent.
    const std::string arguments = readBoardFile("/calls/nrv-cert-rsa.args");
    // rfind with position 0 checks that the args record starts with the argument count 4, followed
    // by the subcommand, one per line.
    EXPECT_EQ(0u, arguments.rfind("4\ncheck-match-certkey\n", 0)) << arguments;
    // Finding the pass phrase between newlines shows it arrived as one whole argument.
    EXPECT_NE(std::string::npos, arguments.find("\n" + passPhrase + "\n")) << arguments;
    EXPECT_FALSE(NRV::System::fileExists("/tmp/dot1x-ran"));
    EXPECT_FALSE(NRV::System::fileExists("/tmp/dot1x-ran2"));
    EXPECT_TRUE(workFilesLeft().empty());

    // A wrong pass phrase fails the key check with 400, and no work file is left on this path
    // either.
    Json::Value wrong = tlsEntry();
    wrong["dot1x"]["params"]["privateKeyPassword"] = "wrong";
    const Json::Value refused = send("PUT", eth0, wrong.toStyledString()).envelope;
    EXPECT_EQ(400, refused["code"].asInt());
    EXPECT_EQ("[dot1x] invalid private key", refused["error"].asString());
    EXPECT_TRUE(workFilesLeft().empty());
}

// A PPP entry asking for EAP-PWD is refused before any certificate tool runs, which is why the
// tool's log stays empty.
TEST_F(ApiDot1x, OnlyEthernetInterfacesMayUseIt) {
    Json::Value ppp = entry("ppp0", "PPP");
    ppp["ipv4"]["mode"] = "PPP";
    ppp["dot1x"]["enabled"] = true;
    ppp["dot1x"]["authType"] = "EAP-PWD";
    ppp["dot1x"]["params"]["identity"] = "gateway";
    ppp["dot1x"]["params"]["password"] = "secret";
    const Json::Value refused = send("PUT", "ni/nis/" + positionOf("ppp0"), ppp.toStyledString()).envelope;
    EXPECT_EQ(400, refused["code"].asInt());
    EXPECT_EQ("[dot1x] 802.1X is allowed only for ethernet interfaces", refused["error"].asString());
    EXPECT_EQ("", readBoardFile("/calls/nrv-cert-rsa.log"));
}

}  // namespace ApiDot1xCases
}  // namespace
