#pragma once
// The password rules: how long users' passwords must and may be, the kinds of
// characters they need, the characters they may not hold, how long a
// password must stay and may be used, and how many old passwords are
// remembered. A valid change is saved to the configuration file at once and
// put into force in the shadow file (the ages) and in the options of the PAM
// password stack ("/var/run/common-password").
#include <string>
#include <vector>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class PasswordComplexityRules : public Model {
public:
    // The PAM password file the options are written into and the store of
    // old passwords whose presence turns the password history on (board
    // paths).
    static const char* const PAM_FILE;
    static const char* const OLD_PASSWORD_STORE;
    // No password rule may ask for less than this many characters.
    static const unsigned ABSOLUTE_MIN_LENGTH = 6;
    static const unsigned MAX_HISTORY_LENGTH = 400;

    // The rules as stored. Building a model touches no system file.
    PasswordComplexityRules();
    ~PasswordComplexityRules() override;

    // The rules in force, one instance for the process, made on first use;
    // making it writes the stored rules into the PAM file (which the board
    // empties at every boot).
    static PasswordComplexityRules* instance();

    // Takes the members of `settings` that have the right type. A change
    // that passes the checks is saved, then the shadow ages and the PAM file
    // follow; a change that fails them leaves the model as it was. Without a
    // change only the PAM file is rewritten. `path` is not used.
    bool update(const std::string& path, const Json::Value& settings) override;
    // Writes the rules into the collection and the collection alone into the
    // configuration file; the configuration's unsaved-changes flag is kept.
    bool save() override;

    // Copies each member of `settings` that has the right type and differs
    // from the model's; true when any was copied.
    bool applySettings(const Json::Value& settings);
    // Rewrites the rule options of the PAM file.
    bool writePamRules();
    // The data becomes the stored collection again.
    void reloadStored();

    // The shell lines that edit the PAM options, in order, on the file at
    // `pamFile` (a path as given, already quoted for the shell).
    std::vector<std::string> pamCommands(const std::string& pamFile) const;

protected:
    bool doValidate() override;

private:
    // A rule as an unsigned number; 0 when missing or not one.
    unsigned rule(const char* key) const;
    bool creditMode() const;
    // A credit option's value: the cap in credit mode, else -minimum (0 for
    // no minimum).
    std::string creditValue(const char* capKey, const char* minimumKey) const;
    bool failRule(const std::string& text);
};

}  // namespace GWX
}  // namespace NRV
