#pragma once
// The logged-in sessions of the API. An authorizer logs a user in through an
// authentication service (a PAM conversation that may span several requests),
// enforces the login rules (one address per user, a maximum number of
// sessions, a role that has permissions), issues the session token, answers
// the token lookups of later requests and logs users out. Its monitor thread
// ends sessions that stayed idle longer than the idle timeout.
//
// One re-entrant lock guards everything; every public operation but
// getCurrentSession holds it throughout, so a login and an expiry pass never
// interleave. A stored token is always present in all three stores (session
// objects, last access, services) or in none.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include <nrv/AutoPtr.h>
#include <nrv/Lock.h>
#include <nrv/Thread.h>

#include "session/Response.h"
#include "session/Session.h"
#include "session/UserRole.h"

namespace NRV {
namespace API {

class AAS;
class AASManager;

class Authorizer {
public:
    typedef std::shared_ptr<AAS> AASPointer;

    // Starts the idle monitor; nothing expires until setTimeout gives a
    // timeout above 0.
    explicit Authorizer(int32_t maxSessions);
    virtual ~Authorizer();
    Authorizer(const Authorizer&) = delete;
    Authorizer& operator=(const Authorizer&) = delete;

    virtual bool isLoggedIn(const std::string& token);
    // A new authentication service for the user.
    virtual AASPointer createAAS(const std::string& userName, bool forceChange) = 0;
    // The role of a stored user account; false when there is no such account.
    virtual bool getUserRole(const std::string& userName, UserRole& role) = 0;
    // A fresh session token: 32 lowercase hex digits from the system's random
    // source, empty when the source fails.
    virtual std::string generateToken(const std::string& userName);
    // Called with every session the idle monitor ends.
    virtual void onSessionExpired(const Session& session);

    // `session` is the request's session (user, address, port); `answer` the
    // password or the answer to the pending prompt; `aasId` names the
    // conversation of an earlier request, empty to start one. With
    // `remember` the session is stored under a new token; without it only
    // this request is authorised. The answer stays valid until the next call.
    Response& login(const Session& session, const std::string& answer, const std::string& aasId,
                    bool remember);
    // Ends the first stored session of the user; the result is that session.
    Response& logoutUser(const std::string& userName);
    // Ends every stored session of the user but the one of `keptToken` (the
    // session that changed the user's password, empty for none); answers
    // the ended sessions, tokens included.
    std::vector<Session> endOtherSessions(const std::string& userName, const std::string& keptToken);
    // Ends the session of the token; the result is that session without its token.
    Response& logout(const std::string& token);
    Response& logoutAll();

    // A copy of the stored session, null when the token has none.
    Json::Value getSession(const std::string& token);
    // The stored session's role, the none role when the token has none.
    UserRole getRole(const std::string& token);
    // Marks the session of the token as used now; unknown tokens are ignored.
    void touchSession(const std::string& token);
    bool isFull();
    // The session produced or found by the last login; read on the request
    // thread after the call, so it takes no lock.
    const Session& getCurrentSession() const;
    // Idle timeout in seconds; 0 or less means sessions never expire.
    void setTimeout(int32_t seconds);
    // Seconds of the idle clock per real second, for every authorizer of the
    // process: 1 on the board; a faster clock lets a system test see an idle
    // session end without waiting out the limit.
    static void setClockSpeed(uint32_t speed);

    // One pass of the idle monitor: ends every session whose last access is
    // older than the idle timeout.
    void expireSessions();

protected:
    // Seconds of the monotonic clock; tests substitute their own clock.
    virtual uint32_t nowSeconds() const;
    // Where login finds the pending conversations and starts new ones: the
    // process's manager unless a subclass has its own.
    virtual AASManager& getAASManager();
    // Stops the monitor and waits for it. A subclass that overrides the hooks
    // the monitor calls must do this first in its own destructor, so that the
    // monitor never runs against a half-destroyed object.
    void stopMonitor();
    // Every token in all three stores or in none; for tests.
    bool hasConsistentStores();
    size_t getSessionCount();

private:
    class AuthorizerMonitor : public Thread {
    public:
        explicit AuthorizerMonitor(Authorizer& authorizer);
        ~AuthorizerMonitor() override;

    protected:
        void run() override;

    private:
        Authorizer& m_authorizer;
    };

    // Removes the stored session of the token from all three stores and
    // answers its object (null when there was none).
    Json::Value removeSession(const std::string& token);
    // The token of the first stored session of the user, in token order.
    bool findTokenOfUser(const std::string& userName, std::string& token) const;
    void clearAnswer();
    // Whether the service the manager gave for `aasId` is a conversation this
    // authorizer left waiting for the same user.
    bool continuesOwnConversation(const std::string& aasId, const std::string& userName,
                                  const AASPointer& service);
    void forgetConversation(const std::string& aasId);
    void dropEndedConversations();
    // Steps of login once the user is authenticated.
    void admit(const Session& session, const AASPointer& service, bool passwordExpired, bool remember);
    // A token not in use; empty when the random source fails.
    std::string drawToken(const std::string& userName);

    // A login conversation left waiting for the client's answer.
    struct PendingConversation {
        std::string userName;
        std::weak_ptr<AAS> service;
    };

    Response m_response;
    int32_t m_maxSessions;
    int32_t m_timeout;
    Session m_currentSession;
    AutoPtr<Lock> m_lock;
    Json::Value m_sessions;
    std::map<std::string, uint32_t> m_lastAccess;
    std::map<std::string, AASPointer> m_services;
    // Conversations are kept by the manager; the authorizer only remembers
    // whose they are, so that one user's conversation cannot end in another
    // user's session.
    std::map<std::string, PendingConversation> m_pending;
    AuthorizerMonitor m_monitor;
};

}  // namespace API
}  // namespace NRV
