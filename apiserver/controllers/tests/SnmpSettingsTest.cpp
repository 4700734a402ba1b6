// The SNMP settings checks and the move of old (version 1) SNMP settings
// into the current layout.
#include <string>

#include <gtest/gtest.h>

#include "LogCapture.h"

#include "../../core/tests/JsonFixture.h"
#include "controllers/system/Snmp.h"
#include "controllers/system/SnmpController.h"

using NRV::GWX::Snmp;
using NRV::GWX::SnmpController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// One SNMP user or receiver with all nine members; `extra` adds members.
std::string user(const std::string& label, bool enabled, const std::string& version,
                 const std::string& community = "public", const std::string& username = "",
                 const std::string& authProto = "", const std::string& authPass = "",
                 const std::string& privProto = "", const std::string& privPass = "",
                 const std::string& extra = "") {
    // jsoncpp keeps object members sorted by key, so the member order of the text does not follow
    // the order of these assignments.
    Json::Value value(Json::objectValue);
    value["label"] = label;
    value["enabled"] = enabled;
    value["version"] = version;
    value["community"] = community;
    value["username"] = username;
    value["authProto"] = authProto;
    value["authPass"] = authPass;
    value["privProto"] = privProto;
    value["privPass"] = privPass;
    std::string text = compactJson(value);
    if (!extra.empty()) text = text.substr(0, text.size() - 1) + "," + extra + "}";
    return text;
}

// A receiver is a user with empty v3 fields plus an address member. The case with no address shows
// that receivers need that member.
std::string receiver(const std::string& label, bool enabled, const std::string& version,
                     const std::string& address = "10.0.0.9", const std::string& community = "public") {
    return user(label, enabled, version, community, "", "", "", "", "", "\"address\":\"" + address + "\"");
}

// Builds a whole settings document with the server always enabled. users, receivers and addresses
// are spliced into the arrays as raw text, so an empty string gives an empty array.
// engineIdDefault is fixed.
std::string settings(const std::string& users, const std::string& receivers = "",
                     const std::string& addresses = "", bool trapsEnabled = false,
                     const std::string& engineId = "0x8000e7b5800102030405060708") {
    return R"({"server": {"enabled": true, "users": [)" + users + R"(], "allowedAddresses": [)" + addresses +
           R"(]}, "traps": {"enabled": )" + (trapsEnabled ? "true" : "false") + R"(, "receivers": [)" + receivers +
           R"(], "engineId": ")" + engineId + R"(", "engineIdDefault": "0x8000e7b5800102030405060708"}})";
}

// Joins count copies with commas, for example repeat("x", 3) gives "x,x,x". A count of 0 gives "".
std::string repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + piece;
    return text;
}

// Labels c0, c1, ... and communities community0, community1, ... are all distinct. Only the count
// limits can fail, never the duplicate-label or duplicate-community rules.
std::string numbered(int count, bool enabled) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i ? "," : "") + user("c" + std::to_string(i), enabled, "v1v2c", "community" + std::to_string(i));
    }
    return text;
}

// 64 hex digits is 32 octets, the largest engine ID accepted. One more digit is refused.
const std::string HEX64(64, 'a');

struct ValidationCase {
    const char* what;
    std::string data;
    std::string error;  // empty: valid
};

// Each row checks one rule. The second and third rows show that a disabled user skips the member
// checks but still has its label checked: a 32-character label fails. The "wrong type" row passes
// a user with only three of the nine members.
TEST(SnmpSettings, ValidationTable) {
    const ValidationCase cases[] = {
        {"empty lists", settings(""), ""},
        {"a disabled user is valid whatever it holds", settings(user("off", false, "bogus", "", "x", "??")), ""},
        {"a disabled user with a 32-character label", settings(user(std::string(32, 'l'), false, "v1v2c")),
         "Configuration name is too long"},
        {"an empty label", settings(user("", false, "v1v2c")), "Configuration name can not be empty"},
        {"a member of the wrong type", settings(R"({"label": "a", "enabled": true, "version": "v1v2c"})"),
         "Invalid user credentials"},
        {"v3 without authentication needs no password",
         settings(user("v3", true, "v3", "", "operator", "", "", "nonsense")), ""},
        {"v3 with SHA1 and no privacy", settings(user("v3", true, "v3", "", "operator", "SHA1", "12345678")), ""},
        {"v3 with an unknown privacy protocol",
         settings(user("v3", true, "v3", "", "operator", "SHA1", "12345678", "AES", "12345678")),
         "Encryption protocol AES is not supported"},
        {"v3 with an unknown authentication protocol", settings(user("v3", true, "v3", "", "operator", "SHA256")),
         "Authentication protocol SHA256 is not supported"},
        {"a short security name", settings(user("v3", true, "v3", "", "op")),
         "Security name must be at least 5 characters long"},
        {"an empty authentication password", settings(user("v3", true, "v3", "", "operator", "MD5")),
         "Authentication password can not be empty"},
        {"a short authentication password", settings(user("v3", true, "v3", "", "operator", "MD5", "1234567")),
         "Authentication password must be at least 8 characters long"},
        {"a quote in the authentication password",
         settings(user("v3", true, "v3", "", "operator", "MD5", "1234\"5678")),
         "Illegal symbol \" in the Authentication Password"},
        {"an empty encryption password",
         settings(user("v3", true, "v3", "", "operator", "MD5", "12345678", "DES")),
         "Encryption password can not be empty"},
        {"a 129-character encryption password",
         settings(user("v3", true, "v3", "", "operator", "MD5", "12345678", "AES-128", std::string(129, 'p'))),
         "Encryption password is too long"},
        {"a short encryption password",
         settings(user("v3", true, "v3", "", "operator", "MD5", "12345678", "DES", "1234567")),
         "Encryption password must be at least 8 characters long"},
        {"a server user of version v1", settings(user("v1", true, "v1")), "Unsupported SNMP version v1"},
        {"an empty community", settings(user("c", true, "v1v2c", "")), "Community name can not be empty"},
        {"a 129-character community", settings(user("c", true, "v1v2c", std::string(129, 'c'))),
         "Community name is too long"},
        {"a quote in the community", settings(user("c", true, "v1v2c", "pub\"lic")),
         "Illegal symbol \" in the Community Name"},
        {"a fourth enabled user among four", settings(numbered(4, true)),
         "Maximum allowed number of enabled SNMP Server Configurations is 3"},
        {"a sixth user", settings(numbered(6, false)), "Maximum allowed number of SNMP Server Configurations is 5"},
        {"two users with one label", settings(user("same", false, "v1v2c") + "," + user("same", false, "v1v2c")),
         "Server configuration \"same\" already exists."},
        {"two enabled users with one community",
         settings(user("a", true, "v1v2c") + "," + user("b", true, "v1v2c")),
         "Server configuration for the community string is already enabled."},
        {"the same two, one disabled", settings(user("a", true, "v1v2c") + "," + user("b", false, "v1v2c")), ""},
        {"two enabled v3 users with one name",
         settings(user("a", true, "v3", "", "operator") + "," + user("b", true, "v3", "", "operator")),
         "Server configuration for user \"operator\" is already enabled."},
        {"an allowed address twice",
         settings("", "", R"({"address": "10.0.0.1", "prefix": "24"}, {"address": "10.0.0.1", "prefix": "16"})"),
         "SNMP allowed address 10.0.0.1 already exists."},
        {"receivers may share a community", settings("", receiver("r1", true, "v1") + "," + receiver("r2", true, "v2c")),
         ""},
        {"a receiver of v1 is checked by the community rules", settings("", receiver("r", true, "v1", "10.0.0.9", "")),
         "Community name can not be empty"},
        {"two receivers with one label", settings("", receiver("r", false, "v1") + "," + receiver("r", false, "v1")),
         "Trap destination \"r\" already exists."},
        {"an enabled receiver without an address", settings("", receiver("r", true, "v2c", "")),
         "IP address can not be empty"},
        {"an enabled receiver with a host name", settings("", receiver("r", true, "v2c", "traps.example.com")),
         "Invalid IP address"},
        {"a receiver without an address", settings("", user("r", false, "v1")), "Invalid trap destination object"},
        {"a fourth enabled receiver", settings("", repeat(receiver("r", true, "v1"), 4)),
         "Maximum allowed number of enabled SNMP Trap Servers is 3"},
        {"a sixth receiver", settings("", repeat(receiver("r", false, "v1"), 6)),
         "Maximum allowed number of SNMP Trap Servers is 5"},
        {"traps on, 5-octet engine ID", settings("", "", "", true, "0x0102030405"), ""},
        {"traps on, 4-octet engine ID", settings("", "", "", true, "0x01020304"),
         "The Security Engine ID must be a hex number between 5 and 32 octets long. For example, 0x0102030405."},
        {"traps on, 64 hex digits", settings("", "", "", true, "0X" + HEX64), ""},
        {"traps on, 65 hex digits", settings("", "", "", true, "0X" + HEX64 + "a"),
         "The Security Engine ID must be a hex number between 5 and 32 octets long. For example, 0x0102030405."},
        {"traps on, not hex", settings("", "", "", true, "0x01020304zz"),
         "The Security Engine ID must be a hex number between 5 and 32 octets long. For example, 0x0102030405."},
        {"traps off, any engine ID", settings("", "", "", false, "anything at all"), ""},
    };
    for (const ValidationCase& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case builds its own Snmp from the parsed text. When validity does not match, the
        // stream shows the error text. A refused case must give both the exact text and code 400.
        Snmp snmp(parseJson(test.data));
        const bool valid = snmp.isValid();
        EXPECT_EQ(test.error.empty(), valid) << snmp.getError();
        if (!test.error.empty()) {
            EXPECT_EQ(test.error, snmp.getError());
            EXPECT_EQ(400, snmp.getErrorCode());
        }
    }
}

TEST(SnmpSettings, EngineIdDefaultIsGeneratedOnceAndFillsAnEmptyEngineId) {
    // settings fills engineIdDefault, so it is cleared here to make prepareDefaults generate one.
    Snmp fresh(parseJson(settings("", "", "", false, "")));
    fresh["traps"]["engineIdDefault"] = "";
    fresh.prepareDefaults();
    const std::string generated = fresh["traps"]["engineIdDefault"].asString();
    // 28 characters is "0x" plus 26 hex digits, 13 octets. The fixed prefix is checked as given,
    // and the generated value is also copied into the empty engineId.
    EXPECT_EQ(28u, generated.size()) << generated;
    EXPECT_EQ(0u, generated.find("0x8000e7b580")) << generated;
    EXPECT_EQ(generated, fresh["traps"]["engineId"].asString());

    // When engineId is already set, it is kept as it is, while the empty default is still
    // generated.
    Snmp kept(parseJson(settings("", "", "", false, "0x0102030405")));
    kept["traps"]["engineIdDefault"] = "";
    kept.prepareDefaults();
    EXPECT_EQ("0x0102030405", kept["traps"]["engineId"].asString());
    EXPECT_NE("", kept["traps"]["engineIdDefault"].asString());
}

// The current (version 2) base the migration starts from.
const char* const BASE = R"({"snmp": {"__v": 2,
    "server": {"enabled": false, "users": [], "allowedAddresses": []},
    "traps": {"enabled": false, "receivers": [], "engineId": "", "engineIdDefault": ""}}})";

// Each case pairs an old-layout delta with the "snmp" collection the migration must produce from
// BASE.
struct MigrationCase {
    const char* what;
    const char* delta;
    const char* expected;  // the "snmp" collection after the migration
};

TEST(SnmpSettings, MigratesOldSettings) {
    const MigrationCase cases[] = {
        {"an empty read community becomes the fallback and the server is enabled",
         R"({"snmp": {"snmpV1V2c": {"enabled": true, "roCommunity": "", "allowedAddresses": [
                {"address": "10.0.0.1", "prefix": "24"}, {"address": "10.0.0.1", "prefix": "16"},
                {"address": "10.0.0.3", "prefix": "255.255.0.0"}]},
             "snmpV3": {"enabled": false, "username": "", "password": ""},
             "traps": {"enabled": true, "ipAddress": "10.0.0.9", "version": "v3",
                       "snmpV3": {"username": "trapper", "password": "trapsecret", "engineId": "",
                                  "engineIdDefault": "0x8000e7b5800102030405060708"}}}})",
         R"({"__v": 2,
             "server": {"enabled": true,
                "users": [{"label": "SNMP v1v2c", "enabled": true, "version": "v1v2c", "community": "vireon",
                           "username": "", "authProto": "", "authPass": "", "privProto": "", "privPass": ""},
                          {"label": "SNMP v3", "enabled": false, "version": "v3", "community": "",
                           "username": "", "authProto": "MD5", "authPass": "", "privProto": "", "privPass": ""}],
                "allowedAddresses": [{"address": "10.0.0.1", "prefix": "24"},
                                     {"address": "10.0.0.3", "prefix": "255.255.0.0"}]},
             "traps": {"enabled": true,
                "receivers": [{"label": "SNMP Trap v3", "enabled": true, "version": "v3", "community": "",
                               "username": "trapper", "authProto": "MD5", "authPass": "trapsecret",
                               "privProto": "", "privPass": "", "address": "10.0.0.9"}],
                "engineId": "0x8000e7b5800102030405060708",
                "engineIdDefault": "0x8000e7b5800102030405060708"}})"},
        {"an unknown trap version adds no receiver and leaves traps off",
         R"({"snmp": {"snmpV1V2c": {"enabled": false, "roCommunity": "private", "allowedAddresses": []},
             "snmpV3": {"enabled": true, "username": "operator", "password": "v3secret1"},
             "traps": {"enabled": true, "ipAddress": "10.0.0.9", "version": "v2",
                       "snmpV2c": {"community": "traps"},
                       "snmpV3": {"engineId": "0x0102030405", "engineIdDefault": "0x0a0b0c0d0e"}}}})",
         R"({"__v": 2,
             "server": {"enabled": true,
                "users": [{"label": "SNMP v1v2c", "enabled": false, "version": "v1v2c", "community": "private",
                           "username": "", "authProto": "", "authPass": "", "privProto": "", "privPass": ""},
                          {"label": "SNMP v3", "enabled": true, "version": "v3", "community": "",
                           "username": "operator", "authProto": "MD5", "authPass": "v3secret1", "privProto": "",
                           "privPass": ""}],
                "allowedAddresses": []},
             "traps": {"enabled": false, "receivers": [], "engineId": "0x0102030405",
                       "engineIdDefault": "0x0a0b0c0d0e"}})"},
        {"a delta of the current version is merged member by member",
         R"({"snmp": {"__v": 2, "server": {"enabled": true}}})",
         R"({"__v": 2, "server": {"enabled": true, "users": [], "allowedAddresses": []},
             "traps": {"enabled": false, "receivers": [], "engineId": "", "engineIdDefault": ""}})"},
    };
    // One controller serves all three cases, and each case starts from a fresh parse of BASE.
    SnmpController controller;
    for (const MigrationCase& test : cases) {
        SCOPED_TRACE(test.what);
        Json::Value base = parseJson(BASE);
        NRV::Testing::LogCapture log;
        // migrate returns true when it changes base. On failure the captured log is shown to
        // explain why.
        EXPECT_TRUE(controller.migrate(base, parseJson(test.delta))) << log.text();
        EXPECT_EQ(parseJson(test.expected), base["snmp"]) << compactJson(base["snmp"]);
        // The old and new settings are dumped to the log, their secrets masked.
        for (const char* secret : {"trapsecret", "v3secret1", "private\""}) {
            EXPECT_EQ(std::string::npos, log.text().find(secret)) << secret;
        }
    }
}

TEST(SnmpSettings, NewerBaseVersionStopsTheMigration) {
    Json::Value base = parseJson(BASE);
    // A base version of 3 is newer than this migration handles. migrate must return false and
    // leave base equal to the copy taken before the call.
    base["snmp"]["__v"] = 3;
    const Json::Value before = base;
    SnmpController controller;
    EXPECT_FALSE(controller.migrate(base, parseJson(R"({"snmp": {"server": {"enabled": true}}})")));
    EXPECT_EQ(before, base);
}

}  // namespace
