/*
 * Holds the password rules as one shared model and puts them into force. update takes each
 * well-formed member that differs, validates the whole set, saves only this collection, syncs the
 * system accounts and rewrites the PAM password file. A failed validation or save restores the
 * earlier values. The file is rewritten by running sed commands on a copy and is replaced only
 * when all of them succeed and the text changed. PasswordComplexityController reloads the stored
 * rules before each update.
 */
#include "controllers/system/PasswordComplexityRules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nrv/FirstUse.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/ModifiedFlagKeeper.h"
#include "controllers/system/User.h"
#include "core/ConfigurationDatabase.h"
#include "core/FieldValidators.h"
#include "core/JsonNumbers.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

const char* const PasswordComplexityRules::PAM_FILE = "/var/run/common-password";
const char* const PasswordComplexityRules::OLD_PASSWORD_STORE = "/var/config/opasswd";

namespace {

const char* const MODEL_NAME = "PasswordComplexityRules";
const char* const COLLECTION = "passwordComplexityRules";

const char* const KEY_MIN_PASSWORD_LENGTH = "minPasswordLength";
const char* const KEY_MAX_PASSWORD_LENGTH = "maxPasswordLength";
const char* const KEY_MIN_CHAR_CLASSES = "minCharClasses";
const char* const KEY_CREDIT_MODE = "creditMode";
const char* const KEY_CHARACTERS_NOT_PERMITTED = "charactersNotPermitted";
const char* const KEY_MIN_LOWER_CASE_CHARS = "minLowerCaseChars";
const char* const KEY_MIN_UPPER_CASE_CHARS = "minUpperCaseChars";
const char* const KEY_MIN_NUMERAL_CHARS = "minNumeralChars";
const char* const KEY_MIN_OTHER_CHARS = "minOtherChars";
const char* const KEY_LOWER_CASE_CREDIT_CAP = "lowerCaseExtraCreditCap";
const char* const KEY_UPPER_CASE_CREDIT_CAP = "upperCaseExtraCreditCap";
const char* const KEY_NUMERAL_CREDIT_CAP = "numeralExtraCreditCap";
const char* const KEY_OTHER_CREDIT_CAP = "otherExtraCreditCap";
const char* const KEY_MIN_PASSWORD_AGE = "minPasswordAge";
const char* const KEY_MAX_PASSWORD_AGE = "maxPasswordAge";
const char* const KEY_PASSWORD_HISTORY_LENGTH = "passwordHistoryLength";

// The members an update takes, in the order it takes them.
const char* const UNSIGNED_KEYS_BEFORE_MODE[] = {KEY_MIN_PASSWORD_LENGTH, KEY_MAX_PASSWORD_LENGTH,
                                                 KEY_MIN_CHAR_CLASSES};
const char* const UNSIGNED_KEYS_AFTER_TEXT[] = {
    KEY_MIN_LOWER_CASE_CHARS,  KEY_MIN_UPPER_CASE_CHARS,  KEY_MIN_NUMERAL_CHARS, KEY_MIN_OTHER_CHARS,
    KEY_LOWER_CASE_CREDIT_CAP, KEY_UPPER_CASE_CREDIT_CAP, KEY_NUMERAL_CREDIT_CAP, KEY_OTHER_CREDIT_CAP,
    KEY_MIN_PASSWORD_AGE,      KEY_MAX_PASSWORD_AGE,      KEY_PASSWORD_HISTORY_LENGTH};

const char FIRST_VISIBLE_CHARACTER = 33;
const char LAST_VISIBLE_CHARACTER = 126;

// Beside the PAM file: the copy the edits work on.
const char* const WORKING_COPY_SUFFIX = ".rules-edit";

// The checks an update applies to a member before taking it.
bool holdsUnsigned(const Json::Value& settings, const char* key) {
    // The check's code and error text are dropped: a member that fails is skipped, not reported.
    int32_t code = 0;
    std::string error;
    return NRV::API::checkUInt(settings, key, code, error);
}

bool holdsBool(const Json::Value& settings, const char* key) {
    int32_t code = 0;
    std::string error;
    return NRV::API::checkBool(settings, key, code, error);
}

bool holdsPermittedText(const Json::Value& settings, const char* key) {
    int32_t code = 0;
    std::string error;
    return NRV::API::checkString(settings, key, NRV::API::Model::MAX_STRING_LENGTH, code, error);
}

// A missing value, or one that integralValueIn rejects for the range 0 to INT32_MAX, reads as 0.
// Example: 6.0 gives 6 and -1 gives 0.
unsigned unsignedIn(const Json::Value& node, const char* key) {
    const Json::Value* value = NRV::API::findMember(node, key);
    int64_t number = 0;
    if (value == nullptr || !NRV::API::integralValueIn(*value, 0, INT32_MAX, number)) return 0;
    return static_cast<unsigned>(number);
}

// Sets `key` to `value` unless it holds that already; true when set.
bool setIfDifferent(Json::Value& data, const char* key, const Json::Value& value) {
    // Example: with {"creditMode":true} stored, a value of true returns false and writes nothing,
    // while false is written and returns true.
    const Json::Value* current = NRV::API::findMember(data, key);
    if (current != nullptr && *current == value) return false;
    data[key] = value;
    return true;
}

std::string number(unsigned value) { return Text::format(static_cast<uint32_t>(value)); }

}  // namespace

PasswordComplexityRules::PasswordComplexityRules() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

PasswordComplexityRules::~PasswordComplexityRules() = default;

PasswordComplexityRules* PasswordComplexityRules::instance() {
    // On first use the stored rules are applied to themselves. Every value matches, so
    // applySettings reports no change and update only rewrites the PAM file from those rules.
    return &makeOnFirstUse<PasswordComplexityRules>([] {
        PasswordComplexityRules* rules = new PasswordComplexityRules();
        const Json::Value stored = *rules;
        rules->update(COLLECTION, stored);
        return rules;
    });
}

void PasswordComplexityRules::reloadStored() {
    // Replaces all members at once. A missing collection leaves the model null, which
    // applySettings turns into an empty object.
    static_cast<Json::Value&>(*this) = getDatabase().get(collection, Json::Value::nullSingleton());
}

// Returns whether any member changed. Members that fail their type check are ignored rather than
// reported, so {"minPasswordLength":"x","minOtherChars":1} changes only minOtherChars.
bool PasswordComplexityRules::applySettings(const Json::Value& settings) {
    Json::Value& data = *this;
    if (!data.isObject()) data = Json::Value(Json::objectValue);
    bool changed = false;
    // A number is stored as an unsigned integer whatever its form (6.0, 6).
    auto takeUnsigned = [&](const char* key) {
        if (!holdsUnsigned(settings, key)) return;
        const unsigned value = unsignedIn(settings, key);
        // An equal number in another form is not rewritten: a stored 6 and a sent 6.0 count as no
        // change.
        if (holdsUnsigned(data, key) && unsignedIn(data, key) == value) return;
        data[key] = value;
        changed = true;
    };
    for (const char* key : UNSIGNED_KEYS_BEFORE_MODE) takeUnsigned(key);
    if (holdsBool(settings, KEY_CREDIT_MODE))
        changed = setIfDifferent(data, KEY_CREDIT_MODE, settings[KEY_CREDIT_MODE]) || changed;
    if (holdsPermittedText(settings, KEY_CHARACTERS_NOT_PERMITTED))
        changed = setIfDifferent(data, KEY_CHARACTERS_NOT_PERMITTED, settings[KEY_CHARACTERS_NOT_PERMITTED]) || changed;
    for (const char* key : UNSIGNED_KEYS_AFTER_TEXT) takeUnsigned(key);
    return changed;
}

bool PasswordComplexityRules::update(const std::string&, const Json::Value& settings) {
    const Json::Value kept = *this;
    // With nothing changed there is no validation or save, but the PAM file is still rewritten
    // from the current rules.
    if (!applySettings(settings)) return writePamRules();
    // Validation sees the merged rules, so a request can fail on members it did not send. Example:
    // a new minPasswordLength of 12 against a stored maxPasswordLength of 10.
    if (!doValidate()) {
        static_cast<Json::Value&>(*this) = kept;
        return false;
    }
    if (!save()) {
        // Neither the model nor the collection may keep rules that are not
        // in the file.
        static_cast<Json::Value&>(*this) = kept;
        const ModifiedFlagKeeper flag;
        // Writes the restored rules back into the collection, while the keeper leaves the
        // unsaved-changes flag as it was.
        NRV::API::Model::save();
        return false;
    }
    // The account writer reads the ages from the saved collection.
    if (!User::syncSystemAccounts()) NRV_LOG_ERROR("[PasswordComplexityRules] Error sync to shadow files");
    // Runs after the save and the sync, so a PAM failure returns false while the new rules stay
    // saved.
    return writePamRules();
}

bool PasswordComplexityRules::save() {
    NRV::API::JsonDatabase& database = getDatabase();
    {
        // The flag is restored when this block ends, right after the model's save and before the
        // collection is written out, whether or not the save worked.
        const ModifiedFlagKeeper flag;
        if (!NRV::API::Model::save()) {
            NRV_LOG_ERROR("[PasswordComplexityRules] Collection [%s] does not exist. Save failed.", collection.c_str());
            return false;
        }
    }
    // Only this collection: a whole-file save would also commit the unsaved
    // changes of every other collection.
    if (!database.saveCollection(collection)) {
        NRV_LOG_ERROR("[PasswordComplexityRules] save of database to file failed");
        return false;
    }
    return true;
}

// A missing or unusable member gives 0, so an absent rule acts as 0.
unsigned PasswordComplexityRules::rule(const char* key) const { return unsignedIn(*this, key); }

bool PasswordComplexityRules::creditMode() const {
    const Json::Value* mode = NRV::API::findMember(*this, KEY_CREDIT_MODE);
    // A missing or non-boolean mode counts as off.
    return mode != nullptr && mode->isBool() && mode->asBool();
}

bool PasswordComplexityRules::failRule(const std::string& text) {
    NRV_LOG_ERROR("[PasswordComplexityRules] validate failed: %s", text.c_str());
    return fail(text);
}

bool PasswordComplexityRules::doValidate() {
    // Checks run in this order and the first failure becomes the error. A maximum length or
    // maximum age of 0 skips the checks that compare against it. Example: min 8 with max 6 fails;
    // min 8 with max 0 passes.
    const unsigned minLength = rule(KEY_MIN_PASSWORD_LENGTH);
    const unsigned maxLength = rule(KEY_MAX_PASSWORD_LENGTH);
    if (minLength < ABSOLUTE_MIN_LENGTH)
        return failRule(Text::printf("minPasswordLength = %u < %u (absolute min length)", minLength,
                                     ABSOLUTE_MIN_LENGTH));
    if (maxLength != 0 && maxLength < minLength)
        return failRule(Text::printf("maxPasswordLength = %u < %u (minPasswordLength)", maxLength, minLength));

    if (!validateString(KEY_CHARACTERS_NOT_PERMITTED, MAX_STRING_LENGTH)) return false;
    const std::string forbidden = (*this)[KEY_CHARACTERS_NOT_PERMITTED].asString();
    for (const char c : forbidden) {
        // Only codes 33 to 126 pass, so space and control characters fail. Bytes above 127 fail
        // too: they are negative where char is signed and above 126 where it is not.
        if (c < FIRST_VISIBLE_CHARACTER || c > LAST_VISIBLE_CHARACTER)
            return failRule("Invalid character " + forbidden + " is not supported.");
    }

    // In credit mode creditValue writes the caps, not these minimums, so their sum is limited only
    // when credit mode is off. Example: 2+2+2+2 = 8 against a max of 6 fails.
    if (!creditMode() && maxLength != 0) {
        const unsigned lower = rule(KEY_MIN_LOWER_CASE_CHARS);
        const unsigned upper = rule(KEY_MIN_UPPER_CASE_CHARS);
        const unsigned numerals = rule(KEY_MIN_NUMERAL_CHARS);
        const unsigned others = rule(KEY_MIN_OTHER_CHARS);
        // Each is at most INT32_MAX, so the sum fits.
        const uint64_t total = uint64_t(lower) + upper + numerals + others;
        if (total > maxLength)
            return failRule(Text::printf("(Credit Mode == false) because total requried characters [LOWER + UPPER + "
                                         "NUMBER + OTHER] = [%u + %u + %u + %u] = %llu > %u (max length)",
                                         lower, upper, numerals, others, static_cast<unsigned long long>(total),
                                         maxLength));
    }

    const unsigned minAge = rule(KEY_MIN_PASSWORD_AGE);
    const unsigned maxAge = rule(KEY_MAX_PASSWORD_AGE);
    if (maxAge != 0 && maxAge < minAge) return failRule(Text::printf("max age %u < %u (min age)", maxAge, minAge));

    const unsigned history = rule(KEY_PASSWORD_HISTORY_LENGTH);
    if (history > MAX_HISTORY_LENGTH)
        return failRule(Text::printf("passwordHistoryLength of [%u] is greater than the hard maximum of %u", history,
                                     MAX_HISTORY_LENGTH));
    return true;
}

// Example: credit mode on with cap 3 gives "3"; off with minimum 2 gives "-2"; off with minimum 0
// gives "0".
std::string PasswordComplexityRules::creditValue(const char* capKey, const char* minimumKey) const {
    if (creditMode()) return number(rule(capKey));
    const unsigned minimum = rule(minimumKey);
    return minimum != 0 ? "-" + number(minimum) : "0";
}

// pamFile must arrive shell-quoted, as writePamRules passes it, and is appended after a space to
// each command. The credit patterns accept a minus sign, so an earlier negative value such as
// lcredit=-2 is replaced too.
std::vector<std::string> PasswordComplexityRules::pamCommands(const std::string& pamFile) const {
    const std::string file = " " + pamFile;
    std::vector<std::string> commands;
    commands.push_back("sed -i 's/minlen=[0-9]*/minlen=" + number(rule(KEY_MIN_PASSWORD_LENGTH)) + "/'" + file);
    commands.push_back("sed -i 's/minclass=[0-9]*/minclass=" + number(rule(KEY_MIN_CHAR_CLASSES)) + "/'" + file);
    const struct {
        const char* option;
        const char* capKey;
        const char* minimumKey;
    } credits[] = {
        {"lcredit", KEY_LOWER_CASE_CREDIT_CAP, KEY_MIN_LOWER_CASE_CHARS},
        {"ucredit", KEY_UPPER_CASE_CREDIT_CAP, KEY_MIN_UPPER_CASE_CHARS},
        {"dcredit", KEY_NUMERAL_CREDIT_CAP, KEY_MIN_NUMERAL_CHARS},
        {"ocredit", KEY_OTHER_CREDIT_CAP, KEY_MIN_OTHER_CHARS},
    };
    for (const auto& credit : credits) {
        commands.push_back(std::string("sed -i 's/") + credit.option + "=[-]*[0-9]*/" + credit.option + "=" +
                           creditValue(credit.capKey, credit.minimumKey) + "/'" + file);
    }
    const unsigned history = rule(KEY_PASSWORD_HISTORY_LENGTH);
    if (history == 0) {
        // A history of 0 removes the pam_pwhistory line and every remember= option.
        commands.push_back("sed -i '/pam_pwhistory.so/d'" + file + "; sed -i 's/remember=[0-9]*[ ]*//g'" + file);
    } else {
        // The history options change only once the old-password store exists.
        const std::string remember = number(history);
        // In one guarded command: strip the old remember= options, add remember=N after
        // pam_unix.so, drop the pam_pwhistory line and insert a new one before each pam_unix.so
        // line. Deleting first means a rerun replaces the history line instead of adding another.
        commands.push_back("if [ -f " + System::shellQuote(Paths::map(OLD_PASSWORD_STORE)) +
                           " ]; then sed -i 's/remember=[0-9]*[ ]*//g'" + file +
                           "; sed -i 's/pam_unix.so/pam_unix.so remember=" + remember + "/'" + file + ";" +
                           " sed -i '/pam_pwhistory.so/d'" + file + ";" +
                           " sed -i '/pam_unix.so/ i password        required                        "
                           "pam_pwhistory.so remember=" +
                           remember + " use_authtok'" + file + "; fi");
    }
    return commands;
}

bool PasswordComplexityRules::writePamRules() {
    const std::string target = Paths::map(PAM_FILE);
    std::string content;
    struct stat info;
    // Both reads must succeed: the content is the baseline for the comparison below, and the
    // permission bits go to the copy and to the rewritten file.
    if (!System::readFile(target, content) || ::stat(target.c_str(), &info) != 0) {
        NRV_LOG_ERROR("[PasswordComplexityRules] Unable to read [%s]", PAM_FILE);
        return false;
    }
    // Keeps the permission bits, special bits included, and drops the file type bits.
    const unsigned mode = info.st_mode & 07777;
    // The edits work on a copy, so the file is replaced whole and only when
    // every one of them succeeded.
    const std::string copy = target + WORKING_COPY_SUFFIX;
    if (!System::writeFileAtomic(copy, content, mode)) {
        NRV_LOG_ERROR("[PasswordComplexityRules] Unable to copy [%s]", PAM_FILE);
        return false;
    }
    bool edited = true;
    for (const std::string& command : pamCommands(System::shellQuote(copy))) {
        std::string output;
        // A failing edit shows its complaint: standard error is read too.
        const int status = System::runShell("exec 2>&1; " + command, output);
        // Any output fails the edit, even with status 0, and the later commands are not run.
        if (status != 0 || !output.empty()) {
            NRV_LOG_ERROR("[PasswordComplexityRules] command: %s failed with result message: %s.", command.c_str(),
                          NRV::Text::forLog(output).c_str());
            edited = false;
            break;
        }
    }
    std::string result;
    edited = edited && System::readFile(copy, result);
    ::unlink(copy.c_str());
    if (!edited) return false;
    // When the file already holds these rules, it is left untouched.
    if (result == content) return true;
    if (!System::writeFileAtomic(target, result, mode)) {
        NRV_LOG_ERROR("[PasswordComplexityRules] Unable to write [%s]", PAM_FILE);
        return false;
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
