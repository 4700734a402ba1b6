// The rule-field checks shared by the packet filter, NAT and trusted-address
// rules: what each accepts, the message it records, and whether that message
// follows an earlier one or takes its place. Every case starts with an
// earlier message in the text so that appending, replacing and withdrawing
// are told apart.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "controllers/network/FirewallFields.h"

using NRV::Testing::parseJson;

namespace {

using Check = std::function<bool(const Json::Value&, int32_t&, std::string&)>;

// The text each check starts from: a message after it was appended, a message standing alone
// replaced it, and EARLIER alone means nothing was recorded.
const std::string EARLIER = "earlier. ";

// One check, the rule it gets, whether it passes, and the whole text expected afterwards.
struct FieldCase {
    const char* name;
    Check check;
    std::string rule;
    bool accepted;
    // The whole text afterwards (it starts as EARLIER).
    std::string text;
};

// Each wrapper binds one check to the key names the cases use, so the table can hold callables of
// a single signature.
Check action() { return [](const Json::Value& n, int32_t& c, std::string& t) { return NRV::GWX::checkRuleAction(n, c, t); }; }
Check protocol() {
    return [](const Json::Value& n, int32_t& c, std::string& t) { return NRV::GWX::checkRuleProtocol(n, c, t); };
}
Check direction() {
    return [](const Json::Value& n, int32_t& c, std::string& t) { return NRV::GWX::checkRuleDirection(n, c, t); };
}
Check addressAndMask() {
    return [](const Json::Value& n, int32_t& c, std::string& t) {
        return NRV::GWX::checkRuleAddressAndMask(n, "srcIp", "srcMask", c, t);
    };
}
Check mac() {
    return [](const Json::Value& n, int32_t& c, std::string& t) { return NRV::GWX::checkRuleMac(n, "srcMac", c, t); };
}
Check address() {
    return [](const Json::Value& n, int32_t& c, std::string& t) { return NRV::GWX::checkRuleAddress(n, "srcIp", c, t); };
}
Check portRange() {
    return [](const Json::Value& n, int32_t& c, std::string& t) {
        return NRV::GWX::checkRulePortRange(n, "srcPortStart", "srcPortEnd", c, t);
    };
}
Check interface() {
    return [](const Json::Value& n, int32_t& c, std::string& t) {
        return NRV::GWX::checkRuleInterface(n, "srcInterface", "srcSpecInterface", c, t);
    };
}
Check portList() {
    return [](const Json::Value& n, int32_t& c, std::string& t) { return NRV::GWX::checkRulePortList(n, "dstPort", c, t); };
}
// Address, mask and port keys of one side; the port part also reads protocol, as the last case
// shows.
Check endpoint() {
    return [](const Json::Value& n, int32_t& c, std::string& t) {
        return NRV::GWX::checkRuleEndpoint(n, "srcAddr", "srcMask", "dstPort", c, t);
    };
}

// Messages shared by several cases, kept whole so a change of wording shows in every case that
// uses them.
const std::string ACTIONS = "[action] is invalid. Options: [ACCEPT, DROP, LOG, REJECT]";
const std::string MASK = "[srcMask] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)";
const std::string PORT = "[srcPortStart] is not a valid port. This field can be set to 'ANY' or a value between 1 and 65535";
const std::string TCP_OR_UDP = "[protocol] must be set to TCP or UDP or both when specifying ports";
const std::string DEVICE_NAME =
    "[srcSpecInterface] must start with a letter, may only contain alpha-numberyc, hyphen and underscore characters, "
    "and be maximum of 15 characters";

// Built on the first call and kept as a static. Action, direction, protocol, MAC, address,
// address-with-mask and port-range checks append to the earlier text; interface and port-list
// checks replace it; the endpoint check appends for a mask problem and replaces when the port is
// an array or a number.
const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {"REJECT is an action", action(), R"({"action":"REJECT"})", true, EARLIER},
        {"actions are case-sensitive", action(), R"({"action":"reject"})", false, EARLIER + ACTIONS},
        {"a missing action gets the text check's message", action(), R"({})", false,
         EARLIER + "[action] property is not set"},
        {"a long action gets the length message only", action(),
         std::string(R"({"action":")") + std::string(251, 'A') + "\"}", false,
         EARLIER + "[action] can be a maximum of 250 characters"},
        {"EGRESS is a direction", direction(), R"({"direction":"EGRESS"})", true, EARLIER},
        {"tcp is no protocol", protocol(), R"({"protocol":"tcp"})", false,
         EARLIER + "[protocol] is not a valid. Options: [TCP, UDP, TCP/UDP, ANY]"},
        {"an address without mask", addressAndMask(), R"({"srcIp":"10.0.0.1"})", true, EARLIER},
        {"an empty mask is withdrawn", addressAndMask(), R"({"srcIp":"10.0.0.1","srcMask":""})", true, EARLIER},
        {"mask 0 is no mask", addressAndMask(), R"({"srcIp":"10.0.0.1","srcMask":0})", true, EARLIER},
        {"mask 0.0.0.0 is no mask", addressAndMask(), R"({"srcIp":"10.0.0.1","srcMask":"0.0.0.0"})", true, EARLIER},
        {"mask 24", addressAndMask(), R"({"srcIp":"10.0.0.1","srcMask":"24"})", true, EARLIER},
        {"mask 33", addressAndMask(), R"({"srcIp":"10.0.0.1","srcMask":33})", false, EARLIER + MASK},
        {"ANY takes any mask", addressAndMask(), R"({"srcIp":"ANY","srcMask":"junk"})", true, EARLIER},
        {"a bad address", addressAndMask(), R"({"srcIp":"10.0.0.256"})", false,
         EARLIER + "[srcIp] is not a valid ip address. This field can be set to 'ANY'"},
        {"a MAC address", mac(), R"({"srcMac":"AB:CD:EF:FE:DC:BA"})", true, EARLIER},
        {"a bad MAC address", mac(), R"({"srcMac":"AB:CD:EF:FE:DC"})", false,
         EARLIER +
             "[srcMac] is not a valid MAC address (Ex: AB:CD:EF:FE:DC:BA). This field can be empty or set to 'ANY'"},
        {"ANY as address", address(), R"({"srcIp":"ANY"})", true, EARLIER},
        {"ANY to 80", portRange(), R"({"srcPortStart":"ANY","srcPortEnd":80})", true, EARLIER},
        {"equal ends", portRange(), R"({"srcPortStart":"80","srcPortEnd":80})", true, EARLIER},
        {"80 to ANY", portRange(), R"({"srcPortStart":"80","srcPortEnd":"ANY"})", false,
         EARLIER + "[srcPortStart]-[srcPortEnd] is not a valid port range."},
        {"the number 0 is no port", portRange(), R"({"srcPortStart":0,"srcPortEnd":80})", false, EARLIER + PORT},
        {"65536 is no port", portRange(), R"({"srcPortStart":"65536","srcPortEnd":"ANY"})", false, EARLIER + PORT},
        {"a text that is no number", portRange(), R"({"srcPortStart":"8o","srcPortEnd":"ANY"})", false, EARLIER + PORT},
        {"OPENVPN needs a device", interface(), R"({"srcInterface":"OPENVPN"})", false,
         "[srcSpecInterface] is required with this [srcInterface] value"},
        {"OPENVPN with tun0", interface(), R"({"srcInterface":"OPENVPN","srcSpecInterface":"tun0"})", true, EARLIER},
        {"a device starting with a digit", interface(), R"({"srcInterface":"OPENVPN","srcSpecInterface":"1tun"})",
         false, DEVICE_NAME},
        {"a 16-character device", interface(),
         R"({"srcInterface":"OPENVPN","srcSpecInterface":"abcdefghijklmnop"})", false, DEVICE_NAME},
        {"eth0.2", interface(), R"({"srcInterface":"eth0.2"})", true, EARLIER},
        {"br-lan", interface(), R"({"srcInterface":"br-lan"})", true, EARLIER},
        {"an unknown interface", interface(), R"({"srcInterface":"tun0"})", false,
         "[srcInterface] contains an invalid interface"},
        {"WAN with a device", interface(), R"({"srcInterface":"WAN","srcSpecInterface":"tun0"})", false,
         "[srcSpecInterface] must not be set with [srcInterface] field value"},
        {"WAN with an empty device", interface(), R"({"srcInterface":"WAN","srcSpecInterface":""})", true, EARLIER},
        {"neither key", interface(), R"({})", true, EARLIER},
        {"a full port list", portList(), R"({"dstPort":"80,443,1000:2000,3000-3100","protocol":"TCP"})", true,
         EARLIER},
        {"lower-case tcp counts for ports", portList(), R"({"dstPort":"22","protocol":"tcp"})", true, EARLIER},
        {"ports with protocol ANY", portList(), R"({"dstPort":"80,443","protocol":"ANY"})", false, TCP_OR_UDP},
        {"ports without protocol", portList(), R"({"dstPort":"22"})", false, TCP_OR_UDP},
        {"ANY needs no protocol", portList(), R"({"dstPort":"ANY"})", true, EARLIER},
        {"a reversed range", portList(), R"({"dstPort":"80,2000:1000","protocol":"UDP"})", false,
         "[dstPort] contains an invalid port range order at csv index [1]"},
        {"three parts", portList(), R"({"dstPort":"1:2:3","protocol":"UDP"})", false,
         "[dstPort] contains an invalid port range setting"},
        {"70000", portList(), R"({"dstPort":"70000","protocol":"UDP"})", false, "[dstPort] contains an invalid port"},
        {"a range without end", portList(), R"({"dstPort":"80:","protocol":"UDP"})", false,
         "[dstPort] contains an invalid ending port range setting []"},
        {"a bad start", portList(), R"({"dstPort":"22,x-90","protocol":"UDP"})", false,
         "[dstPort] contains an invalid starting port range setting [x] at csv index [1]"},
        {"a mask without address", endpoint(), R"({"srcMask":"24"})", false,
         EARLIER + "[srcMask] requires [srcAddr] be set"},
        {"an address with a bad mask", endpoint(), R"({"srcAddr":"10.0.0.1","srcMask":"33"})", false,
         EARLIER + MASK},
        {"ports as an array", endpoint(), R"({"dstPort":[80]})", false, "[dstPort] does not support arrays at this time"},
        {"ports as a number", endpoint(), R"({"dstPort":80})", false, "[dstPort] does not support arrays at this time"},
        {"a whole side", endpoint(), R"({"srcAddr":"10.0.0.0","srcMask":"24","dstPort":"80","protocol":"TCP"})", true,
         EARLIER},
    };
    return cases;
}

TEST(FirewallFields, EachCheckAcceptsOrRecordsItsMessage) {
    // Interfaces: OPENVPN needs a device that starts with a letter and has at most 15 characters,
    // WAN takes no device but an empty one, eth0.2 and br-lan pass, tun0 fails, neither key
    // passes. Port lists take commas and ':' or '-' ranges and need TCP or UDP in any case unless
    // ANY; the cases show "at csv index" for index 1 but not for the first item.
    for (const FieldCase& c : fieldCases()) {
        SCOPED_TRACE(c.name);
        int32_t code = 0;
        std::string text = EARLIER;
        EXPECT_EQ(c.accepted, c.check(parseJson(c.rule), code, text));
        EXPECT_EQ(c.text, text);
        // The code starts at 0 and must stay 0 when the check passes and become 400 when it
        // refuses.
        EXPECT_EQ(c.accepted ? 0 : 400, code);
    }
}

TEST(FirewallFields, APortComesOutAsANumber) {
    struct PortCase {
        const char* rule;
        uint64_t port;
    };
    for (const PortCase& c : std::vector<PortCase>{{R"({"p":"ANY"})", 0}, {R"({"p":""})", 0}, {R"({"p":"8080"})", 8080},
                                                   {R"({"p":443})", 443}}) {
        SCOPED_TRACE(c.rule);
        int32_t code = 0;
        std::string text;
        // The port starts at 99 so each case shows it is overwritten: ANY and an empty text give
        // 0, and both a text and a number give their value.
        uint64_t port = 99;
        EXPECT_TRUE(NRV::GWX::checkRulePort(parseJson(c.rule), "p", code, text, port));
        EXPECT_EQ(c.port, port);
        EXPECT_EQ("", text);
    }
}

TEST(FirewallFields, TheVersionGateWantsAnUnsignedTwo) {
    struct VersionCase {
        const char* data;
        bool accepted;
        const char* text;
    };
    for (const VersionCase& c : std::vector<VersionCase>{
             {R"({"__v":2})", true, "earlier"},
             {R"({})", false, "Rule version is not defined."},
             {R"({"__v":"2"})", false, "Rule version is not defined."},
             {R"({"__v":-2})", false, "Rule version is not defined."},
             {R"({"__v":1})", false, "Rule version [1] is not supported."},
             {R"({"__v":3})", false, "Rule version [3] is not supported."},
         }) {
        SCOPED_TRACE(c.data);
        int32_t code = 0;
        std::string text = "earlier";
        // Only the unsigned number 2 passes; a missing value, the text "2" and -2 get "not
        // defined", other unsigned numbers get "not supported" with the number, and either message
        // replaces the earlier text.
        EXPECT_EQ(c.accepted, NRV::GWX::checkRuleVersion(parseJson(c.data), 2, code, text));
        EXPECT_EQ(c.text, text);
    }
}

TEST(FirewallFields, ADnatRangeHoldingTheHttpsPortConflictsOnlyWhileHttpsIsOpenOnTheWan) {
    struct ConflictCase {
        const char* rule;
        bool httpsWan;
        bool conflicts;
    };
    // A DNAT WAN range that holds 443, such as 400-500 or 443-443, conflicts only while HTTPS is
    // open on the WAN; a range below 443, ANY ends and SNAT rules never conflict.
    for (const ConflictCase& c : std::vector<ConflictCase>{
             {R"({"type":"DNAT","wanPortStart":"400","wanPortEnd":"500"})", true, true},
             {R"({"type":"DNAT","wanPortStart":"400","wanPortEnd":"500"})", false, false},
             {R"({"type":"DNAT","wanPortStart":"80","wanPortEnd":"90"})", true, false},
             {R"({"type":"DNAT","wanPortStart":"443","wanPortEnd":443})", true, true},
             {R"({"type":"DNAT","wanPortStart":"ANY","wanPortEnd":"ANY"})", true, false},
             {R"({"type":"SNAT","wanPortStart":"400","wanPortEnd":"500"})", true, false},
         }) {
        SCOPED_TRACE(c.rule);
        std::string text = "earlier";
        EXPECT_EQ(c.conflicts, NRV::GWX::conflictsWithHttpsWanPort(parseJson(c.rule), c.httpsWan, 443, text));
        // A conflict replaces the text with its own message; without a conflict the text is left
        // as it was.
        EXPECT_EQ(c.conflicts ? "Port(s) conflicts with HTTPS WAN port" : "earlier", text);
    }
    // A WAN port that is no port refuses the rule whatever its type, with the
    // port message added.
    std::string text = "earlier";
    // A start of 0 makes the call return true even for SNAT with HTTPS closed, and the port
    // message is appended straight after the earlier text with no separator.
    EXPECT_TRUE(NRV::GWX::conflictsWithHttpsWanPort(parseJson(R"({"type":"SNAT","wanPortStart":0,"wanPortEnd":"1"})"),
                                                    false, 443, text));
    EXPECT_EQ("earlier[wanPortStart] is not a valid port. This field can be set to 'ANY' or a value between 1 and 65535",
              text);
}

}  // namespace
