// The password rules: their checks, the PAM password options and shadow ages
// they write, how they are saved, and the entry point that changes them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "AccountsFixture.h"
#include "LogCapture.h"
#include "controllers/system/PasswordComplexityController.h"
#include "controllers/system/PasswordComplexityRules.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::PasswordComplexityController;
using NRV::GWX::PasswordComplexityRules;
using NRV::Testing::AccountsFixture;
using NRV::Testing::compactJson;
using NRV::Testing::installRecordingTool;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::removeBoardPath;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// Board path of the PAM password file that update rewrites in place.
const char* const PAM_FILE = "/var/run/common-password";

// Starting content: one comment line that must stay untouched, then pam_pwquality, pam_pwhistory
// and pam_unix lines whose options match STORED_RULES (minlen=8, every credit 0, remember=3). An
// update with no effective change therefore leaves the file equal to this text.
const char* const PAM_LINES =
    "# kept as it is\n"
    "password        requisite                       pam_pwquality.so retry=3 minlen=8 minclass=0 lcredit=0 "
    "ucredit=0 dcredit=0 ocredit=0\n"
    "password        required                        pam_pwhistory.so remember=3 use_authtok\n"
    "password        [success=1 default=ignore]      pam_unix.so remember=3 obscure use_authtok sha512\n"
    "password        requisite                       pam_deny.so\n";

// The stored rules every test starts from: valid, no history.
const char* const STORED_RULES = R"({
    "minPasswordLength": 8, "maxPasswordLength": 0, "minCharClasses": 0, "creditMode": false,
    "charactersNotPermitted": "", "minLowerCaseChars": 0, "minUpperCaseChars": 0, "minNumeralChars": 0,
    "minOtherChars": 0, "lowerCaseExtraCreditCap": 0, "upperCaseExtraCreditCap": 0, "numeralExtraCreditCap": 0,
    "otherExtraCreditCap": 0, "minPasswordAge": 0, "maxPasswordAge": 0, "passwordHistoryLength": 3})";

// Fixture that resets the board for each test. It removes the old-password store, any fake sed and
// the call log, restores the PAM file, and stores one admin user, alice, with STORED_RULES.
class PasswordRules : public AccountsFixture {
protected:
    void SetUp() override {
        AccountsFixture::SetUp();
        // Without /var/config/opasswd the remember options are not rewritten, so tests that need
        // them create it after SetUp.
        removeBoardPath("/var/config/opasswd");
        // With no sed on the board, the system sed does the edits unless a test installs its own
        // script.
        removeBoardPath("/usr/bin/sed");
        removeBoardPath("/calls");
        writeBoardFile(PAM_FILE, PAM_LINES);
        // alice's account is the one NewAgesReachTheShadowFile later looks for in the shadow file.
        storeConfiguration(std::string(R"({"users": [{"name": "alice", "permission": "admin", "password": "!"}],
                                            "passwordComplexityRules": )") +
                           STORED_RULES + "}");
    }

    // Returns STORED_RULES with each top-level member of changes replacing the stored one. This is
    // the rule set an accepted partial update should leave. For example,
    // rulesWith(R"({"minPasswordLength": 9})") differs from STORED_RULES only in that member.
    static Json::Value rulesWith(const std::string& changes) {
        Json::Value rules = parseJson(STORED_RULES);
        const Json::Value overrides = parseJson(changes);
        for (const std::string& key : overrides.getMemberNames()) rules[key] = overrides[key];
        return rules;
    }
    // Reads the saved configuration file rather than the in-memory database, so it shows what was
    // actually written.
    static Json::Value storedRulesOnDisk() {
        return parseJson(readBoardFile(CURRENT))["passwordComplexityRules"];
    }
    // In-memory view through the Database singleton, compared with the file view to show that a
    // refused change reaches neither.
    static Json::Value storedRulesInMemory() { return Database::instance().getRoot()["passwordComplexityRules"]; }
};

// Boundaries traced from the rows: minPasswordLength 6 passes and 5 fails. maxPasswordLength 0
// means no maximum; otherwise it may not be below the minimum. Four per-class minimums of 3 with a
// maximum of 10 are refused without creditMode and accepted with it. charactersNotPermitted
// refuses spaces, tabs and non-ASCII, but takes quotes and backticks. maxPasswordAge 0 lifts the
// age ordering. History may be at most 400.
TEST_F(PasswordRules, ChecksEveryRuleAndKeepsARefusedChangeOutOfTheModelTheFileAndThePamOptions) {
    const struct {
        const char* changes;
        bool accepted;
    } cases[] = {
        {R"({"minPasswordLength": 5})", false},
        {R"({"minPasswordLength": 6})", true},
        {R"({"minPasswordLength": 12, "maxPasswordLength": 0})", true},
        {R"({"minPasswordLength": 12, "maxPasswordLength": 8})", false},
        {R"({"maxPasswordLength": 10, "minLowerCaseChars": 3, "minUpperCaseChars": 3, "minNumeralChars": 3,
             "minOtherChars": 3})",
         false},
        {R"({"maxPasswordLength": 10, "minLowerCaseChars": 3, "minUpperCaseChars": 3, "minNumeralChars": 3,
             "minOtherChars": 3, "creditMode": true})",
         true},
        {R"({"charactersNotPermitted": "ab c"})", false},
        {R"({"charactersNotPermitted": "tab\there"})", false},
        {R"({"charactersNotPermitted": "é"})", false},
        {R"({"charactersNotPermitted": "'\"`"})", true},
        {R"({"minPasswordAge": 10, "maxPasswordAge": 9})", false},
        {R"({"minPasswordAge": 10, "maxPasswordAge": 0})", true},
        {R"({"passwordHistoryLength": 400})", true},
        {R"({"passwordHistoryLength": 401})", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.changes);
        // SetUp runs again for each row, so every case starts from STORED_RULES and the original
        // PAM file rather than the previous row's result.
        SetUp();
        const std::string pamBefore = readBoardFile(PAM_FILE);
        const Json::Value wanted = rulesWith(test.changes);
        // update receives only the changed members; the rest keep their stored values, which is
        // why the expectation is built with rulesWith.
        PasswordComplexityRules rules;
        EXPECT_EQ(test.accepted, rules.update("passwordComplexityRules", parseJson(test.changes)));
        // The rules object binds as a Json::Value, so the copy it holds can be compared directly.
        const Json::Value& held = rules;
        if (test.accepted) {
            EXPECT_EQ(compactJson(wanted), compactJson(held));
            EXPECT_EQ(compactJson(wanted), compactJson(storedRulesOnDisk()));
        } else {
            // A refused change answers 400. It must leave the object, the database, the saved file
            // and the PAM file exactly as they were.
            EXPECT_EQ(400, rules.getErrorCode());
            EXPECT_EQ(compactJson(parseJson(STORED_RULES)), compactJson(held));
            EXPECT_EQ(compactJson(parseJson(STORED_RULES)), compactJson(storedRulesInMemory()));
            EXPECT_EQ(compactJson(parseJson(STORED_RULES)), compactJson(storedRulesOnDisk()));
            EXPECT_EQ(pamBefore, readBoardFile(PAM_FILE));
        }
    }
}

// Members of the wrong JSON type are skipped without refusing the update. "20" for a number, 1 for
// a boolean, 7 for a string and -1 for a count are all dropped. validCharsetRegex and unknown
// members are not stored. 9.0 is taken as 9.
TEST_F(PasswordRules, TakesOnlyMembersOfTheRightTypeAndStoresNumbersAsIntegers) {
    PasswordComplexityRules rules;
    ASSERT_TRUE(rules.update("", parseJson(R"({"minPasswordLength": 9.0, "maxPasswordLength": "20",
        "creditMode": 1, "minCharClasses": -1, "charactersNotPermitted": 7, "minPasswordAge": 2,
        "validCharsetRegex": ".*", "unknown": 1})")));
    const Json::Value expected = rulesWith(R"({"minPasswordLength": 9, "minPasswordAge": 2})");
    EXPECT_EQ(compactJson(expected), compactJson(storedRulesOnDisk()));
    // The saved value must be an integer, not a floating value equal to 9.
    EXPECT_TRUE(storedRulesOnDisk()["minPasswordLength"].isIntegral());
}

// Each row gives the whole expected file, so the untouched head comment and pam_deny line are
// checked too. Without creditMode each min*Chars value is written negated as the credit
// (minLowerCaseChars 2 gives lcredit=-2, 0 stays 0) and the caps are ignored. With creditMode the
// caps are written as the credits and the minimums are ignored.
TEST_F(PasswordRules, WritesEachOptionIntoTheWholePamFile) {
    // Line prefixes copied with their exact spacing, since the rewrite must keep the whitespace
    // between fields.
    const std::string quality = "password        requisite                       pam_pwquality.so retry=3 ";
    const std::string unix = "password        [success=1 default=ignore]      pam_unix.so ";
    const std::string history = "password        required                        pam_pwhistory.so ";
    const std::string head = "# kept as it is\n";
    const std::string tail = "password        requisite                       pam_deny.so\n";
    const struct {
        const char* name;
        const char* rules;
        // Whether /var/config/opasswd exists before the update. Only then is a nonzero history
        // length written to both remember options. Length 0 drops the pam_pwhistory line and
        // pam_unix's remember option.
        bool oldPasswordStore;
        std::string file;
    } cases[] = {
        {"minimums", R"({"minPasswordLength": 10, "minCharClasses": 2, "minLowerCaseChars": 2,
            "minUpperCaseChars": 1, "minNumeralChars": 0, "minOtherChars": 4, "lowerCaseExtraCreditCap": 9})",
         false,
         head + quality + "minlen=10 minclass=2 lcredit=-2 ucredit=-1 dcredit=0 ocredit=-4\n" + history +
             "remember=3 use_authtok\n" + unix + "remember=3 obscure use_authtok sha512\n" + tail},
        {"credit caps", R"({"creditMode": true, "lowerCaseExtraCreditCap": 1, "upperCaseExtraCreditCap": 0,
            "numeralExtraCreditCap": 2, "otherExtraCreditCap": 3, "minLowerCaseChars": 5})",
         false,
         head + quality + "minlen=8 minclass=0 lcredit=1 ucredit=0 dcredit=2 ocredit=3\n" + history +
             "remember=3 use_authtok\n" + unix + "remember=3 obscure use_authtok sha512\n" + tail},
        // Without the old-password store the history options stay as they are.
        {"history without store", R"({"passwordHistoryLength": 12})", false,
         head + quality + "minlen=8 minclass=0 lcredit=0 ucredit=0 dcredit=0 ocredit=0\n" + history +
             "remember=3 use_authtok\n" + unix + "remember=3 obscure use_authtok sha512\n" + tail},
        {"history with store", R"({"passwordHistoryLength": 12})", true,
         head + quality + "minlen=8 minclass=0 lcredit=0 ucredit=0 dcredit=0 ocredit=0\n" + history +
             "remember=12 use_authtok\n" + unix + "remember=12 obscure use_authtok sha512\n" + tail},
        {"no history", R"({"passwordHistoryLength": 0})", true,
         head + quality + "minlen=8 minclass=0 lcredit=0 ucredit=0 dcredit=0 ocredit=0\n" + unix +
             "obscure use_authtok sha512\n" + tail},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SetUp();
        // Created empty with mode 0600; its existence alone enables writing the history length.
        if (test.oldPasswordStore) writeBoardFile("/var/config/opasswd", "", 0600);
        PasswordComplexityRules rules;
        ASSERT_TRUE(rules.update("", parseJson(test.rules)));
        EXPECT_EQ(test.file, readBoardFile(PAM_FILE));
    }
}

// Every remember= on the line is removed, not just the first, and the surrounding spaces stay.
// "pam_unix.so remember=4 sha512 remember=9" therefore becomes "pam_unix.so sha512 " with a
// trailing space. This happens even though SetUp removed the old-password store.
TEST_F(PasswordRules, HistoryZeroRemovesEveryRememberOption) {
    writeBoardFile(PAM_FILE, "password required pam_unix.so remember=4 sha512 remember=9\n");
    PasswordComplexityRules rules;
    ASSERT_TRUE(rules.update("", parseJson(R"({"passwordHistoryLength": 0})")));
    EXPECT_EQ("password required pam_unix.so sha512 \n", readBoardFile(PAM_FILE));
}

// The fake sed appends each argument list to the call log. When the arguments mention lcredit, it
// prints a message to stderr and exits with status 4. Otherwise it runs the real sed.
TEST_F(PasswordRules, AFailingEditLeavesThePamFileWholeAndSkipsTheRest) {
    // A sed that refuses the lower-case credit edit and passes every other.
    writeBoardFile("/usr/bin/sed",
                   "#!/bin/sh\necho \"$*\" >> " + NRV::System::shellQuote(NRV::Paths::map("/calls/sed.log")) +
                       "\ncase \"$*\" in *lcredit*) echo 'sed: no space left on device' >&2; exit 4;; esac\n"
                       "exec /bin/sed \"$@\"\n",
                   0755);
    // The script writes its log here, so the directory must exist first.
    NRV::Paths::makeDirectories(NRV::Paths::map("/calls"));
    LogCapture log;
    PasswordComplexityRules rules;
    // One failed edit makes update return false. The PAM file still equals PAM_LINES, so the edits
    // already made to minlen and minclass did not reach it.
    EXPECT_FALSE(rules.update("", parseJson(R"({"minPasswordLength": 11})")));
    EXPECT_EQ(PAM_LINES, readBoardFile(PAM_FILE));
    // The failing tool's stderr text is logged with the failure.
    EXPECT_TRUE(log.contains("failed with result message: sed: no space left on device"));
    // minlen, minclass, then the failing lcredit edit; nothing after it.
    const std::string calls = recordedCalls("sed");
    // The edits run one at a time in option order: the lcredit edit was tried, and ucredit, which
    // follows it, never was.
    EXPECT_NE(std::string::npos, calls.find("lcredit")) << calls;
    EXPECT_EQ(std::string::npos, calls.find("ucredit")) << calls;
    // The rules themselves were saved before the options were written.
    EXPECT_EQ(11, storedRulesOnDisk()["minPasswordLength"].asInt());
    // The working copy does not stay behind.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(std::string(PAM_FILE) + ".rules-edit")));
}

// With no PAM file the update fails and does not create one.
TEST_F(PasswordRules, AMissingPamFileFailsTheUpdate) {
    removeBoardPath(PAM_FILE);
    PasswordComplexityRules rules;
    EXPECT_FALSE(rules.update("", parseJson(R"({"minPasswordLength": 11})")));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(PAM_FILE)));
}

// update saves only passwordComplexityRules to the file. An unsaved user change in memory stays
// out of it, and the database's modified flag keeps its value, whether true or false.
TEST_F(PasswordRules, SavesOnlyTheirOwnCollectionAndLeaveTheUnsavedFlagAsItWas) {
    Database& database = Database::instance();
    // This unsaved edit to alice is the marker: if update saved the whole database, firstName
    // would appear on disk.
    database.getRoot()["users"][0]["firstName"] = "unsaved";
    database.setModified(true);
    PasswordComplexityRules rules;
    ASSERT_TRUE(rules.update("", parseJson(R"({"minPasswordLength": 11})")));
    EXPECT_TRUE(database.isModified());
    EXPECT_EQ(11, storedRulesOnDisk()["minPasswordLength"].asInt());
    EXPECT_FALSE(parseJson(readBoardFile(CURRENT))["users"][0].isMember("firstName"));

    database.setModified(false);
    ASSERT_TRUE(rules.update("", parseJson(R"({"minPasswordLength": 12})")));
    EXPECT_FALSE(database.isModified());
}

// minPasswordAge and maxPasswordAge land in the fourth and fifth fields (3 and 90) of alice's line
// in the shadow file.
TEST_F(PasswordRules, NewAgesReachTheShadowFile) {
    PasswordComplexityRules rules;
    ASSERT_TRUE(rules.update("", parseJson(R"({"minPasswordAge": 3, "maxPasswordAge": 90})")));
    EXPECT_NE(std::string::npos, readBoardFile("/var/config/shadow").find("alice:!:-1:3:90:7:::\n"))
        << readBoardFile("/var/config/shadow");
}

// ---- The entry point -------------------------------------------------------------

Json::Value requestAs(const std::string& role) {
    // Request body whose session carries the given role as its permission; the other session
    // members are fixed.
    return parseJson(R"({"session": {"address": "10.0.0.9", "permission": ")" + role +
                     R"(", "port": "", "token": "t", "user": "someone", "isremoteuser": false,
                       "isipcuser": false}})");
}

// Each test gets its own controller over the board prepared by PasswordRules.
class PasswordRulesEntryPoint : public PasswordRules {
protected:
    PasswordComplexityController controller;
};

// A successful edit answers with the whole stored rule set, not just the changed member, and
// rewrites the PAM options.
TEST_F(PasswordRulesEntryPoint, AnAdministratorChangesTheRulesAndGetsTheStoredValue) {
    const Response& answer = controller.edit(UserRole::admin(), "passwordComplexityRules",
                                             parseJson(R"({"minPasswordLength": 10})"), requestAs("admin"));
    ASSERT_TRUE(answer.isSuccess()) << answer.getErrorText();
    EXPECT_EQ(compactJson(rulesWith(R"({"minPasswordLength": 10})")), compactJson(answer.getResult()));
    EXPECT_NE(std::string::npos, readBoardFile(PAM_FILE).find("minlen=10 "));

    // A value below the minimum gives 400 with a fixed message, and the earlier 10 stays saved.
    const Response& refused = controller.edit(UserRole::admin(), "passwordComplexityRules",
                                              parseJson(R"({"minPasswordLength": 4})"), requestAs("admin"));
    EXPECT_EQ(400, refused.getCode());
    EXPECT_EQ("Failed to update password complexity rules", refused.getErrorText());
    EXPECT_EQ(10, storedRulesOnDisk()["minPasswordLength"].asInt());
}

// Wrong-typed members are skipped, so the stored rules stay STORED_RULES. The edit still succeeds
// and rewrites the PAM options from them, which undoes the hand edit of minlen.
TEST_F(PasswordRulesEntryPoint, WrongTypesChangeNothingButStillRewriteThePamFile) {
    // Someone edited the options by hand; the stored rules say minlen=8.
    std::string edited = PAM_LINES;
    // Replaces the 8 characters of "minlen=8" with "minlen=3".
    edited.replace(edited.find("minlen=8"), 8, "minlen=3");
    writeBoardFile(PAM_FILE, edited);
    const Response& answer = controller.edit(
        UserRole::admin(), "passwordComplexityRules",
        parseJson(R"({"minPasswordLength": "12", "creditMode": "yes", "passwordHistoryLength": -1})"),
        requestAs("admin"));
    ASSERT_TRUE(answer.isSuccess()) << answer.getErrorText();
    EXPECT_EQ(compactJson(parseJson(STORED_RULES)), compactJson(answer.getResult()));
    EXPECT_EQ(PAM_LINES, readBoardFile(PAM_FILE));
}

// The check is made by the controller itself. user, guest and operator all get 403 with the same
// text, and the stored minimum stays 8.
TEST_F(PasswordRulesEntryPoint, OnlyAdministratorsChangeTheRulesWhateverTheirPermissions) {
    // No permission manager: the role table lets every role edit.
    for (const char* role : {"user", "guest", "operator"}) {
        SCOPED_TRACE(role);
        // The variant with a "default" member shows that a restore-defaults request is refused the
        // same way.
        for (const char* request : {R"({})", R"({"default": true})"}) {
            Json::Value withSession = requestAs(role);
            const Json::Value extra = parseJson(request);
            // Copies the extra members into the body next to session.
            for (const std::string& key : extra.getMemberNames()) withSession[key] = extra[key];
            const Response& answer = controller.edit(UserRole(role), "passwordComplexityRules",
                                                     parseJson(R"({"minPasswordLength": 10})"), withSession);
            EXPECT_EQ(403, answer.getCode());
            EXPECT_EQ("Must be ROOT/ADMIN user to edit PasswordComplexityRules", answer.getErrorText());
        }
    }
    EXPECT_EQ(8, storedRulesOnDisk()["minPasswordLength"].asInt());
}

// The second request equals the first. After the stored value went back to 8, it still saves 10
// and writes minlen=10, so each edit starts from what is stored at that moment.
TEST_F(PasswordRulesEntryPoint, AnEditAfterTheDefaultsWereRestoredStartsFromTheStoredRules) {
    const Response& changed = controller.edit(UserRole::admin(), "passwordComplexityRules",
                                              parseJson(R"({"minPasswordLength": 10})"), requestAs("admin"));
    ASSERT_TRUE(changed.isSuccess());
    // Someone else (a restore, a reload) puts the stored value back to 8.
    Database::instance().getRoot()["passwordComplexityRules"]["minPasswordLength"] = 8;
    // Writing the database makes the file show 8 before the second edit.
    ASSERT_TRUE(Database::instance().save());
    const Response& again = controller.edit(UserRole::admin(), "passwordComplexityRules",
                                            parseJson(R"({"minPasswordLength": 10})"), requestAs("admin"));
    ASSERT_TRUE(again.isSuccess());
    EXPECT_EQ(10, storedRulesOnDisk()["minPasswordLength"].asInt());
    EXPECT_NE(std::string::npos, readBoardFile(PAM_FILE).find("minlen=10 "));
}

// get takes a collection/member path. An existing member answers its stored value; an unknown one
// answers 404 with the path in the text.
TEST_F(PasswordRulesEntryPoint, GetAnswersTheStoredValueOrNotFound) {
    const Response& member = controller.get(UserRole::admin(), "passwordComplexityRules/minPasswordLength",
                                            requestAs("admin"));
    ASSERT_TRUE(member.isSuccess());
    EXPECT_EQ(8, member.getResult().asInt());
    const Response& missing =
        controller.get(UserRole::admin(), "passwordComplexityRules/nothing", requestAs("admin"));
    EXPECT_EQ(404, missing.getCode());
    EXPECT_EQ("PasswordComplexity [passwordComplexityRules/nothing] data not found", missing.getErrorText());
}

// migrate merges the delta's rules into destination and drops validCharsetRegex; the other stored
// members are kept.
TEST_F(PasswordRulesEntryPoint, MigrationDropsTheOldCharacterSetMember) {
    Json::Value destination = parseJson(std::string(R"({"passwordComplexityRules": )") + STORED_RULES + "}");
    const Json::Value delta =
        parseJson(R"({"passwordComplexityRules": {"minPasswordLength": 9, "validCharsetRegex": "[a-z]*"}})");
    ASSERT_TRUE(controller.migrate(destination, delta));
    EXPECT_EQ(compactJson(rulesWith(R"({"minPasswordLength": 9})")),
              compactJson(destination["passwordComplexityRules"]));
}

}  // namespace
