// Password rules and the boot loader through lighttpd and the real apiserver,
// with the board tools' stand-ins that scripts/lay-out-root installs.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiServerPasswordRulesCases {

using namespace NRV::Testing;

// The PAM password file the server rewrites from the stored rules.
const char* const PAM_FILE = "/var/run/common-password";
// The options a boot leaves behind (minlen=3, no classes or credits), so the expectations below
// show that the server rewrote the file.
const char* const OPTIONS_BEFORE_START =
    "password requisite pam_pwquality.so retry=3 minlen=3 minclass=0 lcredit=0 ucredit=0 dcredit=0 ocredit=0\n"
    "password required pam_unix.so obscure use_authtok sha512\n";

class ApiServerPasswordRules : public ::testing::Test {
protected:
    void SetUp() override {
        // The run folder as a boot leaves it: the board's options, not ours.
        writeBoardFile(PAM_FILE, OPTIONS_BEFORE_START);
        // The stored rules: minimum length 10, two character classes, one lowercase letter and two
        // numerals, with creditMode off.
        writeBoardFile("/var/config/db.json", R"({"users": [], "passwordComplexityRules": {
            "minPasswordLength": 10, "maxPasswordLength": 0, "minCharClasses": 2, "creditMode": false,
            "charactersNotPermitted": "", "minLowerCaseChars": 1, "minUpperCaseChars": 0, "minNumeralChars": 2,
            "minOtherChars": 0, "lowerCaseExtraCreditCap": 0, "upperCaseExtraCreditCap": 0,
            "numeralExtraCreditCap": 0, "otherExtraCreditCap": 0, "minPasswordAge": 0, "maxPasswordAge": 0,
            "passwordHistoryLength": 0}})",
                       0600);
        // The server reads both files at start, so it starts only after they are written.
        ASSERT_TRUE(rig.start());
    }

    Json::Value send(const std::string& method, const std::string& path, const std::string& body = "") {
        return localApiRequest(rig.localSocket(), method, path, body).envelope;
    }

    ApiServerRig rig;
};

TEST_F(ApiServerPasswordRules, StartAndEditPutTheStoredRulesIntoThePamFile) {
    // The server already rewrote the file at start: length 10 becomes minlen=10, two classes
    // become minclass=2, and with creditMode off the one lowercase letter and two numerals become
    // lcredit=-1 and dcredit=-2. The pam_unix line is kept unchanged.
    EXPECT_EQ("password requisite pam_pwquality.so retry=3 minlen=10 minclass=2 lcredit=-1 ucredit=0 dcredit=-2 "
              "ocredit=0\npassword required pam_unix.so obscure use_authtok sha512\n",
              readBoardFile(PAM_FILE));

    // The PUT changes only these two members, and the rest of the stored rules stay as they were.
    const Json::Value edited =
        send("PUT", "/api/passwordComplexityRules", R"({"minPasswordLength": 12, "creditMode": true})");
    ASSERT_EQ(200, edited["code"].asInt()) << edited;
    EXPECT_EQ(12, edited["result"]["minPasswordLength"].asInt());
    // With creditMode on, lcredit and dcredit drop to 0 and minlen follows the new length of 12.
    EXPECT_EQ("password requisite pam_pwquality.so retry=3 minlen=12 minclass=2 lcredit=0 ucredit=0 dcredit=0 "
              "ocredit=0\npassword required pam_unix.so obscure use_authtok sha512\n",
              readBoardFile(PAM_FILE));
    // The change is stored in db.json as well as written to the PAM file.
    EXPECT_EQ(12, parseJsonBody(readBoardFile("/var/config/db.json"))["passwordComplexityRules"]["minPasswordLength"]
                      .asInt());
    EXPECT_TRUE(send("GET", "/api/passwordComplexityRules/creditMode")["result"].asBool());

    // A history length of 401 is refused with a generic message rather than one that names the
    // member.
    const Json::Value refused = send("PUT", "/api/passwordComplexityRules", R"({"passwordHistoryLength": 401})");
    EXPECT_EQ(400, refused["code"].asInt());
    EXPECT_EQ("Failed to update password complexity rules", refused["error"].asString());
}

TEST_F(ApiServerPasswordRules, TheBootLoaderIsReadThroughTheBoardTools) {
    const Json::Value state = send("GET", "/api/bootloader");
    ASSERT_EQ(200, state["code"].asInt()) << state;
    // With no boot loader environment written yet, the board tools report open console access that
    // is not silent, and a lock that is supported but off.
    EXPECT_EQ(parseJsonBody(R"({"console": {"access": true, "silent": false},
                                "lock": {"enabled": false, "supported": true}})"),
              state["result"]);
    // After this environment is written, bootdelay=-2 reads back as access false and silent=1 as
    // silent true.
    writeBoardFile("/var/lib/u-boot/env", "bootdelay=-2\nsilent=1\n");
    EXPECT_EQ(parseJsonBody(R"({"access": false, "silent": true})"), send("GET", "/api/bootloader/console")["result"]);
    // An unknown member under the boot loader still answers 200, with a null result.
    const Json::Value none = send("GET", "/api/bootloader/none");
    EXPECT_EQ(200, none["code"].asInt());
    EXPECT_TRUE(none["result"].isNull());
}

}  // namespace ApiServerPasswordRulesCases
}  // namespace
