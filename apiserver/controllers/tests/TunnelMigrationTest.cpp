// Older IPsec and GRE tunnel layouts converted when configuration layers are
// merged: the tunnels that come out, the notices of the ones disabled, and
// the helpers of the IPsec conversion.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "controllers/network/GreTunnelsController.h"
#include "controllers/network/IpsecTunnelsController.h"
#include "controllers/network/OvpnTunnelsController.h"
#include "core/Notifiers.h"
#include "core/RuntimeDatabase.h"

using NRV::GWX::GreTunnelsController;
using NRV::GWX::IpsecTunnelsController;
using NRV::GWX::Notifiers;
using NRV::GWX::OvpnTunnelsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

using Notices = std::vector<std::pair<std::string, std::string>>;

// The controllers with the platform chosen and the notices kept.
template <class Base>
class Recording : public Base {
public:
    // The stored platform is what platformKind reports, so one case can try a different platform.
    explicit Recording(uint8_t platform) : m_platform(platform) {}
    // Each entry pairs a tunnel name with its notice text, in the order the notices were posted.
    Notices notices;

protected:
    // Keeps each disabled-tunnel notice here instead of posting it, so a case can compare the
    // notices directly.
    void postDisabledNotice(const std::string& name, const std::string& text) override {
        notices.emplace_back(name, text);
    }
    // The platform changes migration defaults, for example allowAllTraffic.
    uint8_t platformKind() const override { return m_platform; }

private:
    uint8_t m_platform;
};

// A tunnel of the current layout minus what the older one lacked.
const char* const OLD_IPSEC = R"({
    "name": "office", "description": "", "enabled": true, "remoteWanIp": "203.0.113.9",
    "ikelife": 3600, "perfectForwardSecrecy": true, "encryptMethod": "aes128", "remoteId": "", "localId": "",
    "retries": 3, "authMethod": "psk", "psk": "s3cret", "uid": false, "keylife": 28800, "compression": false,
    "type": "tunnel", "localSubnets": [{"ip": "192.168.2.0", "mask": 24}], "allowAllTraffic": true})";

// Copies the base tunnel and applies the patch. A JSON null removes a member, so older layouts
// that lacked a field can be rebuilt.
Json::Value withChanges(const char* base, const std::string& changes) {
    Json::Value element = parseJson(base);
    const Json::Value overrides = parseJson(changes);
    for (const std::string& key : overrides.getMemberNames()) {
        if (overrides[key].isNull()) element.removeMember(key);
        else element[key] = overrides[key];
    }
    return element;
}

// Interfaces: eth1 is a LAN port of the bridge br0.
const char* const BRIDGED_LAN = R"({"nis": [
    {"name": "eth0", "type": "WAN", "nitype": "ETHER", "bridge": "--", "ipv4": {"ip": "203.0.113.2", "mask": "24"}},
    {"name": "eth1", "type": "LAN", "nitype": "ETHER", "bridge": "br0", "ipv4": {"ip": "", "mask": ""}},
    {"name": "br0", "type": "LAN", "nitype": "BRIDGE", "bridge": "br0",
     "ipv4": {"ip": "192.168.7.1", "mask": "255.255.255.0"}}]})";

// The notice expected whenever migration disables the OLD_IPSEC tunnel named office.
const std::string IPSEC_DISABLED = "WARNING: The IPsec tunnel office has been disabled due to invalid configuration.";

TEST(IpsecTunnelMigration, ConvertsOlderLayouts) {
    const struct {
        const char* what;
        uint8_t platform;
        std::string changes;  // to OLD_IPSEC
        // JSON text for the layer's named networks, or "null" when the layer has none.
        const char* networks;
        // JSON text for the destination's interface settings, which local subnets are taken from,
        // or "null".
        const char* ni;
        const char* expected;  // members of the migrated tunnel; "" when dropped
        bool disabled;
    } cases[] = {
        {"the single remote network becomes a subnet", Notifiers::GWX,
         R"({"remoteNetworkIp": "192.168.5.7", "remoteNetworkMask": "255.255.255.0"})", "null", "null",
         R"({"remoteSubnets": [{"ip": "192.168.5.0", "mask": 24}], "enabled": true})", false},
        {"a prefix length counts as a mask", Notifiers::GWX,
         R"({"remoteNetworkIp": "10.9.8.7", "remoteNetworkMask": "16", "remoteSubnets": [{"ip": "10.20.0.0", "mask": 16}]})",
         "null", "null", R"({"remoteSubnets": [{"ip": "10.20.0.0", "mask": 16}, {"ip": "10.9.0.0", "mask": 16}]})",
         false},
        {"a zero mask disables the tunnel", Notifiers::GWX,
         R"({"remoteNetworkIp": "192.168.5.7", "remoteNetworkMask": "0.0.0.0"})", "null", "null",
         R"({"remoteSubnets": [], "enabled": false})", true},
        {"an empty old network only goes", Notifiers::GWX,
         R"({"remoteNetworkIp": "", "remoteNetworkMask": "", "remoteSubnets": [{"ip": "10.0.0.0", "mask": 8}]})",
         "null", "null", R"({"remoteSubnets": [{"ip": "10.0.0.0", "mask": 8}], "enabled": true})", false},
        {"a named network of the layer, the last match winning", Notifiers::GWX, R"({"remoteNetwork": "hq"})",
         R"([{"name": "hq", "ip": "1.1.1.1", "mask": "8"}, {"name": "lab", "ip": "10.1.2.3", "mask": "24"},
             {"name": "hq", "ip": "172.16.5.5", "mask": "255.255.0.0"}])",
         "null", R"({"remoteSubnets": [{"ip": "172.16.0.0", "mask": 16}], "enabled": true})", false},
        {"an unknown named network leaves an enabled tunnel without subnets: dropped", Notifiers::GWX,
         R"({"remoteNetwork": "nowhere"})", R"([{"name": "hq", "ip": "1.1.1.1", "mask": "8"}])", "null", "", false},
        {"local subnets from the bridge of a LAN port", Notifiers::GWX,
         R"({"localSubnets": null, "remoteSubnets": [{"ip": "10.0.0.0", "mask": 8}]})", "null", BRIDGED_LAN,
         R"({"localSubnets": [{"ip": "192.168.7.0", "mask": 24}], "enabled": true})", false},
        {"no usable LAN subnet disables the tunnel", Notifiers::GWX,
         R"({"localSubnets": null, "remoteSubnets": [{"ip": "10.0.0.0", "mask": 8}]})", "null",
         R"({"nis": [{"name": "eth0", "type": "LAN", "nitype": "ETHER", "bridge": "--", "ipv4": {"ip": "", "mask": "24"}}]})",
         R"({"localSubnets": [], "enabled": false})", true},
        {"proposals starting with a hash name get a dash", Notifiers::GWX,
         R"({"remoteSubnets": [], "enabled": false, "phase1": "sha1-aes128", "phase2": "aes128-sha1"})", "null", "null",
         R"({"phase1": "-sha1-aes128", "phase2": "aes128-sha1"})", false},
        {"sha2_256 is matched before sha2", Notifiers::GWX,
         R"({"remoteSubnets": [], "enabled": false, "phase1": "sha2_256-aes", "phase2": "md5"})", "null", "null",
         R"({"phase1": "-sha2_256-aes", "phase2": "-md5"})", false},
        {"the traffic switch defaults to on", Notifiers::GWX,
         R"({"remoteSubnets": [], "enabled": false, "allowAllTraffic": null})", "null", "null",
         R"({"allowAllTraffic": true, "caCert": "", "localCert": "", "localPrivKey": ""})", false},
        {"and to off on the partner platform", Notifiers::TVK,
         R"({"remoteSubnets": [], "enabled": false, "allowAllTraffic": null})", "null", "null",
         R"({"allowAllTraffic": false})", false},
        {"a tunnel that stays invalid is dropped", Notifiers::GWX,
         R"({"remoteSubnets": [], "enabled": false, "encryptMethod": "blowfish"})", "null", "null", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh controller per case keeps the notices of one case out of the next.
        Recording<IpsecTunnelsController> controller(c.platform);
        // The destination already holds an unrelated tunnel. Exactly one or zero tunnels are
        // expected afterwards, so the migrated list replaces the destination's list instead of
        // being appended to it.
        Json::Value destination = parseJson(R"({"ipsecTunnels": [{"name": "default-one"}]})");
        // Interfaces are read from the destination, while named networks come from the delta.
        destination["ni"] = parseJson(c.ni);
        Json::Value delta(Json::objectValue);
        delta["ipsecTunnels"].append(withChanges(OLD_IPSEC, c.changes));
        delta["networks"] = parseJson(c.networks);
        // Migration reports success for any delta whose ipsecTunnels member is an array, including
        // a delta whose tunnel ends up dropped.
        ASSERT_TRUE(controller.migrate(destination, delta));

        const Json::Value& tunnels = destination["ipsecTunnels"];
        if (std::string(c.expected).empty()) {
            EXPECT_EQ(0u, tunnels.size()) << compactJson(tunnels);
        } else {
            ASSERT_EQ(1u, tunnels.size()) << compactJson(tunnels);
            const Json::Value expected = parseJson(c.expected);
            // Only the listed members are compared, so a case pins down just what its conversion
            // touches.
            for (const std::string& key : expected.getMemberNames())
                EXPECT_EQ(compactJson(expected[key]), compactJson(tunnels[0][key])) << key;
            // Whatever path the conversion took, none of the old single-network members may
            // remain.
            for (const char* old : {"remoteNetwork", "remoteNetworkIp", "remoteNetworkMask"})
                EXPECT_FALSE(tunnels[0].isMember(old)) << old;
        }
        // A disabled tunnel gives exactly one notice, which names it. Every other case, including
        // a dropped tunnel, gives none.
        const Notices expectedNotices =
            c.disabled ? Notices{{"office", IPSEC_DISABLED}} : Notices{};
        EXPECT_EQ(expectedNotices, controller.notices);
    }
}

// A layer without ipsecTunnels returns true and leaves the destination alone. A non-array
// ipsecTunnels returns false and also changes nothing. An array replaces the destination's list
// even when none of its elements survive.
TEST(IpsecTunnelMigration, LeavesLayersWithoutTunnelsAlone) {
    Recording<IpsecTunnelsController> controller(Notifiers::GWX);
    Json::Value destination = parseJson(R"({"ipsecTunnels": [{"name": "kept"}]})");
    EXPECT_TRUE(controller.migrate(destination, parseJson(R"({"greTunnels": []})")));
    EXPECT_EQ(R"({"ipsecTunnels":[{"name":"kept"}]})", compactJson(destination));
    EXPECT_FALSE(controller.migrate(destination, parseJson(R"({"ipsecTunnels": {"name": "x"}})")));
    EXPECT_EQ(R"({"ipsecTunnels":[{"name":"kept"}]})", compactJson(destination));
    // Elements that are no objects are dropped, not converted.
    EXPECT_TRUE(controller.migrate(destination, parseJson(R"({"ipsecTunnels": ["x", 5, null]})")));
    EXPECT_EQ(R"({"ipsecTunnels":[]})", compactJson(destination));
}

TEST(IpsecTunnelMigration, LanSubnetsMasksAndNetworkAddresses) {
    EXPECT_EQ(R"([{"ip":"192.168.7.0","mask":24}])",
              compactJson(IpsecTunnelsController::collectLanSubnets(parseJson(BRIDGED_LAN))));
    // An unbridged LAN interface counts itself; WAN and foreign bridges not.
    EXPECT_EQ(R"([{"ip":"10.0.0.0","mask":8}])", compactJson(IpsecTunnelsController::collectLanSubnets(parseJson(R"({"nis": [
        {"type": "LAN", "nitype": "ETHER", "bridge": "--", "ipv4": {"ip": "10.1.1.1", "mask": "255.0.0.0"}},
        {"type": "WAN", "nitype": "ETHER", "bridge": "--", "ipv4": {"ip": "11.1.1.1", "mask": "8"}},
        {"type": "LAN", "nitype": "BRIDGE", "bridge": "br9", "ipv4": {"ip": "12.1.1.1", "mask": "8"}}]})"))));
    // A null interface document yields an empty array, not null.
    EXPECT_EQ("[]", compactJson(IpsecTunnelsController::collectLanSubnets(Json::Value())));

    // Dotted masks and numeric lengths from 0 to 32 convert to a prefix length. An out-of-range,
    // non-numeric or empty mask gives 0, the same result as 0.0.0.0.
    const struct {
        const char* mask;
        uint32_t prefix;
    } masks[] = {{"255.255.255.0", 24}, {"255.255.0.0", 16}, {"0.0.0.0", 0}, {"24", 24}, {"32", 32},
                 {"33", 0},            {"x", 0},           {"", 0}};
    for (const auto& m : masks) EXPECT_EQ(m.prefix, IpsecTunnelsController::maskToPrefixLength(m.mask)) << m.mask;

    EXPECT_EQ("192.168.5.0", IpsecTunnelsController::networkAddress("192.168.5.7", 24));
    EXPECT_EQ("10.0.0.0", IpsecTunnelsController::networkAddress("10.200.3.4", 8));
    EXPECT_EQ("10.200.3.4", IpsecTunnelsController::networkAddress("10.200.3.4", 32));
    EXPECT_EQ("0.0.0.0", IpsecTunnelsController::networkAddress("10.200.3.4", 0));
    EXPECT_EQ("", IpsecTunnelsController::networkAddress("10.200.3", 8));
}

// Older GRE tunnel with its route mask written as text.
const char* const OLD_GRE = R"({"name": "gre1", "enabled": true, "description": "", "remoteIp": "203.0.113.5",
    "ttl": 64, "routes": [{"ip": "10.5.0.0", "mask": "16"}]})";

// The cases show that tunnelIp and tunnelMask survive only together; otherwise both become empty.
// A name with a space disables the tunnel with a notice. A named route takes the network's ip and
// mask as written, with the dotted mask kept unconverted. An unknown network or a TTL of 300 drops
// the tunnel without a notice.
TEST(GreTunnelMigration, ConvertsOlderLayouts) {
    const std::string disabled = "WARNING: The GRE tunnel my tunnel has been disabled due to invalid configuration.";
    const struct {
        const char* what;
        std::string changes;  // to OLD_GRE
        const char* networks;
        const char* expected;  // members of the migrated tunnel; "" when dropped
        Notices notices;
    } cases[] = {
        {"missing tunnel address fields become empty", "{}", "null",
         R"({"tunnelIp": "", "tunnelMask": "", "enabled": true})", {}},
        {"one missing field empties both", R"({"tunnelIp": "10.9.9.1"})", "null",
         R"({"tunnelIp": "", "tunnelMask": ""})", {}},
        {"present fields stay", R"({"tunnelIp": "10.9.9.1", "tunnelMask": "30"})", "null",
         R"({"tunnelIp": "10.9.9.1", "tunnelMask": "30"})", {}},
        {"a name that is no interface name disables the tunnel", R"({"name": "my tunnel"})", "null",
         R"({"name": "my tunnel", "enabled": false})", {{"my tunnel", disabled}}},
        {"a named network of the layer fills the route", R"({"routes": [{"network": "lab"}]})",
         R"([{"name": "lab", "ip": "10.1.0.0", "mask": "255.255.0.0"}, {"name": "hq", "ip": "1.0.0.0", "mask": "8"}])",
         R"({"routes": [{"ip": "10.1.0.0", "mask": "255.255.0.0"}]})", {}},
        {"an unknown network leaves a route without address: dropped", R"({"routes": [{"network": "gone"}]})",
         R"([{"name": "lab", "ip": "10.1.0.0", "mask": "16"}])", "", {}},
        {"a bad time to live stays invalid: dropped", R"({"ttl": 300})", "null", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recording<GreTunnelsController> controller(Notifiers::GWX);
        // Unlike the IPsec cases, the destination starts with no tunnels.
        Json::Value destination = parseJson(R"({"greTunnels": []})");
        Json::Value delta(Json::objectValue);
        delta["greTunnels"].append(withChanges(OLD_GRE, c.changes));
        delta["networks"] = parseJson(c.networks);
        ASSERT_TRUE(controller.migrate(destination, delta));

        const Json::Value& tunnels = destination["greTunnels"];
        if (std::string(c.expected).empty()) {
            EXPECT_EQ(0u, tunnels.size()) << compactJson(tunnels);
        } else {
            ASSERT_EQ(1u, tunnels.size()) << compactJson(tunnels);
            const Json::Value expected = parseJson(c.expected);
            for (const std::string& key : expected.getMemberNames())
                EXPECT_EQ(compactJson(expected[key]), compactJson(tunnels[0][key])) << key;
        }
        // The whole notice list is compared, so an unexpected extra notice fails the case.
        EXPECT_EQ(c.notices, controller.notices);
    }
}

// The notices reach the status messages, one per tunnel, a repeated
// migration replacing its own.
TEST(TunnelMigrationNotices, ArePostedAsStatusMessages) {
    // The status collection is reset to an empty array, so the count below reflects only this
    // test. The reference still points at the collection after the assignment.
    Json::Value& messages = NRV::GWX::RuntimeDatabase::instance().getOrCreateCollection("status", true);
    messages = Json::Value(Json::arrayValue);
    // Plain controllers are used, so the notices go through the real posting path into the status
    // collection.
    IpsecTunnelsController ipsec;
    GreTunnelsController gre;
    OvpnTunnelsController ovpn;
    // Two rounds of the same migration still leave three messages, not six, so a repeated notice
    // for a tunnel replaces its own earlier message.
    for (int round = 0; round < 2; ++round) {
        Json::Value destination(Json::objectValue);
        Json::Value delta(Json::objectValue);
        // Mask "0" disables the IPsec tunnel, and the space in the name disables the GRE tunnel.
        // The OpenVPN config's "auth SHA" line triggers the notice that the settings were changed.
        delta["ipsecTunnels"].append(withChanges(OLD_IPSEC, R"({"remoteNetworkIp": "10.1.1.1", "remoteNetworkMask": "0"})"));
        delta["greTunnels"].append(withChanges(OLD_GRE, R"({"name": "my tunnel"})"));
        delta["ovpnTunnels"] = parseJson(R"([{"name": "vpn 1", "type": "CLIENT", "config": "auth SHA\n"}])");
        ASSERT_TRUE(ipsec.migrate(destination, delta));
        ASSERT_TRUE(gre.migrate(destination, delta));
        ASSERT_TRUE(ovpn.migrate(destination, delta));
    }
    // The messages appear in migration order: IPsec, then GRE, then OpenVPN.
    ASSERT_EQ(3u, messages.size()) << compactJson(messages);
    const struct {
        const char* guid;
        const char* text;
    } expected[] = {
        {"IPSECoffice", "WARNING: The IPsec tunnel office has been disabled due to invalid configuration."},
        {"GREmy tunnel", "WARNING: The GRE tunnel my tunnel has been disabled due to invalid configuration."},
        {"OVPNvpn 1", "WARNING: The configuration of the OpenVPN tunnel vpn 1 used the settings (Hash SHA) that are "
                      "no longer supported due to security reasons. The settings changed to DEFAULT."},
    };
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        // Each guid is a tunnel-type prefix followed by the tunnel name. The type is INFO even
        // though the text starts with WARNING.
        EXPECT_EQ(expected[i].guid, messages[i]["guid"].asString());
        EXPECT_EQ("INFO", messages[i]["type"].asString());
        EXPECT_EQ(expected[i].text, messages[i]["msg"].asString());
    }
}

}  // namespace
