#pragma once
// Entry point "users", model "user": the local user accounts. Every change
// is mirrored into the system account files and saved to the configuration
// file at once, leaving the configuration's unsaved-changes flag as it was;
// a change whose account files or file save fail is taken back whole.
//
// Administrators read and change every account. Any other caller reads and
// edits only his own record, whatever user the path names, and can change
// neither his role nor his enabled state.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace API {
class AAS;
}

namespace GWX {

class UsersController : public Controller {
public:
    UsersController();
    ~UsersController() override;

    // Lists or reads users with "enabled" and the dates computed, never the
    // password.
    bool doGet(const std::string& path, const Json::Value& request) override;
    // Edits a user, or with "newPassword" changes his password through PAM.
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    // Adds a user, disabled and without a password: the name must be free
    // both in the collection and among the system accounts.
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    // Removes a user with his account, home and last-login record.
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // Answers the password change conversation of `service`: the current
    // password to the question for it, the new one to the new-password
    // questions. True when the change is done; else `failure` holds the text
    // to answer.
    static bool runPasswordChange(NRV::API::AAS& service, const std::string& currentPassword,
                                  const std::string& newPassword, std::string& failure);

protected:
    // Brings stored users of data version 1 to version 2.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    // doEdit reports its changes itself, with the user as he was and is.
    void onEdited(const std::string& path, const Json::Value& data, const Json::Value& request,
                  const Json::Value& oldValue, const Json::Value& newValue) override;

private:
    // `keptToken`: the token of the session that asks; the account's other
    // sessions end once the password is changed.
    bool changePassword(const std::string& userName, const Json::Value& data, const std::string& keptToken);
    // The account files follow the collection and the collection is saved;
    // on failure the answer is a 500 and `previousUsers` is put back.
    bool commitUsers(const Json::Value& previousUsers);
};

}  // namespace GWX
}  // namespace NRV
