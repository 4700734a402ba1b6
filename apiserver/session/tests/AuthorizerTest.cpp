#include "session/Authorizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestRoles.h"
#include "session/AasManager.h"
#include "session/PermissionManager.h"
#include "session/RoleDescriptor.h"

using NRV::API::AAS;
using NRV::API::Response;
using NRV::API::Session;
using NRV::API::UserRole;

namespace {

// What the fake PAM knows about one account.
struct Account {
    // An empty password matches no answer, so a default Account can never log in.
    std::string password;
    // Turned into a role by toUserRole, so an empty string gives the none role.
    std::string role;
    bool remote = false;
    // Adds the "password expired" warning step before success.
    bool passwordExpired = false;
};

// Behaves like the PAM service as the authorizer sees it: the first call asks
// "Password: " whatever it is given, the next one checks the answer, and an
// expired password stops once more with the "password expired" warning.
class FakeAAS : public AAS {
public:
    // The shared counter is raised here and lowered in the destructor, so it always equals the
    // number of FakeAAS objects still alive.
    FakeAAS(const Account& account, std::shared_ptr<std::atomic<int>> alive)
        : m_account(account), m_alive(std::move(alive)) {
        ++*m_alive;
    }
    ~FakeAAS() override { --*m_alive; }

    // Trace for a correct password: the first call moves ASKING to CHECKING and returns the prompt
    // with done false; the second checks the answer and, unless the password has expired, returns
    // success with done true. An expired account gets the warning, still not done, and succeeds on
    // its third call.
    bool authenticate(const std::string& answer, bool& done, std::string& message, std::string& type) override {
        switch (m_state) {
            case ASKING:
                m_state = CHECKING;
                return reply(true, false, "Password: ", "question; input hide", done, message, type);
            case CHECKING:
                // The answer is compared only in CHECKING; every other state ignores it.
                if (m_account.password.empty() || answer != m_account.password) {
                    m_state = FAILED;
                    return reply(false, true, "Authentication error failure!", "error", done, message, type);
                }
                if (m_account.passwordExpired) {
                    m_state = EXPIRED;
                    return reply(true, false, "password expired", "warning", done, message, type);
                }
                m_state = SUCCEEDED;
                return reply(true, true, "Authentication success!", "info", done, message, type);
            case EXPIRED:
            case SUCCEEDED:
                m_state = SUCCEEDED;
                return reply(true, true, "Authentication success!", "info", done, message, type);
            // A failed conversation keeps failing on every later call.
            case FAILED:
                break;
        }
        return reply(false, true, "Authentication failed!", "error", done, message, type);
    }
    bool changePassword(const std::string&, bool& done, std::string& message, std::string& type) override {
        return reply(false, true, "Change password failed!", "error", done, message, type);
    }
    // Only a completed conversation has a role; an expired account has none until the call after
    // the warning.
    UserRole getRole() const override {
        return m_state == SUCCEEDED ? NRV::API::toUserRole(m_account.role) : UserRole::none();
    }
    bool isRemoteUser() const override { return m_account.remote; }
    bool openSession() override {
        ++m_sessionsOpened;
        return true;
    }

    int m_sessionsOpened = 0;

private:
    // Fills the three outputs and hands back ok as the call's result.
    static bool reply(bool ok, bool isDone, const char* text, const char* kind, bool& done, std::string& message,
                      std::string& type) {
        done = isDone;
        message = text;
        type = kind;
        return ok;
    }

    enum State { ASKING, CHECKING, EXPIRED, SUCCEEDED, FAILED };

    Account m_account;
    std::shared_ptr<std::atomic<int>> m_alive;
    State m_state = ASKING;
};

// Keeps waiting conversations like the process's manager does, but with
// services made by the authorizer under test and identifiers "c1", "c2", ...
class ScriptedManager : public NRV::API::AASManager {
public:
    explicit ScriptedManager(NRV::API::Authorizer& authorizer) : m_authorizer(authorizer) {}

    // An empty or unknown identifier starts a new service through the authorizer and overwrites id
    // with the next "c" name; a known one returns its stored service unchanged.
    std::shared_ptr<AAS> getAAS(std::string& id, const std::string& userName, const std::string& purpose,
                                bool forceChange) override {
        // Fails the test if the authorizer asks for any purpose but login.
        EXPECT_EQ("login", purpose);
        auto found = m_services.find(id);
        if (!id.empty() && found != m_services.end())
            return found->second;
        auto service = m_authorizer.createAAS(userName, forceChange);
        // The counter is shared with startOther, so "c" and "p" identifiers never repeat a number.
        id = "c" + std::to_string(++m_issued);
        m_services[id] = service;
        return service;
    }
    void removeAAS(const std::string& id) override { m_services.erase(id); }
    // A conversation started for another purpose (a password change).
    std::string startOther(const std::string& userName) {
        // Stored in the same map that getAAS searches, so this identifier finds the service like
        // any login conversation.
        const std::string id = "p" + std::to_string(++m_issued);
        m_services[id] = m_authorizer.createAAS(userName, true);
        return id;
    }

    // Public so tests can check that finished or refused conversations are removed.
    std::map<std::string, std::shared_ptr<AAS>> m_services;

private:
    NRV::API::Authorizer& m_authorizer;
    int m_issued = 0;
};

class TestAuthorizer : public NRV::API::Authorizer {
public:
    // The manager keeps only a reference to this authorizer and calls back into createAAS when a
    // conversation starts.
    explicit TestAuthorizer(int32_t maxSessions) : Authorizer(maxSessions), m_manager(*this) {}
    // Derived members are destroyed before the base destructor runs, and the monitor reaches them
    // through the overrides, so the monitor is stopped first.
    ~TestAuthorizer() override { stopMonitor(); }

    // An unknown user gets a default Account, whose empty password never matches.
    AASPointer createAAS(const std::string& userName, bool) override {
        auto account = m_accounts.find(userName);
        return std::make_shared<FakeAAS>(account != m_accounts.end() ? account->second : Account(), m_alive);
    }
    bool getUserRole(const std::string&, UserRole&) override { return false; }
    // Locked because the monitor thread can expire sessions, and so call this, while a test reads
    // the list.
    void onSessionExpired(const Session& session) override {
        std::lock_guard<std::mutex> guard(m_expiredMutex);
        m_expired.push_back(session.getUser());
    }
    // Queued tokens are handed out first, one per call, so a test can force a repeated or an empty
    // token; after that the base generator runs.
    std::string generateToken(const std::string& userName) override {
        if (m_tokens.empty())
            return Authorizer::generateToken(userName);
        const std::string token = m_tokens.front();
        m_tokens.pop_front();
        return token;
    }

    // Returns a copy taken under the lock, so the caller's vector does not change as the monitor
    // appends.
    std::vector<std::string> expired() {
        std::lock_guard<std::mutex> guard(m_expiredMutex);
        return m_expired;
    }

    using Authorizer::getSessionCount;
    using Authorizer::hasConsistentStores;

    std::map<std::string, Account> m_accounts;
    // Atomic because the monitor thread reads it through nowSeconds while tests set it; it counts
    // seconds and starts at 1000.
    std::atomic<uint32_t> m_clock{1000};
    // Tokens handed out before the real source is asked.
    std::deque<std::string> m_tokens;
    // How many authentication services are alive.
    std::shared_ptr<std::atomic<int>> m_alive = std::make_shared<std::atomic<int>>(0);
    ScriptedManager m_manager;

protected:
    uint32_t nowSeconds() const override { return m_clock.load(); }
    NRV::API::AASManager& getAASManager() override { return m_manager; }

private:
    std::mutex m_expiredMutex;
    std::vector<std::string> m_expired;
};

Session requestSession(const std::string& user, const std::string& address = "10.0.0.2") {
    return Session(Session::Builder(user).setAddress(address).setPort("40000"));
}

class AuthorizerTest : public ::testing::Test {
protected:
    // Roles are cleared first so that nothing left by an earlier test changes the permissions.
    void SetUp() override {
        clearRoles();
        // "guest" stays without permissions.
        NRV::Testing::registerRoles({"admin", "user"}, false);
        // Stops SetUp after a fatal failure in registerRoles; gtest then skips the test body.
        if (HasFatalFailure()) return;
        // bob is a remote user and olga's password has expired; gina's "guest" role has no
        // permissions, and nora has no role at all.
        authorizer.m_accounts = {{"alice", {"alice-pw", "admin"}},
                                 {"bob", {"bob-pw", "user", true}},
                                 {"carol", {"carol-pw", "user"}},
                                 {"dave", {"dave-pw", "user"}},
                                 {"gina", {"gina-pw", "guest"}},
                                 {"nora", {"nora-pw", ""}},
                                 {"olga", {"olga-pw", "admin", false, true}}};
    }
    void TearDown() override {
        // Checked after every test, since any path that updates only some of the stores would show
        // up here.
        EXPECT_TRUE(authorizer.hasConsistentStores());
        clearRoles();
    }
    // PermissionManager is a process-wide instance, so roles added by one test would otherwise
    // carry into the next.
    static void clearRoles() {
        auto& manager = NRV::API::PermissionManager::instance();
        manager.removeCustomRoles();
        for (const char* name : {"admin", "user", "guest"})
            manager.removeRole(name);
    }

    // A one-request password login; the answer's copy.
    Response login(const std::string& user, const std::string& password, bool remember = true,
                   const std::string& address = "10.0.0.2") {
        // An empty conversation identifier starts a fresh conversation on each call; with the
        // right password, the tests expect this single call to finish the login.
        return authorizer.login(requestSession(user, address), password, "", remember);
    }
    // Uses the account's stored password and returns the token of the new or reused session.
    std::string loginToken(const std::string& user) {
        const Response answer = login(user, authorizer.m_accounts[user].password);
        EXPECT_TRUE(answer.isSuccess()) << answer.toStyledString();
        return Session(answer.getResult()).getToken();
    }
    static void expectError(const Response& answer, int code, const std::string& text) {
        EXPECT_TRUE(answer.isError()) << answer.toStyledString();
        EXPECT_EQ(code, answer.getCode());
        EXPECT_EQ(text, answer.getErrorText());
    }

    // Three session slots, which the tests on address reuse and on the session limit fill.
    TestAuthorizer authorizer{3};
};

TEST_F(AuthorizerTest, PasswordLoginStoresTheSessionUnderARandomToken) {
    const Response answer = login("bob", "bob-pw");
    ASSERT_TRUE(answer.isSuccess()) << answer.toStyledString();
    const Session session(answer.getResult());
    const std::string token = session.getToken();
    ASSERT_EQ(32u, token.size());
    EXPECT_EQ(std::string::npos, token.find_first_not_of("0123456789abcdef")) << token;

    EXPECT_TRUE(authorizer.isLoggedIn(token));
    EXPECT_EQ(static_cast<const Json::Value&>(session), authorizer.getSession(token));
    EXPECT_EQ(static_cast<const Json::Value&>(session), static_cast<const Json::Value&>(authorizer.getCurrentSession()));
    EXPECT_EQ("bob", session.getUser());
    EXPECT_EQ("10.0.0.2", session.getAddress());
    EXPECT_EQ("40000", session.getPort());
    EXPECT_TRUE(session.isRemoteUser());
    EXPECT_FALSE(session[Session::KEY_ISPASSWORDEXPIRED].asBool());
    EXPECT_TRUE(authorizer.getRole(token) == UserRole::user());
    EXPECT_TRUE(authorizer.hasConsistentStores());

    // The stored service keeps its opened session; the conversation is over.
    EXPECT_EQ(1, *authorizer.m_alive);
    EXPECT_TRUE(authorizer.m_manager.m_services.empty());

    const std::string other = loginToken("alice");
    EXPECT_NE(token, other);
    EXPECT_EQ(2u, authorizer.getSessionCount());
}

TEST_F(AuthorizerTest, LoginWithoutRememberAuthorisesOnlyThisRequest) {
    const Response answer = login("alice", "alice-pw", false);
    ASSERT_TRUE(answer.isSuccess()) << answer.toStyledString();
    const Session session(answer.getResult());
    // Without remember, the answer carries an empty token, yet the session still becomes the
    // current one.
    EXPECT_EQ("", session.getToken());
    EXPECT_TRUE(session.getRole() == UserRole::admin());
    EXPECT_EQ("alice", authorizer.getCurrentSession().getUser());
    EXPECT_EQ(0u, authorizer.getSessionCount());
    // The service, and with it the PAM transaction, is gone.
    EXPECT_EQ(0, *authorizer.m_alive);
}

TEST_F(AuthorizerTest, RefusedLoginsLeaveTheStoresAlone) {
    // A session object that has an address but no user member at all.
    Json::Value noUser(Json::objectValue);
    noUser[Session::KEY_ADDRESS] = "10.0.0.2";
    const struct {
        const char* name;
        Session session;
        const char* answer;
        int code;
        const char* text;
    } cases[] = {
        {"no user member", Session(noUser), "x", 400, "username not set"},
        {"empty user", requestSession(""), "x", 400, "username not set"},
        {"wrong password", requestSession("alice"), "bob-pw", 401, "authorize failed"},
        {"unknown user", requestSession("mallory"), "anything", 401, "authorize failed"},
        {"role without permissions", requestSession("gina"), "gina-pw", 403, "no user role permissions are present"},
        {"no role", requestSession("nora"), "nora-pw", 403, "no user role permissions are present"},
    };
    // carol's stored session must survive every refusal below, and hers is the one service counted
    // alive.
    const std::string stored = loginToken("carol");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // "mallory" has no account, so it gets the default Account and fails like a wrong
        // password; gina and nora give the right password, but their roles carry no permissions.
        expectError(authorizer.login(test.session, test.answer, "", true), test.code, test.text);
        EXPECT_EQ(1u, authorizer.getSessionCount());
        EXPECT_TRUE(authorizer.isLoggedIn(stored));
        EXPECT_TRUE(authorizer.hasConsistentStores());
        // A refused conversation is not kept for a later request.
        EXPECT_TRUE(authorizer.m_manager.m_services.empty());
        EXPECT_EQ(1, *authorizer.m_alive);
    }
}

TEST_F(AuthorizerTest, ConversationSpansTwoRequests) {
    // With an empty password and identifier, the fake answers its first call with the prompt and
    // the login stops there, keeping the conversation.
    Response first = authorizer.login(requestSession("alice"), "", "", true);
    expectError(first, 401, "authorize continue");
    const Json::Value prompt = first.getResult();
    EXPECT_EQ("Password: ", prompt["aasMsg"].asString());
    EXPECT_EQ("question; input hide", prompt["aasType"].asString());
    EXPECT_EQ(Json::Value(false), prompt["aasDone"]);
    const std::string id = prompt["aasID"].asString();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(0u, authorizer.getSessionCount());

    // A wrong answer ends the conversation: its identifier starts a new one.
    Response wrong = authorizer.login(requestSession("alice"), "nope", id, true);
    expectError(wrong, 401, "authorize failed");
    Response again = authorizer.login(requestSession("alice"), "", id, true);
    expectError(again, 401, "authorize continue");
    const std::string next = again.getResult()["aasID"].asString();
    EXPECT_NE(id, next);

    const Response answer = authorizer.login(requestSession("alice"), "alice-pw", next, true);
    ASSERT_TRUE(answer.isSuccess()) << answer.toStyledString();
    EXPECT_TRUE(authorizer.isLoggedIn(Session(answer.getResult()).getToken()));
    EXPECT_TRUE(authorizer.m_manager.m_services.empty());
}

TEST_F(AuthorizerTest, AConversationOnlyContinuesForItsOwnUser) {
    Response first = authorizer.login(requestSession("alice"), "", "", true);
    const std::string id = first.getResult()["aasID"].asString();

    // Alice's password through Alice's conversation must not give Bob a session.
    expectError(authorizer.login(requestSession("bob"), "alice-pw", id, true), 401, "authorize failed");
    EXPECT_EQ(0u, authorizer.getSessionCount());
    // Nor may a login pick up a conversation it did not start.
    const std::string foreign = authorizer.m_manager.startOther("alice");
    expectError(authorizer.login(requestSession("alice"), "alice-pw", foreign, true), 401, "authorize failed");
    EXPECT_EQ(1u, authorizer.m_manager.m_services.count(foreign));

    // The original conversation is still waiting at its prompt after bob's refused attempt.
    const Response answer = authorizer.login(requestSession("alice"), "alice-pw", id, true);
    ASSERT_TRUE(answer.isSuccess()) << answer.toStyledString();
    EXPECT_EQ("alice", Session(answer.getResult()).getUser());
}

TEST_F(AuthorizerTest, ExpiredPasswordLogsInFlagged) {
    // olga's service stops once at the warning; the login still succeeds, and the stored session
    // carries the expired flag.
    const Response answer = login("olga", "olga-pw");
    ASSERT_TRUE(answer.isSuccess()) << answer.toStyledString();
    const std::string token = Session(answer.getResult()).getToken();
    EXPECT_TRUE(authorizer.getSession(token)[Session::KEY_ISPASSWORDEXPIRED].asBool());
}

TEST_F(AuthorizerTest, OneAddressPerUser) {
    const std::string token = loginToken("alice");
    loginToken("bob");
    loginToken("carol");
    ASSERT_TRUE(authorizer.isFull());

    // Same address: the stored session again, no new slot, even when full.
    const Response again = login("alice", "alice-pw");
    ASSERT_TRUE(again.isSuccess()) << again.toStyledString();
    EXPECT_EQ(token, Session(again.getResult()).getToken());
    EXPECT_EQ(3u, authorizer.getSessionCount());
    EXPECT_EQ(3, *authorizer.m_alive);

    expectError(login("alice", "alice-pw", true, "10.0.0.9"), 409, "user is logged in from another ip address");
    EXPECT_TRUE(authorizer.isLoggedIn(token));
}

TEST_F(AuthorizerTest, MaximumSessionsRefusesNewUsersUntilOneLeaves) {
    loginToken("alice");
    loginToken("bob");
    loginToken("carol");
    // A fourth user is refused with 409 once all three slots are taken.
    expectError(login("dave", "dave-pw"), 409, "maximum authorized users reached");
    EXPECT_EQ(3u, authorizer.getSessionCount());

    // Ending bob's session frees a slot, which dave then fills.
    ASSERT_TRUE(authorizer.logoutUser("bob").isSuccess());
    EXPECT_FALSE(authorizer.isFull());
    EXPECT_TRUE(login("dave", "dave-pw").isSuccess());
    EXPECT_TRUE(authorizer.isFull());
}

TEST_F(AuthorizerTest, LogoutsAnswerTheEndedSession) {
    const std::string alice = loginToken("alice");
    const std::string bob = loginToken("bob");
    loginToken("carol");

    Response byUser = authorizer.logoutUser("alice");
    EXPECT_TRUE(byUser.isSuccess());
    EXPECT_EQ(alice, Session(byUser.getResult()).getToken());
    EXPECT_FALSE(authorizer.isLoggedIn(alice));
    EXPECT_TRUE(authorizer.hasConsistentStores());
    EXPECT_EQ(2, *authorizer.m_alive);

    // A user with no session still gets success, only without a result.
    Response none = authorizer.logoutUser("alice");
    EXPECT_TRUE(none.isSuccess());
    EXPECT_FALSE(none.hasResult());

    Response byToken = authorizer.logout(bob);
    EXPECT_TRUE(byToken.isSuccess());
    EXPECT_EQ("bob", Session(byToken.getResult()).getUser());
    // Logout by token answers the session without its token member.
    EXPECT_FALSE(byToken.getResult().isMember(Session::KEY_TOKEN));
    EXPECT_FALSE(authorizer.isLoggedIn(bob));
    EXPECT_TRUE(authorizer.hasConsistentStores());

    Response unknown = authorizer.logout(bob);
    EXPECT_TRUE(unknown.isSuccess());
    EXPECT_FALSE(unknown.hasResult());

    // logoutAll answers without a result, ends every session and releases every service; logging
    // in afterwards works again.
    Response all = authorizer.logoutAll();
    EXPECT_TRUE(all.isSuccess());
    EXPECT_FALSE(all.hasResult());
    EXPECT_EQ(0u, authorizer.getSessionCount());
    EXPECT_EQ(0, *authorizer.m_alive);
    EXPECT_TRUE(login("alice", "alice-pw").isSuccess());
}

TEST_F(AuthorizerTest, APasswordChangeEndsTheUsersSessionsButTheOneThatMadeIt) {
    const std::string alice = loginToken("alice");
    const std::string carol = loginToken("carol");

    // alice's only session is the one passed to keep, so nothing ends.
    EXPECT_TRUE(authorizer.endOtherSessions("alice", alice).empty());
    EXPECT_TRUE(authorizer.isLoggedIn(alice));

    // Another user's session made the change (an administrator's reset).
    const std::vector<Session> ended = authorizer.endOtherSessions("alice", carol);
    ASSERT_EQ(1u, ended.size());
    EXPECT_EQ(alice, ended[0].getToken());
    EXPECT_FALSE(authorizer.isLoggedIn(alice));
    EXPECT_TRUE(authorizer.isLoggedIn(carol));
    EXPECT_TRUE(authorizer.hasConsistentStores());
    EXPECT_EQ(1, *authorizer.m_alive);
    // alice has no session left, so even an empty keep-token ends nothing.
    EXPECT_TRUE(authorizer.endOtherSessions("alice", "").empty());
}

TEST_F(AuthorizerTest, UnknownTokensFindNothingAndAreNeverInserted) {
    const std::string token = loginToken("alice");
    // A well-formed token that was never issued.
    const std::string unknown(32, '0');
    EXPECT_FALSE(authorizer.isLoggedIn(unknown));
    EXPECT_TRUE(authorizer.getSession(unknown).isNull());
    EXPECT_TRUE(authorizer.getRole(unknown) == UserRole::none());
    // Touching an unknown or an empty token must not add a session; the count stays at one.
    authorizer.touchSession(unknown);
    authorizer.touchSession("");
    EXPECT_EQ(1u, authorizer.getSessionCount());
    EXPECT_TRUE(authorizer.hasConsistentStores());
    EXPECT_TRUE(authorizer.getRole(token) == UserRole::admin());
}

TEST_F(AuthorizerTest, IdleSessionsExpireAfterTheTimeout) {
    authorizer.m_clock = 1000;
    const std::string alice = loginToken("alice");
    const std::string bob = loginToken("bob");

    // Without a timeout nothing ever expires.
    authorizer.m_clock = 1000000;
    authorizer.expireSessions();
    EXPECT_EQ(2u, authorizer.getSessionCount());

    // The clock goes back before the timeout is switched on: the authorizer's
    // own monitor thread may expire sessions at any moment in between.
    authorizer.m_clock = 1100;
    authorizer.setTimeout(300);
    // alice's last activity is her login at 1000, and bob's is now 1100.
    authorizer.touchSession(bob);
    authorizer.m_clock = 1300;
    // At 1300, alice has been idle exactly 300 seconds, the timeout, and is kept: only a longer
    // idle time ends a session.
    authorizer.expireSessions();
    EXPECT_EQ(2u, authorizer.getSessionCount());

    authorizer.m_clock = 1301;
    // At 1301, alice has been idle 301 seconds and expires, with onSessionExpired called for her;
    // bob has been idle 201.
    authorizer.expireSessions();
    EXPECT_FALSE(authorizer.isLoggedIn(alice));
    EXPECT_TRUE(authorizer.isLoggedIn(bob));
    EXPECT_EQ(std::vector<std::string>{"alice"}, authorizer.expired());
    EXPECT_EQ(1, *authorizer.m_alive);
    EXPECT_TRUE(authorizer.hasConsistentStores());

    authorizer.m_clock = 1400;
    // bob reaches exactly 300 seconds idle at 1400 and stays, then expires at 1401.
    authorizer.expireSessions();
    EXPECT_TRUE(authorizer.isLoggedIn(bob));
    authorizer.m_clock = 1401;
    authorizer.expireSessions();
    EXPECT_EQ(0u, authorizer.getSessionCount());
    EXPECT_EQ((std::vector<std::string>{"alice", "bob"}), authorizer.expired());
}

TEST_F(AuthorizerTest, ATokenInUseIsNeverIssuedTwice) {
    const std::string same(32, 'a');
    // alice takes the first all-"a" token; bob's first candidate is that same token, already in
    // use, so the next one, all "b", is issued instead.
    authorizer.m_tokens = {same, same, std::string(32, 'b')};
    EXPECT_EQ(same, loginToken("alice"));
    EXPECT_EQ(std::string(32, 'b'), loginToken("bob"));

    // No random bytes: no session rather than a guessable token.
    authorizer.m_tokens = {""};
    expectError(login("carol", "carol-pw"), 500, "internal server error");
    EXPECT_EQ(2u, authorizer.getSessionCount());
}

TEST_F(AuthorizerTest, SecretsStayOutOfTheLog) {
    NRV::Testing::LogCapture capture;
    const std::string token = loginToken("alice");
    authorizer.login(requestSession("bob"), "wrong-secret", "", true);
    const std::string log = capture.text();
    // The user name is logged, but neither password, right or wrong, nor the issued token.
    EXPECT_NE(std::string::npos, log.find("[Authorizer] login(name:alice")) << log;
    EXPECT_EQ(std::string::npos, log.find("alice-pw")) << log;
    EXPECT_EQ(std::string::npos, log.find("wrong-secret")) << log;
    EXPECT_EQ(std::string::npos, log.find(token)) << log;
}

// The monitor thread expires sessions while the request thread logs users in
// and out; the lock keeps the three stores in step throughout.
TEST_F(AuthorizerTest, MonitorAndLoginsDoNotRace) {
    // A separate authorizer with 1000 slots, so the limit never refuses a login here, and a
    // one-second timeout, so sessions go idle as the clock advances one second per round.
    TestAuthorizer busy(1000);
    busy.m_accounts = authorizer.m_accounts;
    busy.setTimeout(1);
    const char* users[] = {"alice", "bob", "carol", "dave"};
    // Keep logging in and out until the monitor has ended sessions on several
    // of its passes, so that both threads really ran side by side.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends once the monitor has expired at least twelve sessions, or after 30 seconds.
    for (int round = 0; busy.expired().size() < 12 && std::chrono::steady_clock::now() < deadline; ++round) {
        const std::string user = users[round % 4];
        // Users cycle over four values and addresses over seven, so a user can come back from a
        // different address while still logged in and be refused; that is why success is checked.
        const Response answer = busy.login(requestSession(user, "10.0.0." + std::to_string(round % 7)), user + "-pw",
                                           "", true);
        // Every third round logs the new session out, so logouts interleave with the monitor's
        // expiry.
        if (answer.isSuccess() && round % 3 == 0)
            busy.logout(Session(answer.getResult()).getToken());
        busy.m_clock += 1;
        // The stores must agree after every round, whatever the monitor did meanwhile.
        ASSERT_TRUE(busy.hasConsistentStores());
    }
    ASSERT_GE(busy.expired().size(), 12u);
    // The clock has moved past every session's timeout: the monitor alone
    // ends the rest.
    busy.m_clock += 10;
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms, for up to 30 seconds, until the monitor has emptied the store.
    while (busy.getSessionCount() != 0 && std::chrono::steady_clock::now() < quiet)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0u, busy.getSessionCount());
    EXPECT_FALSE(busy.expired().empty());
    EXPECT_TRUE(busy.hasConsistentStores());
    // No service outlives its session: each one was released by logout or expiry.
    EXPECT_EQ(0, *busy.m_alive);
}

}  // namespace
