// The checks of one IPsec tunnel: types, subnet lists and their overlap,
// identities, and the certificate checks with their work files.
#include "controllers/network/IpsecTunnel.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"

using NRV::GWX::IpsecTunnel;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// Authenticates by pre-shared key, so the empty certificate members are not looked at. Each side
// has one subnet.
const char* const VALID_TUNNEL = R"({
    "name": "office", "description": "", "enabled": true, "remoteWanIp": "vpn.example.com",
    "remoteSubnets": [{"ip": "10.1.0.0", "mask": 16}], "localSubnets": [{"ip": "192.168.2.0", "mask": 24}],
    "ikelife": 3600, "perfectForwardSecrecy": true, "encryptMethod": "aes128", "remoteId": "", "localId": "",
    "retries": 3, "authMethod": "psk", "psk": "s3cret", "caCert": "", "localCert": "", "localPrivKey": "",
    "uid": false, "keylife": 28800, "compression": false, "type": "tunnel", "allowAllTraffic": true})";

// The valid tunnel with the members of `changes` replaced (null removes one).
Json::Value tunnelWith(const std::string& changes) {
    Json::Value tunnel = parseJson(VALID_TUNNEL);
    const Json::Value overrides = parseJson(changes);
    for (const std::string& key : overrides.getMemberNames()) {
        if (overrides[key].isNull()) tunnel.removeMember(key);
        else tunnel[key] = overrides[key];
    }
    return tunnel;
}

// The error text of validating the tunnel ("" when valid).
std::string errorOf(const Json::Value& tunnel) {
    IpsecTunnel model(tunnel);
    if (model.isValid()) return "";
    // Checked inside the helper, so every refused case also asserts the 400 code.
    EXPECT_EQ(400, model.getErrorCode());
    return model.getError();
}

// Files written for the certificate tool. None may remain after any validation, whether it passed
// or failed.
const char* const WORK_FILES[] = {"/var/run/.api-ipsec-ca", "/var/run/.api-ipsec-cert", "/var/run/.api-ipsec-key"};

void expectNoWorkFiles() {
    // lstat, so a link left at one of the paths also counts as a file that was left.
    struct stat info {};
    for (const char* path : WORK_FILES)
        EXPECT_NE(0, ::lstat(NRV::Testing::mapIntoRoot(path).c_str(), &info)) << path << " was left";
}

TEST(IpsecTunnelValidation, AcceptsAndRefusesWithTheFieldTexts) {
    // Note the two spaces before "Expecting". The list name and index are put in front of the
    // subnet's own text.
    const std::string mask33 = "[localSubnets][0] [33] is not a valid mask.  Expecting 1-32";
    const std::string overlap = "remote subnets cannot be overlapped or duplicated";
    const std::string method =
        "[encryptMethod] must be one of the following: 3des, aes128, aes192, aes256, or an empty string";
    const struct {
        const char* changes;
        std::string error;
    } cases[] = {
        {"{}", ""},
        // Subnet lists: empty only while disabled, remote side first.
        {R"({"enabled": false, "remoteSubnets": [], "localSubnets": []})", ""},
        {R"({"remoteSubnets": [], "localSubnets": []})", "array of remote subnets cannot be empty"},
        {R"({"localSubnets": []})", "array of local subnets cannot be empty"},
        {R"({"remoteSubnets": {"ip": "10.0.0.0", "mask": 8}})", "[remoteSubnets] must be an array"},
        // Overlaps of remote subnets; local ones may overlap.
        {R"({"remoteSubnets": [{"ip": "10.0.0.0", "mask": 8}, {"ip": "10.1.2.0", "mask": 24}]})", overlap},
        {R"({"remoteSubnets": [{"ip": "192.168.1.0", "mask": 24}, {"ip": "192.168.1.0", "mask": 24}]})", overlap},
        {R"({"remoteSubnets": [{"ip": "192.168.1.0", "mask": 24}, {"ip": "192.168.2.0", "mask": 24}]})", ""},
        {R"({"localSubnets": [{"ip": "192.168.1.0", "mask": 24}, {"ip": "192.168.1.0", "mask": 24}]})", ""},
        // One subnet: the complaint follows its list and position.
        {R"({"localSubnets": [{"ip": "192.168.1.0", "mask": 33}]})", mask33},
        {R"({"localSubnets": [{"ip": "192.168.1.0", "mask": 0}]})",
         "[localSubnets][0] [0] is not a valid mask.  Expecting 1-32"},
        {R"({"remoteSubnets": [{"ip": "10.0.0.0", "mask": 8}, {"ip": "11.0.0.0", "mask": "24"}]})",
         "[remoteSubnets][1] ip mask should be numeric value.  Expecting 1-32[mask] must be an unsigned integer"},
        {R"({"remoteSubnets": ["10.0.0.0/8"]})", "[remoteSubnets][0] - is not object."},
        {R"({"remoteSubnets": [{"ip": "10.0.0.300", "mask": 8}]})", "[remoteSubnets][0] [ip] is not a valid ip address"},
        {R"({"remoteSubnets": [{"ip": "", "mask": 8}]})", "[remoteSubnets][0] [ip] is not a valid ip address"},
        // Encryption: exact words, the empty text allowed.
        {R"({"encryptMethod": ""})", ""},
        {R"({"encryptMethod": "aes"})", ""},
        {R"({"encryptMethod": "AES128"})", method},
        // Names and identities.
        {R"({"name": "sixteen-letters!"})", "[name] can be a maximum of 15 characters"},
        {R"({"remoteId": "gw : 1"})", "[remoteId] invalid Remote ID."},
        {R"({"remoteId": "gw:1"})", ""},
        {R"({"localId": "say \"hi\""})", "[localId] invalid Local ID."},
        {R"({"remoteWanIp": "not a host"})", "[remoteWanIp] is not a valid ip address or domain name"},
        // Types, in the order of the checks.
        {R"({"ikelife": -1})", "[ikelife] must be an unsigned integer"},
        {R"({"retries": null})", "[retries] property is not set"},
        {R"({"uid": "no"})", "[uid] must be a boolean"},
        {R"({"allowAllTraffic": null})", "[allowAllTraffic] property is not set"},
        // Later keys only when present.
        {R"({"phase1": "aes128-sha1", "natTraversal": true, "checkPeriod": 30})", ""},
        {R"({"checkPeriod": "30"})", "[checkPeriod] must be an unsigned integer"},
        {R"({"aggressiveMode": 1})", "[aggressiveMode] must be a boolean"},
        // Certificates are looked at under "rsasig" only, empty ones refused
        // before any file is written.
        {R"({"authMethod": "xauthpsk", "caCert": ""})", ""},
        {R"({"authMethod": "rsasig"})", "CA Certificate must contain valid certificate in PEM format."},
        {R"({"authMethod": "rsasig", "caCert": "C"})",
         "Local RSA Certificate must contain valid certificate in PEM format."},
        {R"({"authMethod": "rsasig", "caCert": "C", "localCert": "L"})",
         "Local RSA Private Key must contain valid private key in PEM format."},
        {R"({"caCert": 5})", "[caCert] must be a string"},
    };
    // Clears the tool's call log. None of these cases may run the certificate tool, not even the
    // "rsasig" ones refused for empty certificates.
    NRV::Testing::removeBoardPath("/calls/nrv-cert-rsa.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes);
        // The cases run in turn against the same log. A later case must not undo an earlier one's
        // effect on the tool calls checked below.
        EXPECT_EQ(c.error, errorOf(tunnelWith(c.changes)));
    }
    // An empty log shows the tool never ran for any case.
    EXPECT_EQ("", NRV::Testing::readBoardFile("/calls/nrv-cert-rsa.log")) << "no certificate was to be checked";
    expectNoWorkFiles();
}

TEST(IpsecTunnelValidation, ModelIsReusedWithoutOldComplaints) {
    IpsecTunnel model(tunnelWith(R"({"encryptMethod": "des"})"));
    EXPECT_FALSE(model.isValid());
    // Assigning new settings to the model also clears the earlier "des" refusal, so the error text
    // is empty again.
    model = tunnelWith("{}");
    EXPECT_TRUE(model.isValid()) << model.getError();
    EXPECT_EQ("", model.getError());
}

TEST(IpsecTunnelSubnets, OverlapUsesTheShorterPrefix) {
    const struct {
        const char* subnets;
        bool overlapping;
    } cases[] = {
        {R"([])", false},
        {R"([{"ip": "10.0.0.0", "mask": 8}])", false},
        {R"([{"ip": "10.0.0.0", "mask": 8}, {"ip": "10.1.2.0", "mask": 24}])", true},
        {R"([{"ip": "10.1.2.0", "mask": 24}, {"ip": "10.0.0.0", "mask": 8}])", true},
        {R"([{"ip": "10.1.2.0", "mask": 24}, {"ip": "10.1.3.0", "mask": 24}])", false},
        {R"([{"ip": "10.1.2.0", "mask": 23}, {"ip": "10.1.3.0", "mask": 24}])", true},
        {R"([{"ip": "192.168.1.0", "mask": "24"}, {"ip": "192.168.1.128", "mask": 25}])", true},
        {R"([{"ip": "1.0.0.0", "mask": 8}, {"ip": "2.0.0.0", "mask": 8}, {"ip": "1.2.3.4", "mask": 32}])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subnets);
        EXPECT_EQ(c.overlapping, IpsecTunnel::hasOverlappingSubnets(parseJson(c.subnets)));
    }
    EXPECT_EQ(0x0A010203u, IpsecTunnel::ipv4ToHostOrder("10.1.2.3"));
    EXPECT_EQ(0u, IpsecTunnel::ipv4ToHostOrder("10.1.2"));
}

// The certificate tool as a script: it records its arguments and the mode of
// the file it was given, and fails the sub-command named in calls/fail.
void installCertificateTool() {
    // Each call appends its argument count, the sub-command, the file's base name and two more
    // arguments to the log, and appends the file's mode to modes. It exits 1 when the sub-command
    // equals the text of calls/fail.
    NRV::Testing::writeBoardFile("/usr/bin/nrv-cert-rsa",
                                 "#!/bin/sh\n"
                                 "CALLS=\"$NRV_ROOT/calls\"; mkdir -p \"$CALLS\"\n"
                                 "echo \"$# $1 $(basename \"$2\") [$3] [$4]\" >>\"$CALLS/nrv-cert-rsa.log\"\n"
                                 "stat -c %a \"$2\" >>\"$CALLS/modes\"\n"
                                 "[ \"$(cat \"$CALLS/fail\" 2>/dev/null)\" = \"$1\" ] && exit 1\n"
                                 "exit 0\n",
                                 0755);
}

TEST(IpsecTunnelCertificates, ToolJudgesEachFileInTurnAndWorkFilesGo) {
    installCertificateTool();
    const Json::Value tunnel = tunnelWith(
        R"({"authMethod": "rsasig", "caCert": "CA PEM", "localCert": "CERT PEM", "localPrivKey": "KEY PEM"})");
    // The full order of checks: CA certificate, local certificate, private key, then the
    // certificate-key match. The last line stops at "[/" because its third argument is a path.
    const std::string allCalls =
        "2 check-cert .api-ipsec-ca [] []\n"
        "2 check-cert .api-ipsec-cert [] []\n"
        "3 check-privkey .api-ipsec-key [] []\n"
        "4 check-match-certkey .api-ipsec-cert [/";
    const struct {
        const char* failing;
        std::string error;
        unsigned calls;
    } cases[] = {
        {"", "", 4},
        {"check-cert", "Not valid CA certificate", 1},
        {"check-privkey", "Not valid Local RSA private key", 3},
        {"check-match-certkey", "Private key does not match the Local RSA certificate", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // The sub-command to fail, read by the script. The empty text fails none.
        NRV::Testing::writeBoardFile("/calls/fail", std::string(c.failing) + "\n");
        NRV::Testing::removeBoardPath("/calls/nrv-cert-rsa.log");
        NRV::Testing::removeBoardPath("/calls/modes");
        EXPECT_EQ(c.error, errorOf(tunnel));
        const std::string log = NRV::Testing::readBoardFile("/calls/nrv-cert-rsa.log");
        // One log line per tool call.
        EXPECT_EQ(c.calls, static_cast<unsigned>(std::count(log.begin(), log.end(), '\n'))) << log;
        // The log must be the start of allCalls, in that order.
        EXPECT_EQ(0u, allCalls.find(log.substr(0, std::min(log.size(), allCalls.size())))) << log;
        // The key file is owner-only while the tool reads it.
        const std::string modes = NRV::Testing::readBoardFile("/calls/modes");
        // Each call appends "600" and a line break, four characters. For example, four calls give
        // 16.
        EXPECT_EQ(c.calls * 4u, modes.size()) << modes;
        // No character other than 6, 0 and the line break, so every file had mode 600.
        EXPECT_EQ(std::string::npos, modes.find_first_not_of("600\n")) << modes;
        expectNoWorkFiles();
    }

    // Without the tool at all, the first check fails.
    NRV::Testing::removeBoardPath("/usr/bin/nrv-cert-rsa");
    // With no tool, the first check already fails and the work files are still removed.
    EXPECT_EQ("Not valid CA certificate", errorOf(tunnel));
    expectNoWorkFiles();
}

TEST(IpsecTunnelCertificates, PskFieldsAreTexts) {
    IpsecTunnel model;
    // The psk must be a string; the number 1 is refused with the member's text.
    EXPECT_TRUE(model.validatePskFields(parseJson(R"({"psk": "k", "authMethod": "psk"})")));
    EXPECT_FALSE(model.validatePskFields(parseJson(R"({"psk": 1, "authMethod": "psk"})")));
    EXPECT_EQ("[psk] must be a string", model.getError());
}

}  // namespace
