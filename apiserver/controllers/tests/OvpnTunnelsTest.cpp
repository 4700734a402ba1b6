// OpenVPN tunnels: the checks of one tunnel, the configuration reader of the
// statistics, and the migration of names and of settings no longer
// supported.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "controllers/network/OvpnTunnel.h"
#include "controllers/network/OvpnTunnelsController.h"

using NRV::GWX::OvpnTunnel;
using NRV::GWX::OvpnTunnelsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

using Notices = std::vector<std::pair<std::string, std::string>>;

// Subclass that overrides postChangedNotice so the notices migrate posts are kept in memory as
// (tunnel name, text) pairs, letting each test compare them exactly.
class RecordingOvpn : public OvpnTunnelsController {
public:
    // Notices in the order migrate posted them; it stays empty when nothing was removed from any
    // tunnel.
    Notices notices;

protected:
    // The name received is the tunnel's name before renaming, as the expected "road warrior"
    // notice shows.
    void postChangedNotice(const std::string& name, const std::string& text) override {
        notices.emplace_back(name, text);
    }
};

// Each row pairs one tunnel with the exact getError text it must produce, or "" when isValid
// accepts it. A name with a space, an embedded NUL, only a NUL, or path separators falls under the
// same name rule. The type is matched case-sensitively, so "client" fails like a missing type.
// enabled must be a JSON boolean, not the number 1. A missing config member is its own error.
TEST(OvpnTunnelValidation, AcceptsAndRefusesWithTheFieldTexts) {
    const struct {
        const char* tunnel;
        std::string error;
    } cases[] = {
        {R"({"enabled": true, "name": "vpn1", "description": "", "type": "CLIENT", "config": "client\n"})", ""},
        {R"({"enabled": true, "name": "vpn 1", "description": "", "type": "CLIENT", "config": ""})",
         "[name] Invalid Tunnel Name."},
        {R"({"enabled": true, "name": "vpn1\u0000", "description": "", "type": "CLIENT", "config": ""})",
         "[name] Invalid Tunnel Name."},
        {R"({"enabled": true, "name": "\u0000", "description": "", "type": "CLIENT", "config": ""})",
         "[name] Invalid Tunnel Name."},
        {R"({"enabled": true, "name": "v/../../etc", "description": "", "type": "CLIENT", "config": ""})",
         "[name] Invalid Tunnel Name."},
        {R"({"enabled": true, "name": "vpn1", "description": "", "type": "client", "config": ""})",
         "[type] must be CUSTOM, SERVER, or CLIENT"},
        {R"({"enabled": true, "name": "vpn1", "description": "", "config": ""})",
         "[type] must be CUSTOM, SERVER, or CLIENT"},
        {R"({"enabled": 1, "name": "vpn1", "description": "", "type": "SERVER", "config": ""})",
         "[enabled] must be a boolean"},
        {R"({"enabled": true, "name": "vpn1", "description": "", "type": "CUSTOM"})", "[config] property is not set"},
    };
    for (const auto& c : cases) {
        // Puts the tunnel JSON into every failure message of this iteration, so a failing row can
        // be found.
        SCOPED_TRACE(c.tunnel);
        OvpnTunnel model(parseJson(c.tunnel));
        // Comparing with "" on success keeps valid and invalid rows in one table; getError is read
        // only when isValid returned false.
        EXPECT_EQ(c.error, model.isValid() ? "" : model.getError());
    }
    // The length limit is checked outside the table because its value is built at run time. One
    // character over 60000 is enough to be refused.
    OvpnTunnel longConfig(parseJson(R"({"enabled": true, "name": "v", "description": "", "type": "CUSTOM"})"));
    // OvpnTunnel members can be assigned by key after construction, so the oversized config is set
    // on an otherwise valid CUSTOM tunnel.
    longConfig["config"] = std::string(60001, 'x');
    EXPECT_FALSE(longConfig.isValid());
    EXPECT_EQ("[config] can be a maximum of 60000 characters", longConfig.getError());
}

// getTunnelParam reads a config text and returns type and use_static, plus dev and proto when they
// have a value. Traced from the rows: "client", "tls-client" or a "remote" line, even indented,
// give CLIENT. A "port" line with exactly one argument gives SERVER, but "port 1194 udp" does not.
// Whichever of these comes first decides. An inline block such as "<ca>" or a
// tls-server/tls-client line sets use_static false. Lines starting with # or ; and text after #
// are ignored. A repeated key keeps its last value.
TEST(OvpnTunnelParameters, ReadTheKindFromTheConfiguration) {
    const struct {
        const char* config;
        const char* expected;
    } cases[] = {
        {"", R"({"type":"UNDEFINED","use_static":true})"},
        {"client\ndev tun0\nproto udp\n", R"({"dev":"tun0","proto":"udp","type":"CLIENT","use_static":true})"},
        {"client\ndev tun0\nproto udp\n<ca>\n", R"({"dev":"tun0","proto":"udp","type":"CLIENT","use_static":false})"},
        {"port 1194", R"({"type":"SERVER","use_static":true})"},
        {"port 1194 udp", R"({"type":"UNDEFINED","use_static":true})"},
        {"  remote vpn.example.com 1194\nport 1194\n", R"({"type":"CLIENT","use_static":true})"},
        {"port 1194\nclient\n", R"({"type":"SERVER","use_static":true})"},
        {"tls-server\n", R"({"type":"UNDEFINED","use_static":false})"},
        {"tls-client\n", R"({"type":"CLIENT","use_static":false})"},
        {"# client\n; remote x\ndev tap0 # dev tun9\nproto\n", R"({"dev":"tap0","type":"UNDEFINED","use_static":true})"},
        {"dev tun0\ndev tun1\n", R"({"dev":"tun1","type":"UNDEFINED","use_static":true})"},
    };
    // The rows rely on getTunnelParam keeping no state between calls on the same controller. The
    // config is streamed after each check to name the failing row.
    OvpnTunnelsController controller;
    for (const auto& c : cases) EXPECT_EQ(c.expected, compactJson(controller.getTunnelParam(c.config))) << c.config;
}

// Each row merges one tunnel into a destination that already holds "factory". It then checks the
// appended tunnel and the notices. Spaces in names become underscores. For non-CUSTOM tunnels,
// whole auth, cipher and tls-cipher lines with a deprecated value are dropped. Any
// tls-ciphersuites lines after such a tls-cipher line go too, but earlier ones stay. One notice
// per tunnel names only the deprecated values, joined by " and ". Of two deprecated auth lines,
// only the last is named.
TEST(OvpnTunnelMigration, RenamesAndStripsWhatIsNoLongerSupported) {
    // Common ending of every notice; the part before it is built per row from the removed values.
    const std::string tail = ") that are no longer supported due to security reasons. The settings changed to DEFAULT.";
    const std::string camellia = "TLS-DHE-RSA-WITH-CAMELLIA-256-CBC-SHA";
    const struct {
        const char* what;
        std::string name;
        std::string type;
        std::string config;
        std::string migratedName;
        std::string migratedConfig;
        // Expected postChangedNotice calls; empty when migrate must post none, as for lower-case
        // names like "auth sha" that are not on the lists.
        Notices notices;
    } cases[] = {
        {"all three kinds go, one notice lists them", "road warrior", "CLIENT",
         "client\nauth SHA\ncipher RC5-CBC\ntls-cipher TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256:" + camellia +
             "\nremote vpn.example.com\n",
         "road_warrior", "client\nremote vpn.example.com\n",
         {{"road warrior", "WARNING: The configuration of the OpenVPN tunnel road warrior used the settings (Hash SHA "
                           "and Encryption Cipher RC5-CBC and TLS Ciphers: " + camellia + tail}}},
        {"exact names only", "vpn1", "SERVER", "auth SHA256\ncipher AES-256-CBC\nauth sha\n", "vpn1",
         "auth SHA256\ncipher AES-256-CBC\nauth sha\n", {}},
        {"TLS suites go after a deprecated TLS cipher line only", "vpn1", "CLIENT",
         "tls-ciphersuites A\ntls-cipher " + camellia + ":TLS-DHE-RSA-WITH-CAMELLIA-128-CBC-SHA\ntls-ciphersuites B\n",
         "vpn1", "tls-ciphersuites A\n",
         {{"vpn1", "WARNING: The configuration of the OpenVPN tunnel vpn1 used the settings (TLS Ciphers: " + camellia +
                       ":TLS-DHE-RSA-WITH-CAMELLIA-128-CBC-SHA" + tail}}},
        {"the last digest is named", "vpn1", "CLIENT", "auth DSA\nauth RSA-SHA\n", "vpn1", "",
         {{"vpn1", "WARNING: The configuration of the OpenVPN tunnel vpn1 used the settings (Hash RSA-SHA" + tail}}},
        {"a custom configuration is never rewritten", "my vpn", "CUSTOM", "auth SHA\ncipher RC5-CBC", "my_vpn",
         "auth SHA\ncipher RC5-CBC", {}},
        {"a text without a final line feed gains one", "vpn1", "CLIENT", "client", "vpn1", "client\n", {}},
        {"CR LF line ends", "vpn1", "CLIENT", "client\r\ncipher RC5-CBC\r\n", "vpn1", "client\r\n",
         {{"vpn1", "WARNING: The configuration of the OpenVPN tunnel vpn1 used the settings (Encryption Cipher RC5-CBC" +
                       tail}}},
    };
    // A fresh RecordingOvpn per row keeps notices from earlier rows out of the comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOvpn controller;
        // The existing CUSTOM "factory" tunnel shows that a tunnel with a new name is appended
        // after it rather than replacing the list.
        Json::Value destination = parseJson(R"({"ovpnTunnels": [{"name": "factory", "type": "CUSTOM"}]})");
        Json::Value delta(Json::objectValue);
        Json::Value tunnel(Json::objectValue);
        tunnel["name"] = c.name;
        tunnel["type"] = c.type;
        // The config is set as given, so the rows can check that a missing final line feed is
        // added and that CR LF line ends survive the rewrite.
        tunnel["config"] = c.config;
        tunnel["enabled"] = true;
        delta["ovpnTunnels"].append(tunnel);
        // migrate reports success even when it strips settings; what changed shows only in
        // destination and the notices.
        ASSERT_TRUE(controller.migrate(destination, delta));
        const Json::Value& tunnels = destination["ovpnTunnels"];
        ASSERT_EQ(2u, tunnels.size()) << compactJson(tunnels);
        EXPECT_EQ("factory", tunnels[0]["name"].asString());
        EXPECT_EQ(c.migratedName, tunnels[1]["name"].asString());
        EXPECT_EQ(c.migratedConfig, tunnels[1]["config"].asString());
        // enabled is carried through the migration unchanged.
        EXPECT_TRUE(tunnels[1]["enabled"].asBool());
        EXPECT_EQ(c.notices, controller.notices);
    }
}

// The delta's "site a" is renamed to site_a before merging, so it replaces the stored site_a in
// place (config becomes "new") instead of being added a second time. site_b is new and is
// appended.
TEST(OvpnTunnelMigration, SameTunnelMergedAgainIsNotListedTwice) {
    RecordingOvpn controller;
    Json::Value destination =
        parseJson(R"({"ovpnTunnels": [{"name": "site_a", "type": "CUSTOM", "config": "old"}]})");
    const Json::Value delta = parseJson(R"({"ovpnTunnels": [{"name": "site a", "type": "CUSTOM", "config": "new"},
                                                           {"name": "site_b", "type": "CUSTOM", "config": "b"}]})");
    ASSERT_TRUE(controller.migrate(destination, delta));
    // The expected text lists each tunnel's members in key order: config, name, type.
    EXPECT_EQ(R"({"ovpnTunnels":[{"config":"new","name":"site_a","type":"CUSTOM"},)"
              R"({"config":"b","name":"site_b","type":"CUSTOM"}]})",
              compactJson(destination));
    // A layer without tunnels changes nothing.
    ASSERT_TRUE(controller.migrate(destination, parseJson("{}")));
    // Still two tunnels: a delta without ovpnTunnels neither adds nor clears any.
    EXPECT_EQ(2u, destination["ovpnTunnels"].size());
}

// The three static lists match exact, case-sensitive strings, so a near neighbour such as SHA1, an
// AES suite or a lower-case spelling is not deprecated.
TEST(OvpnTunnelMigration, DeprecatedListsAreExact) {
    EXPECT_TRUE(OvpnTunnelsController::isDeprecatedAuth("ecdsa-with-SHA1"));
    EXPECT_FALSE(OvpnTunnelsController::isDeprecatedAuth("SHA1"));
    EXPECT_TRUE(OvpnTunnelsController::isDeprecatedCipher("RC5-CBC"));
    EXPECT_FALSE(OvpnTunnelsController::isDeprecatedCipher("rc5-cbc"));
    EXPECT_TRUE(OvpnTunnelsController::isDeprecatedTlsCipher("TLS-DHE-RSA-WITH-CAMELLIA-128-CBC-SHA"));
    EXPECT_FALSE(OvpnTunnelsController::isDeprecatedTlsCipher("TLS-DHE-RSA-WITH-AES-128-CBC-SHA"));
}

}  // namespace
