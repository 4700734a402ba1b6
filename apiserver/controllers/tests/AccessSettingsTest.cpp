// The small network settings: remote access (every section checked, the
// session accessors' fallbacks), static routes, the LLDP agent and the
// policy text. Each case is a change to a valid document and the refusal
// text it must give ("" when accepted).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/network/IpPipe.h"
#include "controllers/network/Lldp.h"
#include "controllers/network/Policy.h"
#include "controllers/network/RemoteAccess.h"
#include "controllers/network/Routes.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::Database;
using NRV::GWX::IpPipe;
using NRV::GWX::Lldp;
using NRV::GWX::Policy;
using NRV::GWX::RemoteAccess;
using NRV::GWX::Route;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

// A remote-access document that passes. Every case changes one or two keys of a fresh copy of it.
// Its http section asks for a redirect to HTTPS, which is why disabling HTTPS alone is refused.
const char* const REMOTE_ACCESS = R"({
    "timeoutSeconds": 300,
    "pingLimit": {"limitPerSecond": 5, "enabled": true, "limitBurst": 10},
    "http": {"wan": false, "lan": true, "enabled": true, "redirectToHttps": true, "port": 80},
    "ssh": {"wan": false, "lan": true, "enabled": true, "port": 22},
    "reverseSsh": {"enabled": false, "serverAddress": "ssh.example.com", "remotePort": 2222, "serverPort": 22,
                   "username": "gw", "authMode": "PASSWORD", "password": "secret"},
    "https": {"enabled": true, "wan": true, "lan": true, "port": 443},
    "nodeRed": {"lan": true, "wan": false},
    "icmp": {"respondToLan": true, "respondToWan": false, "enabled": true},
    "snmp": {"lan": false, "wan": false},
    "modbusSlave": {"lan": false, "enabled": false, "port": 502},
    "dosAttackPrevention": {"limitPerMinute": 60, "enabled": true, "limitBurst": 100},
    "bruteForcePrevention": {"enabled": true, "failAttempts": 4, "lockoutSeconds": 600}})";

// A device with or without the Node-RED capability.
void storeDevice(bool nodeRed) {
    // The stored configuration holds only the Node-RED capability flag. As the two Node-RED tests
    // show, RemoteAccess checks the nodeRed section according to this stored flag, so the flag is
    // stored before the settings are built.
    Json::Value document(Json::objectValue);
    document["system"]["capabilities"]["nodeRed"] = nodeRed;
    writeBoardFile("/var/config/db.json", document.toStyledString(), 0600);
    // The reload makes the database singleton see the file just written; a failed reload ends this
    // helper at once.
    ASSERT_TRUE(Database::instance().reload());
}

// One change to the valid document, and the exact refusal text the change must produce.
struct Case {
    std::string label;
    std::function<void(Json::Value&)> change;
    std::string error;  // "" when the document passes
};

// Each case starts from a fresh parse of `valid`, so changes never carry over between cases, and
// SCOPED_TRACE adds the label to any failure. The verdict must match the text: valid exactly when
// the expected error is empty, and code 400 on every refusal.
template <typename Settings>
void expectVerdicts(const char* valid, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json::Value data = parseJson(valid);
        c.change(data);
        Settings model(data);
        EXPECT_EQ(c.error.empty(), model.isValid());
        EXPECT_EQ(c.error, model.getError());
        if (!c.error.empty()) {
            EXPECT_EQ(400, model.getErrorCode());
        }
    }
}

TEST(RemoteAccessSettings, EachSectionIsCheckedInOrder) {
    storeDevice(true);
    // The cases test both sides of the timeout bound, 59 refused and 60 accepted. With both
    // ssh.port and icmp wrong, the port is reported, so the ssh section is checked first. Errors
    // name only the inner key, "[port]", not its section.
    expectVerdicts<RemoteAccess>(REMOTE_ACCESS, {
        {"valid", [](Json::Value&) {}, ""},
        {"timeout 59", [](Json::Value& d) { d["timeoutSeconds"] = 59; }, "[timeoutSeconds] can not be less than 60 seconds"},
        {"timeout 60", [](Json::Value& d) { d["timeoutSeconds"] = 60; }, ""},
        {"timeout as text", [](Json::Value& d) { d["timeoutSeconds"] = "300"; },
         "[timeoutSeconds] must be an unsigned integer"},
        {"ping limit missing", [](Json::Value& d) { d.removeMember("pingLimit"); }, "[pingLimit] property is not set"},
        {"inner keys name themselves", [](Json::Value& d) { d["ssh"]["port"] = -1; }, "[port] must be an unsigned integer"},
        {"unknown auth mode", [](Json::Value& d) { d["reverseSsh"]["authMode"] = "KERBEROS"; },
         "[authMode] must be one of PUBLIC_KEY, PRIVATE_KEY or PASSWORD"},
        {"reverse SSH server", [](Json::Value& d) { d["reverseSsh"]["serverAddress"] = "bad host"; },
         "[serverAddress] is not a valid ip address or domain name"},
        {"Node-RED checked with the capability", [](Json::Value& d) { d["nodeRed"] = 1; },
         "[nodeRed] must be an object"},
        {"the first failure decides", [](Json::Value& d) { d["ssh"]["port"] = "x"; d["icmp"] = 1; },
         "[port] must be an unsigned integer"},
        {"redirect without HTTPS", [](Json::Value& d) { d["https"]["enabled"] = false; },
         "HTTPS must be enabled if HTTP is to be redirected to HTTPS"},
        {"no redirect without HTTPS",
         [](Json::Value& d) { d["https"]["enabled"] = false; d["http"]["redirectToHttps"] = false; }, ""},
        {"brute force last", [](Json::Value& d) { d["bruteForcePrevention"]["failAttempts"] = true; },
         "[failAttempts] must be an unsigned integer"},
    });
}

// Without the capability the nodeRed section is not checked at all, so a text value and a missing
// key both pass.
TEST(RemoteAccessSettings, NodeRedIsLeftAloneWithoutTheCapability) {
    storeDevice(false);
    expectVerdicts<RemoteAccess>(REMOTE_ACCESS, {
        {"not an object", [](Json::Value& d) { d["nodeRed"] = "on"; }, ""},
        {"missing", [](Json::Value& d) { d.removeMember("nodeRed"); }, ""},
    });
}

// The accessors read incomplete or wrongly typed settings without failing. They fall back to
// prevention off, 3 attempts, a 300-second lockout, a 300-second timeout, HTTPS port 0 and HTTPS
// on the WAN off.
TEST(RemoteAccessSettings, AccessorsFallBackWhenTheSettingsAreIncomplete) {
    const struct {
        const char* data;
        bool prevention;
        uint32_t attempts, lockout, timeout, httpsPort;
        bool httpsWan;
    } cases[] = {
        {REMOTE_ACCESS, true, 4, 600, 300, 443, true},
        {"{}", false, 3, 300, 300, 0, false},
        {R"({"bruteForcePrevention": true, "timeoutSeconds": "90", "https": []})", false, 3, 300, 300, 0, false},
        {R"({"bruteForcePrevention": {"enabled": "yes", "failAttempts": -2}, "timeoutSeconds": 120})", false, 3, 300,
         120, 0, false},
    };
    // Row three has wrong types for whole sections ("https" as an array, the timeout as the text
    // "90"); row four has wrong types inside the brute-force section. In both rows only the
    // correctly typed timeout of 120 is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const RemoteAccess settings(parseJson(c.data));
        EXPECT_EQ(c.prevention, settings.isBruteForcePreventionEnabled());
        EXPECT_EQ(c.attempts, settings.getFailAttempts());
        EXPECT_EQ(c.lockout, settings.getLockoutSeconds());
        EXPECT_EQ(c.timeout, settings.getTimeoutSeconds());
        EXPECT_EQ(c.httpsPort, settings.getHttpsPort());
        EXPECT_EQ(c.httpsWan, settings.isHttpsWanEnabled());
    }
}

TEST(RouteSettings, AddressesThenMaskThenName) {
    // Masks are accepted as a prefix length from 1 to 32 or in dotted form; 0 and 33 both give
    // this text.
    const char* const MASK = "[mask] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)";
    // The cases show that empty ip and gateway values are accepted and that an invalid ip is
    // reported before an invalid mask. Names may hold up to 250 characters.
    expectVerdicts<Route>(R"({"name": "lab", "ip": "10.1.0.0", "mask": 16, "gateway": "192.168.2.254"})", {
        {"valid", [](Json::Value&) {}, ""},
        {"mask 0", [](Json::Value& d) { d["mask"] = 0; }, MASK},
        {"mask 33", [](Json::Value& d) { d["mask"] = 33; }, MASK},
        {"mask 32", [](Json::Value& d) { d["mask"] = 32; }, ""},
        {"dotted mask", [](Json::Value& d) { d["mask"] = "255.255.255.0"; }, ""},
        {"empty addresses", [](Json::Value& d) { d["ip"] = ""; d["gateway"] = ""; }, ""},
        {"address before mask", [](Json::Value& d) { d["ip"] = "256.1.1.1"; d["mask"] = 0; },
         "[ip] is not a valid ip address"},
        {"gateway", [](Json::Value& d) { d["gateway"] = "gw"; }, "[gateway] is not a valid ip address"},
        {"long name", [](Json::Value& d) { d["name"] = std::string(251, 'r'); },
         "[name] can be a maximum of 250 characters"},
    });
}

TEST(LldpSettings, RangesAndQuotes) {
    // Each range is tested at both ends and just outside them: an interval of 4 or 32769 is
    // refused while 5 and 32768 pass, and a hold of 1 or 11 is refused while 2 and 10 pass.
    const char* const INTERVAL = "bad [txInterval] property, out of range (5-32768).";
    const char* const HOLD = "bad [txHold] property, out of range (2-10).";
    // A negative interval fails the type check rather than the range check. When both texts hold a
    // quote, the system name is reported.
    expectVerdicts<Lldp>(R"({"enabled": true, "sysName": "gw", "sysDescr": "gateway", "txInterval": 30, "txHold": 4})", {
        {"valid", [](Json::Value&) {}, ""},
        {"interval 4", [](Json::Value& d) { d["txInterval"] = 4; }, INTERVAL},
        {"interval 5", [](Json::Value& d) { d["txInterval"] = 5; }, ""},
        {"interval 32768", [](Json::Value& d) { d["txInterval"] = 32768; }, ""},
        {"interval 32769", [](Json::Value& d) { d["txInterval"] = 32769; }, INTERVAL},
        {"negative interval", [](Json::Value& d) { d["txInterval"] = -5; }, "[txInterval] must be an unsigned integer"},
        {"hold 1", [](Json::Value& d) { d["txHold"] = 1; }, HOLD},
        {"hold 2", [](Json::Value& d) { d["txHold"] = 2; }, ""},
        {"hold 10", [](Json::Value& d) { d["txHold"] = 10; }, ""},
        {"hold 11", [](Json::Value& d) { d["txHold"] = 11; }, HOLD},
        {"quote in the name first", [](Json::Value& d) { d["sysName"] = "a\"b"; d["sysDescr"] = "\""; },
         "Illegal symbol \" in the System Name"},
        {"quote in the description", [](Json::Value& d) { d["sysDescr"] = "say \"hi\""; },
         "Illegal symbol \" in the System Description"},
    });
}

TEST(PolicySettings, TextUpTo60000Characters) {
    // The test starts from an empty policy, which passes. 60000 characters pass, 60001 are
    // refused, and a number fails the type check.
    expectVerdicts<Policy>(R"({"policy": ""})", {
        {"60000", [](Json::Value& d) { d["policy"] = std::string(60000, 'p'); }, ""},
        {"60001", [](Json::Value& d) { d["policy"] = std::string(60001, 'p'); },
         "[policy] can be a maximum of 60000 characters"},
        {"not text", [](Json::Value& d) { d["policy"] = 7; }, "[policy] must be a string"},
    });
}

}  // namespace

namespace {

// A version 2 pipe in client mode, with a domain-name address and both buffer settings. It passes
// as it is and is the base for the IpPipe cases and the migration test.
const char* const CLIENT_PIPE = R"({"__v": 2, "name": "SERIAL2IP", "description": "", "enabled": true,
    "source": "/dev/ttyS1", "mode": "CLIENT", "ip": "pipes.example.com", "port": 4001, "secondaryIp": "",
    "secondaryPort": 0, "activation": "ON-DEMAND", "termination": "ALWAYS-ON", "timeoutSeconds": 60,
    "sequence": "", "protocol": "TCP", "bufferTimeoutMs": 10, "serialReadBufSize": 1024})";

TEST(IpPipeSettings, ModeActivationTerminationProtocolAndBuffers) {
    // In client mode the address must be an IP address or a domain name. In SERVER mode the same
    // bad address passes, and so does an unknown activation.
    const char* const BAD_IP = "[ip] invalid IP Address or Domain name.";
    // A port of 70000, outside 1 to 65535, gets this text. A secondary address with port 4002
    // passes, and so does the base's empty address with port 0.
    const char* const BAD_PORT = "[secondaryPort] is not a valid port. This field can be set to a value between 1 and 65535";
    // The accepted terminations depend on the pipe's name: DTR-TOGGLE passes for SERIAL2IP but is
    // refused for BLUETOOTH2IP, with a shorter list. Version 1 pipes may omit the buffer settings
    // and version 2 pipes may not. bufferTimeoutMs is tested at 1000 and 1001, serialReadBufSize
    // at 0, 65536 and 65537.
    expectVerdicts<IpPipe>(CLIENT_PIPE, {
        {"valid", [](Json::Value&) {}, ""},
        {"client address", [](Json::Value& d) { d["ip"] = "not an address"; }, BAD_IP},
        {"server ignores the address",
         [](Json::Value& d) { d["ip"] = "not an address"; d["mode"] = "SERVER"; d["activation"] = "x"; }, ""},
        {"mode", [](Json::Value& d) { d["mode"] = "PEER"; }, "[mode] must be CLIENT or SERVER"},
        {"secondary port 70000", [](Json::Value& d) { d["secondaryPort"] = 70000; }, BAD_PORT},
        {"secondary server", [](Json::Value& d) { d["secondaryIp"] = "10.0.0.2"; d["secondaryPort"] = 4002; }, ""},
        {"activation", [](Json::Value& d) { d["activation"] = "NEVER"; },
         "[activation] must be ALWAYS-ON, ON-DEMAND, DTR-ASSERT, or CR when in client mode"},
        {"DTR toggle on serial", [](Json::Value& d) { d["termination"] = "DTR-TOGGLE"; }, ""},
        {"DTR toggle on Bluetooth", [](Json::Value& d) { d["termination"] = "DTR-TOGGLE"; d["name"] = "BLUETOOTH2IP"; },
         "[termination] must be ALWAYS-ON, TIMEOUT, or SEQUENCE"},
        {"unknown termination", [](Json::Value& d) { d["termination"] = "NEVER"; },
         "[termination] must be ALWAYS-ON, DTR-TOGGLE, TIMEOUT, or SEQUENCE"},
        {"timeout as text", [](Json::Value& d) { d["termination"] = "TIMEOUT"; d["timeoutSeconds"] = "30"; },
         "[timeoutSeconds] must be an unsigned integer"},
        {"timeout", [](Json::Value& d) { d["termination"] = "TIMEOUT"; d["timeoutSeconds"] = 30; }, ""},
        {"protocol", [](Json::Value& d) { d["protocol"] = "SCTP"; }, "[protocol] must be UDP, TCP, or SSL/TLS"},
        {"sequence needed always", [](Json::Value& d) { d.removeMember("sequence"); }, "[sequence] property is not set"},
        {"version 1 without buffers",
         [](Json::Value& d) { d["__v"] = 1; d.removeMember("bufferTimeoutMs"); d.removeMember("serialReadBufSize"); }, ""},
        {"version 2 without buffers", [](Json::Value& d) { d.removeMember("bufferTimeoutMs"); },
         "[bufferTimeoutMs] property is not set"},
        {"buffer bounds", [](Json::Value& d) { d["bufferTimeoutMs"] = 1000; d["serialReadBufSize"] = 65536; }, ""},
        {"buffer time 1001", [](Json::Value& d) { d["bufferTimeoutMs"] = 1001; }, "[bufferTimeoutMs] must be in range: 0-1000"},
        {"read buffer 65537", [](Json::Value& d) { d["serialReadBufSize"] = 65537; },
         "[serialReadBufSize] must be in range: 1-65536"},
        {"read buffer 0", [](Json::Value& d) { d["serialReadBufSize"] = 0; }, "[serialReadBufSize] must be in range: 1-65536"},
    });
}

// Three pipes are migrated into an empty list: an old pipe, an invalid one and a valid version 2
// one.
TEST(IpPipeSettings, MigrationRewritesVersionOnePipesAndDropsInvalidOnes) {
    Json::Value version1 = parseJson(CLIENT_PIPE);
    // With "__v" and both buffer settings removed, this pipe is migrated as a version 1 pipe.
    version1.removeMember("__v");
    version1.removeMember("bufferTimeoutMs");
    version1.removeMember("serialReadBufSize");
    Json::Value invalid = parseJson(CLIENT_PIPE);
    invalid["protocol"] = "SCTP";
    Json::Value delta(Json::objectValue);
    delta["ipPipes"].append(version1);
    delta["ipPipes"].append(invalid);
    delta["ipPipes"].append(parseJson(CLIENT_PIPE));
    Json::Value destination = parseJson(R"({"ipPipes": []})");

    // doMigrate is expected to return true even though one pipe of the delta is dropped.
    NRV::GWX::IpPipesController controller;
    ASSERT_TRUE(controller.doMigrate(destination, delta));
    // The old pipe gains version 2, a buffer timeout of 0 and a read buffer of 1024, and keeps
    // every other key. The invalid pipe is dropped, and the two that remain keep their order.
    Json::Value expected = version1;
    expected["__v"] = 2;
    expected["bufferTimeoutMs"] = 0;
    expected["serialReadBufSize"] = 1024;
    ASSERT_EQ(2u, destination["ipPipes"].size());
    EXPECT_EQ(expected, destination["ipPipes"][0]);
    EXPECT_EQ(parseJson(CLIENT_PIPE), destination["ipPipes"][1]);
}

}  // namespace
