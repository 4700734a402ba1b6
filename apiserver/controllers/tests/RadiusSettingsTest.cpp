// The RADIUS client settings: which members are looked at in which state,
// and the refusal texts the web forms show.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/system/Radius.h"

using NRV::GWX::Radius;
using NRV::Testing::parseJson;

namespace {

// Authentication and accounting on, one server, every member valid.
const char* const VALID = R"({
    "authEnabled": true, "acctEnabled": true, "timeout": 3, "retries": 2,
    "host": "10.0.0.5", "authPort": 1812, "acctPort": 1813,
    "secondaryHost": "", "secondaryAuthPort": 0, "secondaryAcctPort": 0,
    "secret": "s3cr3t", "authType": "EAP-TTLSv0/PAP", "checkServer": true,
    "anonymousEnabled": false, "anonymousId": "anonymous"})";

// Parses VALID, then replaces each top-level member named in `changes` with its value, so "{}"
// gives VALID unchanged and {"timeout": -1} gives VALID with only the timeout wrong; the
// replacement is whole-member, not merged.
Json::Value settingsWith(const std::string& changes) {
    Json::Value settings = parseJson(VALID);
    const Json::Value overrides = parseJson(changes);
    for (const std::string& key : overrides.getMemberNames()) settings[key] = overrides[key];
    return settings;
}

// Each case breaks or drops members of VALID; the refusal texts are compared exactly, including
// their trailing and doubled spaces. The second case shows that with authEnabled false the empty
// host, ports and secret are accepted even though acctEnabled stays true.
TEST(RadiusSettings, ChecksTheMembersThatTheStateUsesWithTheFormTexts) {
    const struct {
        const char* changes;
        // A refusal is a valid case exactly when its first character is the terminator.
        const char* refusal;  // "" when valid
    } cases[] = {
        {"{}", ""},
        {R"({"authEnabled": false, "host": "", "authPort": 0, "acctPort": 0, "secret": ""})", ""},
        {R"({"authEnabled": "yes"})", "RADIUS server settings authEnabled is not valid "},
        {R"({"acctEnabled": 1})", "RADIUS server settings acctEnabled is not valid "},
        {R"({"timeout": -1})", "RADIUS server settings timeout is not valid "},
        {R"({"timeout": "3"})", "RADIUS server settings timeout is not valid "},
        {R"({"retries": null})", "RADIUS server settings retries is not valid "},
        {R"({"authPort": 0})", "RADIUS primary server settings is not valid  host: 10.0.0.5 authPort: 0"},
        {R"({"host": "bad host!"})", "RADIUS primary server settings is not valid  host: bad host! authPort: 1812"},
        {R"({"host": "radius.example.com"})", ""},
        {R"({"acctPort": 0})", "RADIUS primary server settings is not valid acctEnabled: 1 acctPort: 0"},
        {R"({"acctEnabled": false, "acctPort": 0, "secondaryHost": "10.0.0.6", "secondaryAuthPort": 1812})", ""},
        {R"({"secondaryHost": "10.0.0.6"})",
         "RADIUS secondary server settings is not valid secondaryHost: 10.0.0.6 secondaryAuthPort: 0"},
        {R"({"secondaryHost": "10.0.0.6", "secondaryAuthPort": 1812})",
         "RADIUS secondary server settings is not valid acctEnabled: 1 secondaryAcctPort: 0"},
        {R"({"secondaryHost": "10.0.0.6", "secondaryAuthPort": 1812, "secondaryAcctPort": 1813})", ""},
        {R"({"secret": ""})", "RADIUS shared secret key is not valid secret: "},
        {R"({"secret": 12})", "RADIUS shared secret key is not valid secret: "},
        {R"({"authType": "EAP-TLS"})", "Only PAP, EAP-TTLSv0/PAP and EAP-PEAPv0/MSCHAPv2 are supported."},
        {R"({"authType": 1})", "RADIUS server settings authType is not valid "},
        {R"({"authType": "PAP"})", ""},
        {R"({"authType": "EAP-PEAPv0/MSCHAPv2"})", ""},
        {R"({"checkServer": "no"})", "RADIUS server settings checkServer is not valid "},
        {R"({"anonymousEnabled": 0})", "RADIUS server settings anonymousEnabled is not valid "},
        {R"({"authType": "PAP", "anonymousId": ""})", "RADIUS anonymous id is not valid anonymousId: "},
    };
    // Each case builds its own Radius, so no error text from an earlier case can be compared
    // against a later one.
    for (const auto& c : cases) {
        Radius radius(settingsWith(c.changes));
        const bool valid = radius.isValid();
        // The changes and the actual error are streamed so a failed expectation names the case
        // that broke.
        EXPECT_EQ(c.refusal[0] == '\0', valid) << c.changes << " " << radius.getError();
        // A valid case has no error text or code to check.
        if (valid) continue;
        EXPECT_EQ(c.refusal, radius.getError()) << c.changes;
        // Every refusal in the table, whichever member fails, is expected to carry code 400.
        EXPECT_EQ(400, radius.getErrorCode()) << c.changes;
    }
}

// The refusal text for a 251-character secret ends right after "secret: ", the same text as for an
// empty secret, so the value is not echoed back.
TEST(RadiusSettings, AnOverLongSecretIsRefusedWithoutRepeatingIt) {
    // Only 'k' characters are spliced into the JSON text, so no escaping is needed.
    Radius radius(settingsWith(R"({"secret": ")" + std::string(251, 'k') + R"("})"));
    EXPECT_FALSE(radius.isValid());
    EXPECT_EQ("RADIUS shared secret key is not valid secret: ", radius.getError());
}

}  // namespace
