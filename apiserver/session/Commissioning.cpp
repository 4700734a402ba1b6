// Commissioning of a new device: the first administrator account, then its
// password through the authentication service's conversation. Until an
// administrator with a password exists the gate refuses everything else.
#include <pwd.h>
#include <unistd.h>

#include "controllers/monitoring/Status.h"
#include "controllers/system/SystemControllers.h"
#include "controllers/system/User.h"
#include "core/ConfigurationDatabase.h"
#include "core/Notifiers.h"
#include "nrv/Logger.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "session/AasManager.h"
#include "session/GatewaySessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

const char* const USERS = "users";
const char* const INVALID_NAME =
    "Invalid Username. Username may contain only alpha-numeric, dot, hyphen and underscore characters and must not "
    "start with a hyphen character.";

// A text member of the query, else of the JSON body; empty when neither has
// it as a text.
std::string commissioningField(const Json::Value& request, const Json::Value& data, const char* name) {
    if (request.isObject() && request[name].isString()) return request[name].asString();
    if (data.isObject() && data[name].isString()) return data[name].asString();
    return std::string();
}

Json::Value administratorRecord(const std::string& user) {
    Json::Value record(Json::objectValue);
    record["name"] = user;
    record["permission"] = NRV::API::UserRole::admin().str();
    for (const char* member : {"lastLoginDate", "passwordChangedDate", "firstName", "lastName", "title", "division",
                               "employeeId", "address", "city", "state", "postalCode", "country", "workPhone",
                               "mobilePhone", "email"}) {
        record[member] = "";
    }
    return record;
}

bool isStoredUser(const Json::Value& users, const std::string& name) {
    if (!users.isArray()) return false;
    for (const Json::Value& user : users) {
        if (user.isObject() && user["name"].isString() && user["name"].asString() == name) return true;
    }
    return false;
}

std::string environmentText(const Json::Value& environment, const char* name) {
    const Json::Value& value = environment[name];
    return value.isString() ? value.asString() : std::string();
}

}  // namespace

bool SessionHandler::isCommissioned() { return !User::isCommissioningNeeded(); }

void SessionHandler::answerCommissioning(const Json::Value& requestData) {
    if (!User::isCommissioningNeeded()) {
        response().setError("commissioning is finished", 400);
        return;
    }
    const std::string user = commissioningField(getRequestRecord(), requestData, "username");
    const std::string aasId = commissioningField(getRequestRecord(), requestData, "aasID");
    const std::string aasAnswer = commissioningField(getRequestRecord(), requestData, "aasAnswer");

    if (aasId.empty() && aasAnswer.empty()) {
        if (user.empty()) {
            response().setSuccess();
            return;
        }
        if (!createAdministrator(user)) return;
        continuePasswordChange(std::string(), user, std::string());
        return;
    }

    // Only the conversation of the account made last goes on, and only for
    // that account.
    if (aasId.empty() || aasId != m_commissioningAasId || (!user.empty() && user != m_commissionedUser)) {
        NRV_LOG_WARNING("[SESSION] Commissioning conversation [%s] for [%s] refused",
                        NRV::Text::forLog(aasId).c_str(), NRV::Text::forLog(user).c_str());
        response().setError("unknown commissioning conversation", 400);
        return;
    }
    continuePasswordChange(aasId, m_commissionedUser, aasAnswer);
}

bool SessionHandler::createAdministrator(const std::string& user) {
    if (!User::isValidName(user)) {
        response().setError(INVALID_NAME, 405);
        return false;
    }
    Database& database = Database::instance();
    Json::Value& users = database.getOrCreateCollection(USERS, true);
    // A system account that is not one of the stored users (those this
    // device made itself) keeps its name.
    if (::getpwnam(user.c_str()) != nullptr && !isStoredUser(users, user)) {
        response().setError("User name reserved or already in use.", 405);
        return false;
    }

    // The stored users are replaced only once the new administrator exists:
    // a refused record leaves them as they were.
    const Json::Value previousUsers = users;
    User::clearAll();
    // The accounts of the earlier users leave the system files, so that a
    // name used by an abandoned commissioning can be taken again.
    User::syncSystemAccounts();
    UsersController controller;
    setResponse(controller.add(NRV::API::UserRole::admin(), USERS, administratorRecord(user), StatusController::internalAdminRequest()));
    if (response().isError()) {
        database.getOrCreateCollection(USERS, true) = previousUsers;
        User::syncSystemAccounts();
        return false;
    }
    // The users controller has saved the users and written the account.

    // A conversation of an earlier account ends here.
    if (!m_commissioningAasId.empty()) AASManager::instance().removeAAS(m_commissioningAasId);
    m_commissioningAasId.clear();
    m_commissionedUser = user;
    return true;
}

void SessionHandler::continuePasswordChange(std::string aasId, const std::string& user, const std::string& answer) {
    const std::string requestedId = aasId;
    std::shared_ptr<NRV::API::AAS> service = AASManager::instance().getAAS(aasId, user, "passwd", true);
    if (!service) {
        response().setError("internal server error", 500);
        return;
    }
    if (!requestedId.empty() && aasId != requestedId) {
        // The conversation expired: a fresh one would skip nothing, but it
        // is not the one the client answers.
        AASManager::instance().removeAAS(aasId);
        m_commissioningAasId.clear();
        response().setError("unknown commissioning conversation", 400);
        return;
    }

    std::string message = "Change password failed!";
    std::string type = "error";
    bool done = false;
    if (!service->changePassword(answer, done, message, type)) {
        AASManager::instance().removeAAS(aasId);
        m_commissioningAasId.clear();
        response().setError(message, 500);
        return;
    }
    if (done) {
        AASManager::instance().removeAAS(aasId);
        m_commissioningAasId.clear();
        finishCommissioning(user);
    } else {
        m_commissioningAasId = aasId;
    }
    Json::Value result(Json::objectValue);
    result["aasID"] = aasId;
    result["aasMsg"] = message;
    result["aasType"] = type;
    result["aasDone"] = done;
    response().setSuccess();
    response().setResult(result);
}

void SessionHandler::finishCommissioning(const std::string& user) {
    User::importSystemPasswordHashes();
    if (!Database::instance().saveCollection(USERS)) NRV_LOG_ERROR("[SESSION] Commissioning could not save the users");
    ::sync();
    System::runShell("/usr/bin/firewall --init &");
    const Json::Value& environment = getEnvironmentRecord();
    NRV::API::Session session(NRV::API::Session::Builder(user)
                                  .setAddress(environmentText(environment, "REMOTE_ADDR"))
                                  .setPort(environmentText(environment, "REMOTE_PORT")));
    Notifiers::instance().getCommandNotifier().notifyCommissioned(session);
}

}  // namespace GWX
}  // namespace NRV
