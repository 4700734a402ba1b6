/*
 * Tests the table of secret places per request path. namesSecret tells whether a slash-separated
 * path is at or inside a secret. leaveOut strips secret members in place from a parsed answer at
 * any depth below the given entry point. mayHoldSecret decides from the path and the raw text
 * whether the answer must be parsed at all. Results are compared as compact JSON, so the expected
 * texts list members in name order.
 */
#include "core/SecretMembers.h"

#include <gtest/gtest.h>

#include "JsonFixture.h"

namespace {
namespace SecretMembersCases {

using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
namespace SecretMembers = NRV::API::SecretMembers;

// Numeric segments such as 0, 1 or 0080000000000001 are matched like names, and the parent object
// of a secret is not itself a secret, as smtp and the bare session path show.
TEST(SecretMembers, PathsAtOrInsideASecretAreNamed) {
    const struct {
        const char* path;
        bool secret;
    } cases[] = {
        {"smtp/password", true},
        {"smtp", false},
        {"smtp/server", false},
        {"wifi/ap/security/keys/0", true},
        {"snmp/traps/receivers/1/authPass", true},
        {"sms/smsCommands/password/customText", true},
        // A "password" object of the SMS settings holds more than the secret.
        {"sms/smsCommands/password", false},
        {"lora/sessions/0080000000000001/app_senc_key", true},
        {"lora/sessions/0080000000000001", false},
        {"ovpnTunnels/0/config", false},
        // Entry points without secrets, and names that only look alike.
        {"status/password", false},
        {"smtp/passwords", false},
        {"", false},
    };
    // The path is streamed with each failure, so the failing row is named.
    for (const auto& row : cases) EXPECT_EQ(row.secret, SecretMembers::namesSecret(row.path)) << row.path;
}

// Each row parses the answer, strips it for its path and compares the compact text: an object that
// lost every member stays as {}, and a config string loses only its key blocks while keeping its
// lines.
TEST(SecretMembers, AnswersLoseTheSecretsAtAnyDepthAndKeepTheRest) {
    const struct {
        const char* path;
        const char* answer;
        const char* left;
    } cases[] = {
        {"smtp", R"({"server": "mx", "password": "p", "passwords": 1})", R"({"passwords":1,"server":"mx"})"},
        {"snmp/traps", R"({"receivers": [{"community": "c", "label": "a"}, {"authPass": "x", "privPass": "y"}]})",
         R"({"receivers":[{"label":"a"},{}]})"},
        {"sms", R"({"smsCommands": {"password": {"enabled": true, "customText": "s", "text": "s", "defaultText": "d"}}})",
         R"({"smsCommands":{"password":{"enabled":true}}})"},
        {"lora/sessions", R"([{"deveui": "d", "nwk_senc_key": "k", "app_senc_key": "k"}])", R"([{"deveui":"d"}])"},
        {"ovpnTunnels", R"([{"config": "client\n<key>\nK\n</key>\nremote r\n"}])", R"([{"config":"client\nremote r\n"}])"},
        {"ovpnTunnels/0/config", R"("client\n<tls-auth>\nT\n</tls-auth>\n")", R"("client\n")"},
        // Another entry point's members of the same names stay.
        {"status", R"({"password": "p", "psk": "q"})", R"({"password":"p","psk":"q"})"},
    };
    for (const auto& row : cases) {
        Json::Value answer = parseJson(row.answer);
        // leaveOut changes the parsed value in place and returns nothing used here; the check
        // reads the same value afterwards.
        SecretMembers::leaveOut(row.path, answer);
        EXPECT_EQ(row.left, compactJson(answer)) << row.path;
    }
}

// Both false rows would otherwise be parsed for nothing: the lora/devices text holds "key" only as
// a value, and status is an entry point without secrets.
TEST(SecretMembers, OnlyAnswerTextsThatMayHoldASecretAreRead) {
    EXPECT_TRUE(SecretMembers::mayHoldSecret("lora/sessions", R"([{"app_senc_key": "k"}])"));
    EXPECT_FALSE(SecretMembers::mayHoldSecret("lora/devices", R"([{"deveui": "d", "name": "key"}])"));
    EXPECT_FALSE(SecretMembers::mayHoldSecret("status", R"({"password": "p"})"));
}

}  // namespace SecretMembersCases
}  // namespace
