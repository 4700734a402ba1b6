// The LAN, DNS and dynamic-DNS settings: their checks and texts, the LAN
// edit with its unsaved-change rule, and the dynamic-DNS reads in PPP-IP
// passthrough mode.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/network/Ddns.h"
#include "controllers/network/Dns.h"
#include "controllers/network/Lan.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

// The LAN base record. Each case applies its changes onto it, so only the member named in a case
// differs from a valid record.
const char* const LAN = R"({"ipMode": "IPv4", "ip": "192.168.2.1", "mask": "255.255.255.0", "gateway": "",
                            "publicIpMask": "255.255.255.0", "ipv6": {"prefix": ""}})";
const char* const DNS = R"({"enabled": true, "primary": "8.8.8.8", "secondary": "", "ipv6": {}})";
const char* const DDNS = R"({"enabled": false, "domain": "", "retriesMax": 3, "system": "dyndns@ddns.example.org",
    "server": "members.ddns.example.org", "authentication": {"username": "u", "password": "p"},
    "checkIp": {"enabled": true, "port": 80, "server": "checkip.ddns.example.org"},
    "updateInterval": 600, "port": 80})";

// `base` with the members of `changes` set (a null change removes the member).
Json::Value changed(const char* base, const char* changes) {
    // Each key in changes replaces the base member whole, and a null change removes it. For
    // example, changed(LAN, {"gateway": null}) is LAN without "gateway", and nested objects are
    // not merged.
    Json::Value data = parseJson(base);
    const Json::Value edits = parseJson(changes);
    for (const std::string& key : edits.getMemberNames()) {
        if (edits[key].isNull()) {
            data.removeMember(key);
        } else {
            data[key] = edits[key];
        }
    }
    return data;
}

// Builds ModelType from the changed record. An empty expected error means the model must be valid
// and getError must be "". A non-empty one must match exactly and come with code 400.
template <typename ModelType>
void expectChecks(const char* base, const char* changes, const char* error) {
    ModelType model(changed(base, changes));
    EXPECT_EQ(*error == '\0', model.isValid()) << changes;
    EXPECT_EQ(error, model.getError()) << changes;
    if (*error != '\0') {
        EXPECT_EQ(400, model.getErrorCode()) << changes;
    }
}

// ipMode is case-sensitive ("ipv4" is refused). A missing gateway is accepted, but a missing ipv6
// is reported as "property is not set".
TEST(LanSettings, ChecksTheModeAndAddresses) {
    const struct {
        const char* changes;
        const char* error;
    } cases[] = {
        {"{}", ""},
        {R"({"ipMode": "IPv4 and IPv6"})", ""},
        {R"({"ipMode": "ipv4"})", "[ipMode] must be set to IPv4, IPv6, IPv4 and IPv6"},
        {R"({"ipMode": 4})", "[ipMode] must be a string"},
        {R"({"ip": "192.168.2"})", "[ip] is not a valid ip address"},
        {R"({"mask": "255.255.255.256"})", "[mask] is not a valid ip address"},
        {R"({"gateway": null})", ""},
        {R"({"gateway": "192.168.1"})", "[gateway] is not a valid ip address"},
        {R"({"publicIpMask": "x"})", "[publicIpMask] is not a valid ip address"},
        {R"({"ipv6": null})", "[ipv6] property is not set"},
    };
    for (const auto& c : cases) expectChecks<NRV::GWX::Lan>(LAN, c.changes, c.error);
}

TEST(DnsSettings, ChecksTheServers) {
    const struct {
        const char* changes;
        const char* error;
    } cases[] = {
        {R"({"primary": "", "secondary": ""})", ""},
        {R"({"secondary": "1.1.1.1"})", ""},
        {R"({"primary": "8.8.8"})", "[primary] is not a valid ip address"},
        {R"({"secondary": "dns.example.com"})", "[secondary] is not a valid ip address"},
        {R"({"enabled": "true"})", "[enabled] must be a boolean"},
        {R"({"primary": 8})", "[primary] must be a string"},
        {R"({"ipv6": null})", "[ipv6] property is not set"},
    };
    for (const auto& c : cases) expectChecks<NRV::GWX::Dns>(DNS, c.changes, c.error);

    // A wrongly typed secondary (5) still leaves primary readable, and getSecondary answers ""
    // instead of the number.
    NRV::GWX::Dns servers(changed(DNS, R"({"secondary": 5})"));
    EXPECT_EQ("8.8.8.8", servers.getPrimary());
    EXPECT_EQ("", servers.getSecondary());
}

// domain is needed only when the client is enabled: a missing domain passes while disabled but
// fails once enabled. An empty domain passes even when enabled, while a malformed one fails even
// when disabled. Errors inside authentication and checkIp name only the inner member ([password],
// [server]).
TEST(DdnsSettings, ChecksTheDomainOnlyWhenItMatters) {
    const struct {
        const char* changes;
        const char* error;
    } cases[] = {
        {R"({"domain": null})", ""},
        {R"({"enabled": true, "domain": null})", "[domain] is not a valid ip address or domain name"},
        {R"({"enabled": true, "domain": ""})", ""},
        {R"({"enabled": true, "domain": "gw.example.org"})", ""},
        {R"({"domain": "not a domain"})", "[domain] is not a valid ip address or domain name"},
        {R"({"retriesMax": -1})", "[retriesMax] must be an unsigned integer"},
        {R"({"server": "bad server"})", "[server] is not a valid ip address or domain name"},
        {R"({"authentication": {"username": "u"}})", "[password] property is not set"},
        {R"({"checkIp": "checkip.ddns.example.org"})", "[checkIp] must be an object"},
        {R"({"checkIp": {"enabled": true, "port": 80, "server": "a b"}})",
         "[server] is not a valid ip address or domain name"},
        {R"({"updateInterval": "often"})", "[updateInterval] must be an unsigned integer"},
        {R"({"port": null})", "[port] property is not set"},
    };
    for (const auto& c : cases) expectChecks<NRV::GWX::Ddns>(DDNS, c.changes, c.error);
}

// Every test starts from a written and reloaded configuration in ROUTER mode with dynamic DNS
// enabled.
class LanDnsEntryPoints : public ::testing::Test {
protected:
    void SetUp() override { store("ROUTER", true); }
    // Writes the whole configuration file with mode 0600 and reloads the database. Because store
    // is a void helper, the ASSERT inside it only leaves the helper, not the test.
    static void store(const std::string& mode, bool ddnsEnabled) {
        Json::Value root(Json::objectValue);
        root["system"] = parseJson(R"({"capabilities": {}})");
        root["system"]["mode"] = mode;
        root["lan"] = parseJson(LAN);
        root["ddns"] = changed(DDNS, ddnsEnabled ? R"({"enabled": true})" : "{}");
        writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        ASSERT_TRUE(Database::instance().reload());
    }
    static Json::Value stored(const char* collection) { return Database::instance().getRoot()[collection]; }
    // Both helpers act as admin and pass an empty object as the query.
    const Response& putLan(const Json::Value& data) {
        return lan.edit(UserRole::admin(), "lan", data, Json::Value(Json::objectValue));
    }
    const Response& getDdns(const std::string& path) {
        return ddns.get(UserRole::admin(), path, Json::Value(Json::objectValue));
    }
    NRV::GWX::LanController lan;
    NRV::GWX::DdnsController ddns;
};

TEST_F(LanDnsEntryPoints, ALanEditChangesOnlyWhatItNamesAndARefusalNothing) {
    // Editing ipMode alone leaves every other stored LAN member as it was.
    ASSERT_TRUE(putLan(parseJson(R"({"ipMode": "IPv6"})")).isSuccess());
    EXPECT_EQ(changed(LAN, R"({"ipMode": "IPv6"})"), stored("lan"));

    const struct {
        const char* data;
        const char* error;
    } refusals[] = {
        {R"({"ip": "10.0.0.1", "mtu": 1500})", "[mtu] property is not set"},
        {R"({"ipMode": "ipv4"})", "[ipMode] must be set to IPv4, IPv6, IPv4 and IPv6"},
        {R"(["ipMode"])", "LAN settings must be a JSON object"},
        {"null", "LAN settings must be a JSON object"},
    };
    for (const auto& c : refusals) {
        const Json::Value before = stored("lan");
        const Response& answer = putLan(parseJson(c.data));
        EXPECT_EQ(400, answer.getCode()) << c.data;
        EXPECT_EQ(c.error, answer.getErrorText()) << c.data;
        EXPECT_EQ(before, stored("lan")) << c.data;
    }
}

// An edit that carries ipv6 leaves the unsaved flag as it found it: false stays false and true
// stays true. An edit without ipv6 sets the flag to true.
TEST_F(LanDnsEntryPoints, AnEditCarryingTheIpv6PartLeavesTheUnsavedFlagAsItWas) {
    const struct {
        bool modifiedBefore;
        const char* data;
        bool modifiedAfter;
    } cases[] = {
        {false, R"({"ip": "10.0.0.1", "ipv6": {"prefix": "fd00::"}})", false},
        {true, R"({"ip": "10.0.0.2", "ipv6": {"prefix": "fd01::"}})", true},
        {false, R"({"ip": "10.0.0.3"})", true},
    };
    for (const auto& c : cases) {
        Database::instance().setModified(c.modifiedBefore);
        ASSERT_TRUE(putLan(parseJson(c.data)).isSuccess()) << c.data;
        EXPECT_EQ(c.modifiedAfter, Database::instance().isModified()) << c.data;
    }
    // Each edit was stored, and the last one's ip is the one kept.
    EXPECT_EQ("10.0.0.3", stored("lan")["ip"].asString());
}

// In PPP-IP PASSTHROUGH mode, reading enabled, alone or within the whole record, answers false.
// The other members, such as checkIp and port, come back as stored.
TEST_F(LanDnsEntryPoints, PassthroughModeReportsTheDynamicDnsClientOff) {
    const struct {
        const char* mode;
        const char* path;
        const char* answer;
    } cases[] = {
        {"PPP-IP PASSTHROUGH", "ddns/enabled", "false"},
        {"PPP-IP PASSTHROUGH", "ddns/checkIp", R"({"enabled":true,"port":80,"server":"checkip.ddns.example.org"})"},
        {"PPP-IP PASSTHROUGH", "ddns/checkIp/enabled", "true"},
        {"PPP-IP PASSTHROUGH", "ddns/port", "80"},
        {"ROUTER", "ddns/enabled", "true"},
    };
    for (const auto& c : cases) {
        store(c.mode, true);
        const Response& answer = getDdns(c.path);
        ASSERT_TRUE(answer.isSuccess()) << c.path;
        EXPECT_EQ(c.answer, compactJson(answer.getResult())) << c.mode << " " << c.path;
    }
    store("PPP-IP PASSTHROUGH", true);
    EXPECT_FALSE(getDdns("ddns").getResult()["enabled"].asBool());
    // Only the answer changes: the stored ddns record still says enabled. SERIAL-MODEM PASSTHROUGH
    // mode reports the stored true.
    EXPECT_TRUE(stored("ddns")["enabled"].asBool());
    store("SERIAL-MODEM PASSTHROUGH", true);
    EXPECT_TRUE(getDdns("ddns").getResult()["enabled"].asBool());
}

}  // namespace
