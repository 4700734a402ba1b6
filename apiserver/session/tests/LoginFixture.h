/*
 * TableManager and TableAuthorizer look the user name up in one shared account map and hand out a
 * TableAAS that points at the matching entry, or at nothing for an unknown name, so that
 * conversation simply fails. A role is read from the account only after authenticate has
 * succeeded. Both keep references to the map, so the caller must keep it alive as long as they
 * live. LoginHandler turns its login, failure, ban and logout hooks into text lines a test can
 * compare.
 */
#pragma once
// Logins without PAM: an authorizer whose authentication services check a
// table of accounts, and a handler that serves scripted requests with two
// such authorizers and counts what its hooks saw.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedRequests.h"
#include "TestRoles.h"
#include "session/Aas.h"
#include "session/AasManager.h"
#include "session/Authorizer.h"
#include "session/PermissionManager.h"
#include "session/RoleDescriptor.h"

namespace NRV {
namespace Testing {

struct Account {
    std::string password;
    std::string role;
};
using Accounts = std::map<std::string, Account>;

// Checks the answer against the account's password in one step.
class TableAAS : public API::AAS {
public:
    explicit TableAAS(const Account* account) : m_account(account) {}
    // Every call finishes in one round. An empty answer fails even for an empty password, and the
    // result is kept because getRole reads it.
    bool authenticate(const std::string& answer, bool& done, std::string& message, std::string& type) override {
        done = true;
        m_ok = m_account != nullptr && !answer.empty() && answer == m_account->password;
        message = m_ok ? "Authentication success!" : "Authentication error failure!";
        type = m_ok ? "info" : "error";
        return m_ok;
    }
    // Password changes always fail.
    bool changePassword(const std::string&, bool& done, std::string& message, std::string& type) override {
        done = true;
        message = "Change password failed!";
        type = "error";
        return false;
    }
    API::UserRole getRole() const override {
        // m_ok can only be true with a found account, so m_account is not null when dereferenced.
        return m_ok ? API::toUserRole(m_account->role) : API::UserRole::none();
    }
    bool isRemoteUser() const override { return false; }
    bool openSession() override { return true; }

private:
    const Account* m_account;
    bool m_ok = false;
};

class TableManager : public API::AASManager {
public:
    explicit TableManager(const Accounts& accounts) : m_accounts(accounts) {}
    // Every call issues a new id (conversation-1, conversation-2, ...), unknown users included;
    // removeAAS has nothing to release.
    std::shared_ptr<API::AAS> getAAS(std::string& id, const std::string& userName, const std::string&,
                                     bool) override {
        const auto found = m_accounts.find(userName);
        id = "conversation-" + std::to_string(++m_issued);
        return std::make_shared<TableAAS>(found == m_accounts.end() ? nullptr : &found->second);
    }
    void removeAAS(const std::string&) override {}

private:
    const Accounts& m_accounts;
    int m_issued = 0;
};

class TableAuthorizer : public API::Authorizer {
public:
    TableAuthorizer(int32_t maxSessions, const Accounts& accounts)
        : API::Authorizer(maxSessions), m_accounts(accounts), m_manager(accounts) {}
    // Called in the body, stopMonitor runs while m_manager still exists; members are destroyed
    // only after the body.
    ~TableAuthorizer() override { stopMonitor(); }
    AASPointer createAAS(const std::string& userName, bool) override {
        const auto found = m_accounts.find(userName);
        return std::make_shared<TableAAS>(found == m_accounts.end() ? nullptr : &found->second);
    }
    // An unknown user returns false and leaves role untouched.
    bool getUserRole(const std::string& userName, API::UserRole& role) override {
        const auto found = m_accounts.find(userName);
        if (found == m_accounts.end()) return false;
        role = API::toUserRole(found->second.role);
        return true;
    }

protected:
    API::AASManager& getAASManager() override { return m_manager; }

private:
    const Accounts& m_accounts;
    TableManager m_manager;
};

// Serves scripted requests with a web and an agent authorizer over the
// same accounts, and keeps what the hooks were called with.
class LoginHandler : public RecordingHandler {
public:
    // Web and agent authorizers default to 10 and 25 sessions; a test lowers one to fill it.
    explicit LoginHandler(const Accounts& accounts, int32_t webSessions = 10, int32_t agentSessions = 25)
        : RecordingHandler(new TableAuthorizer(webSessions, accounts), new TableAuthorizer(agentSessions, accounts)) {}

    // One "<hook> <user>" line per hook call, in call order.
    std::vector<std::string> events;
    // isCommissioned answers this, so a test can set it false to reach the gate.
    bool commissioned = true;

protected:
    void onLoginSuccess(const API::Session& session) override { events.push_back("login " + session.getUser()); }
    void onLoginFailure(const API::Session& session) override { events.push_back("failure " + session.getUser()); }
    void onUserBanned(const API::Session& session) override { events.push_back("banned " + session.getUser()); }
    void onLogout(const API::Session& session) override { events.push_back("logout " + session.getUser()); }
    bool isCommissioned() override { return commissioned; }
};

}  // namespace Testing
}  // namespace NRV
