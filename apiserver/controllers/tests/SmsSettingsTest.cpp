// The SMS settings: their refusals in order, the command master switch that
// follows the switches, and the password texts taken from the radio's IMEI.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "RadioStandIns.h"
#include "TestRoot.h"
#include "controllers/radio/SmsSettings.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::SMS;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

// Reads the defaults shipped in the source tree, so the tests follow any change to them.
std::string shippedDefaults() {
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json");
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

Json::Value shippedSms() { return parseJson(shippedDefaults())["sms"]; }

// Objects merged member by member, anything else replaced.
void mergeInto(Json::Value& target, const Json::Value& change) {
    // Arrays are replaced whole, so a change to the whitelist numbers sets the entire list. A
    // target member that is not an object is replaced as well.
    for (const std::string& key : change.getMemberNames()) {
        if (change[key].isObject() && target[key].isObject()) mergeInto(target[key], change[key]);
        else target[key] = change[key];
    }
}

class SmsSettings : public ::testing::Test {
protected:
    // Each test starts from a database that holds only the shipped sms section, beside a board
    // defaults file. The reload makes SMS objects read these values.
    void SetUp() override {
        writeBoardFile("/etc/db_default.json", shippedDefaults());
        Json::Value root(Json::objectValue);
        root["sms"] = shippedSms();
        writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
        RadioTesting::installStandIn("cellctl", "/usr/bin/cellctl");
        RadioTesting::removeFixture("cellctl");
    }
    void TearDown() override {
        NRV::Testing::removeBoardPath("/usr/bin/cellctl");
        RadioTesting::removeFixture("cellctl");
    }
};

// The cases cover type checks that name the field, a 250-character limit on customText, and the
// rule that a command switch needs the password or the whitelist. The master switch alone passes,
// because it is set from the command switches rather than checked by itself. A custom password of
// six characters passes, while five or a space are refused. customText is not checked while the
// password is off.
TEST_F(SmsSettings, ChecksRefuseWithTheirTextsInOrder) {
    struct Case {
        const char* name;
        std::string change;  // merged into the shipped settings
        bool valid;
        const char* error;
    };
    const Case cases[] = {
        {"shipped", "{}", true, ""},
        {"limit not a number", R"({"sentLimit": "ten"})", false, "[sentLimit] must be an unsigned integer"},
        {"negative resend", R"({"resendLimit": -1})", false, "[resendLimit] must be an unsigned integer"},
        {"switch not a boolean", R"({"smsCommands": {"pingEnabled": 1}})", false, "[pingEnabled] must be a boolean"},
        {"custom text too long", R"({"smsCommands": {"password": {"customText": ")" + std::string(251, 'x') + R"("}}})",
         false, "[customText] can be a maximum of 250 characters"},
        {"whitelist number not a string", R"({"smsCommands": {"whitelist": {"numbers": ["+1555", 5]}}})", false,
         "[whitelist][numbers][1] must be a string"},
        {"command without password or whitelist",
         R"({"smsCommands": {"pingEnabled": true, "password": {"enabled": false}}})", false,
         "Password or Whitelist must be enabled."},
        {"command with whitelist only",
         R"({"smsCommands": {"pingEnabled": true, "password": {"enabled": false}, "whitelist": {"enabled": true}}})",
         true, ""},
        {"master switch alone follows the switches",
         R"({"smsCommands": {"enabled": true, "password": {"enabled": false}}})", true, ""},
        {"custom password of six", R"({"smsCommands": {"password": {"useCustomPassword": true, "customText": "abc123"}}})",
         true, ""},
        {"custom password of five", R"({"smsCommands": {"password": {"useCustomPassword": true, "customText": "abc12"}}})",
         false, "Invalid Password."},
        {"custom password with a space",
         R"({"smsCommands": {"password": {"useCustomPassword": true, "customText": "abc 123"}}})", false,
         "Invalid Password."},
        {"custom text unused while the password is off",
         R"({"smsCommands": {"password": {"enabled": false, "useCustomPassword": true, "customText": "x"}}})", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value settings = shippedSms();
        mergeInto(settings, parseJson(c.change));
        SMS sms(settings);
        EXPECT_EQ(c.valid, sms.isValid());
        if (c.valid) continue;
        // The refusal text is matched as a substring, since getError may hold more. Every refusal
        // carries code 400.
        EXPECT_NE(std::string::npos, sms.getError().find(c.error)) << sms.getError();
        EXPECT_EQ(400, sms.getErrorCode());
    }
}

TEST_F(SmsSettings, TheMasterSwitchIsStoredAsTheSwitchesSayAndARefusedEditStoresNothing) {
    SMS on;
    // Only rebootEnabled changes. The stored master switch turns on because a command switch is
    // on.
    ASSERT_TRUE(on.setData(parseJson(R"({"smsCommands": {"rebootEnabled": true}})")));
    ASSERT_TRUE(on.validateAndSave()) << on.getError();
    EXPECT_TRUE(SMS()["smsCommands"]["enabled"].asBool());

    SMS refused;
    ASSERT_TRUE(refused.setData(parseJson(R"({"smsCommands": {"password": {"enabled": false}}})")));
    // With the password off and reboot still enabled, neither password nor whitelist is enabled,
    // so the edit is refused. A fresh SMS still reads the password as enabled.
    EXPECT_FALSE(refused.validateAndSave());
    EXPECT_TRUE(SMS()["smsCommands"]["password"]["enabled"].asBool());

    SMS off;
    ASSERT_TRUE(off.setData(parseJson(R"({"smsCommands": {"rebootEnabled": false}})")));
    ASSERT_TRUE(off.validateAndSave()) << off.getError();
    // With the only command switch off, the stored master switch goes off again.
    EXPECT_FALSE(SMS()["smsCommands"]["enabled"].asBool());
}

TEST_F(SmsSettings, PasswordTextsComeFromTheLastSixCharactersOfTheImei) {
    struct Case {
        const char* name;
        const char* imei;  // null: the tool fails
        bool useCustom;
        const char* defaultText;
        const char* text;
    };
    // The line end is dropped before the last six characters are taken: "353456789012345\n" gives
    // "012345" and "1234567" gives "234567". An IMEI of only six characters, or a failing tool,
    // leaves defaultText as it was. text is the custom text when useCustomPassword is on, else
    // defaultText.
    const Case cases[] = {
        {"fifteen digits with a line end", "353456789012345\n", false, "012345", "012345"},
        {"custom password in use", "353456789012345\n", true, "012345", "secret1"},
        {"seven characters", "1234567", false, "234567", "234567"},
        {"six characters keep the old text", "123456\n", false, "kept", "kept"},
        {"failing tool keeps the old text", nullptr, false, "kept", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the fixture first, so the failing-tool case really runs without an
        // IMEI.
        RadioTesting::removeFixture("cellctl");
        if (c.imei != nullptr) RadioTesting::setFixture("cellctl/imei", c.imei);
        Json::Value settings = shippedSms();
        Json::Value& password = settings["smsCommands"]["password"];
        password["defaultText"] = "kept";
        password["useCustomPassword"] = c.useCustom;
        password["customText"] = "secret1";
        SMS::applyPasswordTexts(settings);
        EXPECT_EQ(c.defaultText, password["defaultText"].asString());
        EXPECT_EQ(c.text, password["text"].asString());
    }
    // The defaults carry them too.
    RadioTesting::setFixture("cellctl/imei", "353456789012345\n");
    // fetchDefaults applies the same rule, so the IMEI's last six characters show up as its
    // password text.
    EXPECT_EQ("012345", SMS().fetchDefaults()["smsCommands"]["password"]["text"].asString());
}

}  // namespace
