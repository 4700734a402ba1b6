// Logins, tokens, logouts and the gate, through scripted requests served by
// authorizers over a table of accounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LoginFixture.h"
#include "nrv/Text.h"
#include "ScriptedRequests.h"

using namespace NRV::Testing;
using NRV::API::SessionHandler;
using NRV::API::UserRole;

namespace {

// All five role names SetUp registers are used; bob's password holds ':', '=' and a space so
// credential parsing is seen to keep them whole.
const Accounts LOGIN_ACCOUNTS = {
    {"alice", {"alice-pw", "admin"}}, {"bob", {"b:o=b pw", "user"}},      {"gina", {"gina-pw", "guest"}},
    {"gus", {"gus-pw", "guest"}},     {"olga", {"olga-pw", "operator"}}, {"omar", {"omar-pw", "operator"}},
    {"ursula", {"ursula-pw", "user"}}, {"vic", {"vic-pw", "viewer"}},
};

// A request of a remote caller (no device marker, another address).
ScriptedRequest remote(const std::string& method, const std::string& uri, std::vector<std::string> extra = {},
                       const std::string& body = "") {
    ScriptedRequest request = fromElsewhere(localRequest(method, uri, std::move(extra), body));
    return request;
}

// Sets the content type and a length equal to the body's size, so the handler reads the whole
// body.
ScriptedRequest withBody(const std::string& uri, const std::string& type, const std::string& body) {
    return remote("POST", uri, {"CONTENT_TYPE=" + type, "CONTENT_LENGTH=" + std::to_string(body.size())}, body);
}

// Text up to the first CRLF; a successful login puts Set-Cookie first, so callers cut the output
// at Status: before passing it.
std::string statusLine(const std::string& output) { return output.substr(0, output.find("\r\n")); }

// The envelope of an answer: the text after the empty line.
Json::Value envelopeOf(const std::string& output) {
    // Without a blank line the whole output is given to the parser.
    const std::size_t start = output.find("\r\n\r\n");
    Json::Value value;
    Json::Reader().parse(output.substr(start == std::string::npos ? 0 : start + 4), value);
    return value;
}

// Empty when no token cookie was set; otherwise the value up to the next ';', or to the end when
// none follows.
std::string tokenOf(const std::string& output) {
    const std::string mark = "Set-Cookie: token=";
    const std::size_t start = output.find(mark);
    if (start == std::string::npos) return std::string();
    const std::size_t begin = start + mark.size();
    return output.substr(begin, output.find(';', begin) - begin);
}

class LoginTest : public ::testing::Test {
protected:
    // Roles are registered before each test, ahead of any handler.
    void SetUp() override { registerRoles({"admin", "user", "guest", "operator", "viewer"}); }

    // Logs the user in as an agent; answers the token.
    std::string logIn(LoginHandler& handler, const std::string& user, const std::string& password) {
        // No user agent header is sent; a refused login sets no cookie, so the result is then
        // empty.
        const ScriptedChannel answered = serve(handler, {remote("POST", "/api/login?username=" + user + "&password=" + password)});
        return tokenOf(answered.outputs[0]);
    }
};

TEST_F(LoginTest, CredentialsAreReadFromQueryBodyFormOrBasicHeader) {
    // Each row gives a request, the status expected and the user a successful login names; an
    // empty user marks a refusal. The query pair is used even when the body holds the right
    // password, so that row is a 401; its 42 is the body's length. Malformed input from any
    // source, including a lower-case or unknown scheme, is a 400.
    struct Case {
        const char* name;
        ScriptedRequest request;
        const char* status;
        const char* user;
    } cases[] = {
        {"query", remote("GET", "/api/login?username=alice&password=alice-pw"), "Status: 200 OK", "alice"},
        {"json body", withBody("/api/login", "application/json", R"({"username":"alice","password":"alice-pw"})"),
         "Status: 200 OK", "alice"},
        {"form in any order", withBody("/api/login", "application/x-www-form-urlencoded", "password=gina-pw&username=gina"),
         "Status: 200 OK", "gina"},
        // BASIC bob:b:o=b pw - the password keeps its ":".
        {"basic", remote("GET", "/api/login", {"HTTP_AUTHORIZATION=Basic Ym9iOmI6bz1iIHB3"}), "Status: 200 OK", "bob"},
        {"query wins over the body",
         remote("POST", "/api/login?username=alice&password=wrong",
                {"CONTENT_TYPE=application/json", "CONTENT_LENGTH=42"}, R"({"username":"alice","password":"alice-pw"})"),
         "Status: 401 Unauthorized", ""},
        {"form piece with a second =", withBody("/api/login", "text/plain", "username=gina=x&password=gina-pw"),
         "Status: 400 Bad Request", ""},
        {"json member that is no text", withBody("/api/login", "application/json", R"({"username":["alice"]})"),
         "Status: 400 Bad Request", ""},
        {"scheme word alone", remote("GET", "/api/login", {"HTTP_AUTHORIZATION=Basic"}), "Status: 400 Bad Request", ""},
        {"scheme in lower case", remote("GET", "/api/login", {"HTTP_AUTHORIZATION=basic Ym9iOmI6bz1iIHB3"}),
         "Status: 400 Bad Request", ""},
        {"other scheme", remote("GET", "/api/login", {"HTTP_AUTHORIZATION=Bearer Ym9iOmI6bz1iIHB3"}),
         "Status: 400 Bad Request", ""},
        // "bobpassword": no ":".
        {"no colon", remote("GET", "/api/login", {"HTTP_AUTHORIZATION=Basic Ym9icGFzc3dvcmQ="}),
         "Status: 400 Bad Request", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh handler per row keeps sessions and strikes from carrying over.
        LoginHandler handler(LOGIN_ACCOUNTS);
        const ScriptedChannel answered = serve(handler, {c.request});
        const std::string& output = answered.outputs[0];
        // Cut at Status: since a Set-Cookie line precedes the status on success.
        EXPECT_EQ(c.status, statusLine(output.substr(output.find("Status:")))) << output;
        // Login is answered by the session handler itself and never routed.
        EXPECT_TRUE(handler.routed.empty());
        const Json::Value envelope = envelopeOf(output);
        if (*c.user != '\0') {
            EXPECT_EQ(c.user, envelope["result"]["user"].asString()) << output;
            // The cookie carries the token; the body does not show it.
            EXPECT_EQ(32u, tokenOf(output).size()) << output;
            EXPECT_FALSE(envelope["result"].isMember("token")) << output;
        } else {
            EXPECT_EQ(std::string::npos, output.find("Set-Cookie: token=")) << output;
        }
        // What a caller sends stays in the request's own record: children
        // never see it, and the C library would keep every value ever set
        // in the process environment.
        for (const char* name : {"REMOTE_USER", "REMOTE_PASSWD", "REMOTE_AASID", "REMOTE_AASANSWER", "HTTP_COOKIE",
                                 "HTTP_AUTHORIZATION"}) {
            EXPECT_EQ(nullptr, ::getenv(name)) << name;
        }
        // Every 400 carries one message, whatever part of the credentials was wrong.
        if (std::string(c.status) == "Status: 400 Bad Request") {
            EXPECT_EQ("username and password are required to login", envelope["error"].asString());
        }
    }
}

TEST_F(LoginTest, CookieLineLeavesSecureOutOnlyForAPlainHttpReferer) {
    struct Case {
        std::vector<std::string> environment;
        const char* attributes;
        const char* referrer;
    } cases[] = {
        {{}, "; Path=/; SameSite=Strict; Secure; HttpOnly\r\n", nullptr},
        {{"HTTP_REFERER=http://gw/login.html?referrer=/lora.html"}, "; Path=/; SameSite=Strict; HttpOnly\r\n",
         "/lora.html"},
        {{"HTTP_REFERER=https://gw/login.html"}, "; Path=/; SameSite=Strict; Secure; HttpOnly\r\n", "/index.html"},
        {{"HTTP_REFERER=HTTP://gw/?referrer=/x/logout.html"}, "; Path=/; SameSite=Strict; Secure; HttpOnly\r\n",
         "/index.html"},
    };
    for (const Case& c : cases) {
        LoginHandler handler(LOGIN_ACCOUNTS);
        const ScriptedChannel answered =
            serve(handler, {remote("GET", "/api/login?username=alice&password=alice-pw", c.environment)});
        const std::string& output = answered.outputs[0];
        const std::string token = tokenOf(output);
        // The cookie line comes before the status line.
        EXPECT_EQ(0u, output.find("Set-Cookie: token=" + token + c.attributes + "Status: 200 OK\r\n")) << output;
        const Json::Value envelope = envelopeOf(output);
        if (c.referrer == nullptr) EXPECT_FALSE(envelope.isMember("referrer"));
        else EXPECT_EQ(c.referrer, envelope["referrer"].asString()) << output;
    }
}

// Only a cookie whose whole name is token counts, anywhere in the header and with or without a
// space after ';'; names that merely contain token, a name without '=', or an empty header find
// nothing.
TEST_F(LoginTest, TokenIsTheCookieOfThatExactName) {
    std::string value;
    const struct {
        const char* header;
        bool found;
        const char* value;
    } cases[] = {
        {"token=abc", true, "abc"},
        {"csrftoken=evil; token=abc", true, "abc"},
        {"theme=dark;token=abc;x=1", true, "abc"},
        {"mytoken=abc", false, ""},
        {"tokens=abc", false, ""},
        {"token", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Cleared so each row starts from an empty value.
        value.clear();
        EXPECT_EQ(c.found, SessionHandler::findCookie(c.header, "token", value)) << c.header;
        EXPECT_EQ(c.value, value) << c.header;
    }
}

TEST_F(LoginTest, TokenAuthorisesLaterRequestsAndAStaleOneIsRefused) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    const std::string token = logIn(handler, "ursula", "ursula-pw");
    ASSERT_EQ(32u, token.size());

    // Six requests on one channel: cookie, query token, query token under a Cookie header without
    // it, an unknown cookie token, and whoami with and without the token.
    const ScriptedChannel answered = serve(
        handler, {remote("GET", "/api/system", {"HTTP_COOKIE=othertoken=x; token=" + token}),
                  remote("GET", "/api/system?token=" + token),
                  // A Cookie header without the token cookie decides: no token.
                  remote("GET", "/api/system?token=" + token, {"HTTP_COOKIE=othertoken=" + token}),
                  remote("GET", "/api/system", {"HTTP_COOKIE=token=0123456789abcdef0123456789abcdef"}),
                  remote("GET", "/api/whoami?token=" + token), remote("GET", "/api/whoami")});
    // Only the first two reach routing; whoami is answered by the handler.
    ASSERT_EQ(2u, handler.routed.size());
    EXPECT_EQ("user", handler.routed[0].userRole);
    EXPECT_EQ("ursula", handler.routed[0].record["session"]["user"].asString());
    // A refreshed session re-sends the cookie.
    EXPECT_NE(std::string::npos, answered.outputs[0].find("Set-Cookie: token=" + token)) << answered.outputs[0];

    // With no token at all the answer is not logged in; an unknown token instead gets token is not
    // valid and a cookie deletion line with an expiry in the past.
    EXPECT_EQ("Status: 401 Unauthorized", statusLine(answered.outputs[2]));
    EXPECT_EQ("not logged in", envelopeOf(answered.outputs[2])["error"].asString());
    const std::string& stale = answered.outputs[3];
    EXPECT_EQ(0u, stale.find("Status: 401 Unauthorized\r\nSet-Cookie: token=deleted; path=/; expires=Thu, 01 Jan 1970 "
                             "00:00:01 GMT \r\n"))
        << stale;
    EXPECT_EQ("token is not valid", envelopeOf(stale)["error"].asString());

    // whoami: the session without a Content-type header; unauthorised the 401.
    EXPECT_EQ(0u, answered.outputs[4].find("Status: 200 OK\r\n\r\n"));
    EXPECT_EQ("ursula", envelopeOf(answered.outputs[4])["result"]["user"].asString());
    EXPECT_FALSE(envelopeOf(answered.outputs[4])["result"].isMember("token"));
    EXPECT_EQ("Status: 401 Unauthorized", statusLine(answered.outputs[5]));
}

TEST_F(LoginTest, StaleTokenWhileTheAuthorizerIsFullIsAConflict) {
    // The agent authorizer allows one session, which alice's login takes.
    LoginHandler handler(LOGIN_ACCOUNTS, 10, 1);
    ASSERT_FALSE(logIn(handler, "alice", "alice-pw").empty());
    const ScriptedChannel answered =
        serve(handler, {remote("GET", "/api/system", {"HTTP_COOKIE=token=0123456789abcdef0123456789abcdef"}),
                        remote("GET", "/api/login?username=gina&password=gina-pw")});
    // An unknown token while that authorizer is full answers 409 instead of 401, yet still deletes
    // the cookie; a second login is refused with 409 too.
    EXPECT_EQ("Status: 409 Conflict", statusLine(answered.outputs[0]));
    EXPECT_EQ("maximum users already logged in", envelopeOf(answered.outputs[0])["error"].asString());
    EXPECT_NE(std::string::npos, answered.outputs[0].find("Set-Cookie: token=deleted"));
    EXPECT_EQ(409, envelopeOf(answered.outputs[1])["code"].asInt());
}

TEST_F(LoginTest, InactivityPollDoesNotRefreshTheSession) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    const std::string token = logIn(handler, "alice", "alice-pw");
    const ScriptedChannel answered =
        serve(handler, {remote("GET", "/api/system?inactivity=true&token=" + token),
                        remote("GET", "/api/system?inactivity=false&token=" + token)});
    // inactivity=true is routed but sends no Set-Cookie, so a poll does not count as activity;
    // inactivity=false re-sends the cookie like any request.
    ASSERT_EQ(2u, handler.routed.size());
    EXPECT_EQ(std::string::npos, answered.outputs[0].find("Set-Cookie"));
    EXPECT_NE(std::string::npos, answered.outputs[1].find("Set-Cookie: token=" + token));
}

TEST_F(LoginTest, ARefusedLoginWithALiveCookieStaysAuthorised) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    const std::string token = logIn(handler, "alice", "alice-pw");
    const ScriptedChannel answered =
        serve(handler, {remote("GET", "/api/login?username=alice&password=wrong", {"HTTP_COOKIE=token=" + token})});
    // A wrong password with a live cookie is answered 200 and fires no failure hook; events still
    // hold only the earlier login.
    EXPECT_EQ("Status: 200 OK", statusLine(answered.outputs[0]));
    EXPECT_EQ((std::vector<std::string>{"login alice"}), handler.events);
}

TEST_F(LoginTest, StrikesCountToABanThatEndsWithItsTime) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    uint64_t nowMs = 5000000;
    // The injected clock lets the test step time in milliseconds.
    handler.bruteForceGuard().setClock([&nowMs] { return nowMs; });
    // Three attempts and a ban of 300 seconds, shown to callers as 5 minutes.
    handler.setBruteForcePrevention(3, 300, true);
    const ScriptedRequest wrong = remote("GET", "/api/login?username=gina&password=nope");
    const ScriptedRequest right = remote("GET", "/api/login?username=gina&password=gina-pw");

    // With 3 allowed, the first two wrongs leave 2 and 1, the right login clears the count, then
    // three wrongs reach 0 and ban; the last right login meets the ban.
    const ScriptedChannel answered = serve(handler, {wrong, wrong, right, wrong, wrong, wrong, right});
    const char* const expected[] = {
        "authorize failed. 2 attempts remaining.",
        "authorize failed. 1 attempts remaining.",
        nullptr,  // the login starts the count again
        "authorize failed. 2 attempts remaining.",
        "authorize failed. 1 attempts remaining.",
        "authorize failed. 0 attempts remaining. banned for 5 minutes.",
        "user has been banned",
    };
    for (std::size_t i = 0; i < answered.outputs.size(); ++i) {
        SCOPED_TRACE(i);
        const Json::Value envelope = envelopeOf(answered.outputs[i]);
        if (expected[i] == nullptr) {
            EXPECT_EQ(200, envelope["code"].asInt());
        } else {
            EXPECT_EQ(expected[i], envelope["error"].asString());
            // Strikes answer 401; only the login refused during the ban, index 6, answers 403.
            EXPECT_EQ(i == 6 ? 403 : 401, envelope["code"].asInt());
        }
    }
    // The ban hook fires once, on the strike that banned.
    EXPECT_EQ(1, std::count(handler.events.begin(), handler.events.end(), "banned gina"));

    // One second before the end the ban holds; once it is over the login
    // goes on. The ban is per user name: others log in meanwhile.
    nowMs += 299000;
    const ScriptedChannel later = serve(handler, {right, remote("GET", "/api/login?username=gus&password=gus-pw")});
    EXPECT_EQ("user has been banned", envelopeOf(later.outputs[0])["error"].asString());
    EXPECT_EQ(200, envelopeOf(later.outputs[1])["code"].asInt());
    // Now 300000 ms, the full ban time, have passed since the banning strike, and the ban no
    // longer holds.
    nowMs += 1000;
    EXPECT_EQ(200, envelopeOf(serve(handler, {right}).outputs[0])["code"].asInt());
}

TEST_F(LoginTest, TheAuthorizerGrantsALiveSessionAndTheDevicesOwnProgramsOnly) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    const std::string token = logIn(handler, "ursula", "ursula-pw");
    ASSERT_EQ(32u, token.size());
    // Only an entry exactly FCGI_ROLE=RESPONDER is rewritten, so the same request is served in the
    // authorizer role.
    const auto asAuthorizer = [](ScriptedRequest request) {
        for (std::string& entry : request.environment) {
            if (entry == "FCGI_ROLE=RESPONDER") entry = "FCGI_ROLE=AUTHORIZER";
        }
        return request;
    };
    // Authorizer answers are a status line and the blank line, with no body.
    const char* const GRANTED = "Status: 200 OK\r\n\r\n";
    const char* const REFUSED = "Status: 401 Unauthorized\r\n\r\n";
    // The marker row has no session at all; unknown and missing tokens are refused, as is the
    // first row's cookie once its session has ended.
    const struct {
        const char* name;
        ScriptedRequest request;
        const char* answer;
    } cases[] = {
        {"live cookie", asAuthorizer(remote("GET", "/tmp/f", {"HTTP_COOKIE=token=" + token})), GRANTED},
        {"live token parameter", asAuthorizer(remote("GET", "/tmp/f?token=" + token)), GRANTED},
        {"the device's own socket", asAuthorizer(remote("GET", "/tmp/f", {"SERVER_IPC=yes"})), GRANTED},
        {"unknown token", asAuthorizer(remote("GET", "/tmp/f", {"HTTP_COOKIE=token=0123456789abcdef0123456789abcdef"})),
         REFUSED},
        {"no token", asAuthorizer(remote("GET", "/tmp/f")), REFUSED},
        {"ended session", asAuthorizer(remote("GET", "/tmp/f", {"HTTP_COOKIE=token=" + token})), REFUSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows run in order, so this logout comes after the cookie was granted in the first row.
        if (std::string(c.name) == "ended session") {
            serve(handler, {remote("GET", "/api/logout", {"HTTP_COOKIE=token=" + token})});
        }
        const ScriptedChannel answered = serve(handler, {c.request});
        EXPECT_EQ(c.answer, answered.outputs[0]);
    }
    // No authorizer request is routed.
    EXPECT_TRUE(handler.routed.empty());
}

TEST_F(LoginTest, EveryStrikeAfterTheFirstLogsTheAttemptsLeftTheBanningOneToo) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    handler.setBruteForcePrevention(3, 300, true);
    const ScriptedRequest wrong = remote("GET", "/api/login?username=gina&password=nope");
    LogCapture log;
    // Three wrongs with 3 allowed make exactly one ban.
    serve(handler, {wrong, wrong, wrong});
    std::vector<std::string> strikes;
    std::size_t offset = 0;
    std::string line;
    const std::string text = log.text();
    // Keeps only the strike and ban lines, in the order they were logged.
    while (NRV::Text::getLine(text, offset, line)) {
        if (line.find("strike") != std::string::npos || line.find("has been banned for") != std::string::npos)
            strikes.push_back(line);
    }
    // Four lines for three strikes: the first adds gina to the list, the second and third log 1
    // and 0 attempts left, and the third also logs the ban, 300 s as 00:05:00, with the address
    // remote requests carry.
    const char* const expected[][2] = {
        {"WARNING", "[SESSION] User [gina] has been added to the strike list"},
        {"ERROR", "strikeAgainstUser iAttemptsRemaining - 1"},
        {"ERROR", "strikeAgainstUser iAttemptsRemaining - 0"},
        {"WARNING", "[SESSION] User [gina](10.1.1.7) has been banned for 00:05:00 (HH:MM:SS)"},
    };
    ASSERT_EQ(4u, strikes.size()) << text;
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        EXPECT_NE(std::string::npos, strikes[i].find(expected[i][0])) << strikes[i];
        // The count line is the program's own text, without a prefix.
        EXPECT_NE(std::string::npos, strikes[i].find(expected[i][1])) << strikes[i];
        if (i == 1 || i == 2) {
            EXPECT_EQ(std::string::npos, strikes[i].find("[SESSION]")) << strikes[i];
        }
    }
}

TEST_F(LoginTest, SingleAttemptBansAtOnceAndNoPreventionCountsNothing) {
    LoginHandler strict(LOGIN_ACCOUNTS);
    // One attempt: the first strike bans at once for 60 seconds, reported in minutes.
    strict.setBruteForcePrevention(1, 60, true);
    const ScriptedRequest wrong = remote("GET", "/api/login?username=gina&password=nope");
    EXPECT_EQ("authorize failed. 0 attempts remaining. banned for 1 minutes.",
              envelopeOf(serve(strict, {wrong}).outputs[0])["error"].asString());

    // Without setBruteForcePrevention every refusal is the bare message, with no count and no ban.
    LoginHandler open(LOGIN_ACCOUNTS);
    const ScriptedChannel answered = serve(open, {wrong, wrong, wrong, wrong});
    for (const std::string& output : answered.outputs) EXPECT_EQ("authorize failed", envelopeOf(output)["error"].asString());
}

TEST_F(LoginTest, WhoMayLogOutWhom) {
    // Rows are caller role, target role and the expected answer. Apart from admin, which may end
    // any session even with an empty target, a role ends sessions of its own role, and user also
    // guest ones; an empty caller ends none.
    const struct {
        const char* caller;
        const char* target;
        bool allowed;
    } cases[] = {
        {"admin", "admin", true},  {"admin", "guest", true},   {"admin", "", true},
        {"user", "user", true},    {"user", "guest", true},    {"user", "admin", false},
        {"guest", "guest", true},  {"guest", "user", false},   {"operator", "operator", true},
        {"operator", "user", false}, {"operator", "viewer", false}, {"user", "operator", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.allowed, SessionHandler::mayLogOutOther(UserRole(c.caller), UserRole(c.target)))
            << c.caller << " -> " << c.target;
    }
}

TEST_F(LoginTest, LogoutEndsSessionsAsTheRolesAllowAndAlwaysDeletesTheCookie) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    const std::string olga = logIn(handler, "olga", "olga-pw");
    const std::string omar = logIn(handler, "omar", "omar-pw");
    const std::string gina = logIn(handler, "gina", "gina-pw");
    const std::string alice = logIn(handler, "alice", "alice-pw");
    // Events from the four logins are cleared, leaving only logouts.
    handler.events.clear();

    const ScriptedChannel answered = serve(
        handler, {remote("GET", "/api/logout?logoutUser=ursula&token=" + olga),  // not the same role
                  remote("GET", "/api/logout?logoutUser=nobody&token=" + olga),  // not a stored user
                  remote("GET", "/api/logout?logoutUser=omar&token=" + olga),
                  remote("GET", "/api/logout?logoutUser=nobody&token=" + alice),  // admin: success, no result
                  remote("GET", "/api/logout?token=" + gina), remote("GET", "/api/logout"),
                  remote("GET", "/api/system?token=" + omar), remote("GET", "/api/system?token=" + olga)});
    // olga (operator) may not end ursula (user) nor the unknown nobody: 403 both; she may end
    // omar; admin alice's logout of nobody succeeds without a result; gina ends her own; no token
    // gives 401. The last two requests show which sessions remain.
    const int codes[] = {403, 403, 200, 200, 200, 401};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::string& output = answered.outputs[i];
        EXPECT_EQ(codes[i], envelopeOf(output)["code"].asInt()) << output;
        EXPECT_NE(std::string::npos, output.find("Set-Cookie: token=deleted")) << output;
    }
    EXPECT_EQ("not allowed to logout [ursula] user", envelopeOf(answered.outputs[0])["error"].asString());
    EXPECT_FALSE(envelopeOf(answered.outputs[3]).isMember("result"));
    EXPECT_EQ("logout command requires authorized user.", envelopeOf(answered.outputs[5])["error"].asString());
    // Hooks fire only for sessions that ended, omar's and gina's; alice's request for nobody ends
    // none.
    EXPECT_EQ((std::vector<std::string>{"logout omar", "logout gina"}), handler.events);
    // omar's session is gone, olga's stays.
    ASSERT_EQ(1u, handler.routed.size());
    EXPECT_EQ("olga", handler.routed[0].record["session"]["user"].asString());
}

TEST_F(LoginTest, LogoutByCredentialsAndUserChangesEndSessionsInBothAuthorizers) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    const std::string agent = logIn(handler, "bob", "b:o=b pw");
    // A browser user agent sets this login apart from bob's, which logIn makes as an agent.
    serve(handler, {remote("GET", "/api/login?username=ursula&password=ursula-pw", {"HTTP_USER_AGENT=Mozilla/5.0"})});
    handler.events.clear();

    // Credentials instead of a token end the caller's own session.
    const ScriptedChannel byCredentials =
        serve(handler, {remote("GET", "/api/logout", {"HTTP_AUTHORIZATION=Basic Ym9iOmI6bz1iIHB3"}),
                        remote("GET", "/api/system?token=" + agent)});
    EXPECT_EQ(200, envelopeOf(byCredentials.outputs[0])["code"].asInt()) << byCredentials.outputs[0];
    // Bob's agent token no longer opens a session.
    EXPECT_EQ(401, envelopeOf(byCredentials.outputs[1])["code"].asInt());

    handler.logoutUser("ursula");
    // The second call finds no session for ursula, so the logout hook fires only once for her.
    handler.logoutUser("ursula");
    EXPECT_EQ((std::vector<std::string>{"logout bob", "logout ursula"}), handler.events);
}

TEST_F(LoginTest, TheGateLetsTheDeviceAndThePolicyThroughBeforeCommissioning) {
    LoginHandler handler(LOGIN_ACCOUNTS);
    // Turns the gate on: until commissioning, most requests get 409.
    handler.commissioned = false;
    const ScriptedChannel answered = serve(
        handler, {remote("GET", "/api/login?username=alice&password=alice-pw"),
                  remote("GET", "/api/policy"), remote("PUT", "/api/policy"),
                  remote("GET", "/api/system", {"SERVER_IPC=yes"}),
                  remote("GET", "/api/system", {"SERVER_IPC=YES"}),
                  remote("GET", "/api/system", {"SERVER_IPC=yes "}),
                  remote("GET", "/api/commissioning")});
    // Stopped by the gate: the login, PUT on the policy, and the marker in upper case or with a
    // trailing space.
    for (int i : {0, 2, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ("Status: 409 Conflict", statusLine(answered.outputs[i]));
        EXPECT_EQ("perform the 'commissioning'", envelopeOf(answered.outputs[i])["error"].asString());
    }
    // Two pass: GET on the policy, routed without a role and with the path stripped of /api, and
    // the exact marker, routed as admin and flagged as the device's own.
    ASSERT_EQ(2u, handler.routed.size());
    EXPECT_EQ("/policy", handler.routed[0].path);
    EXPECT_EQ("", handler.routed[0].userRole);
    EXPECT_EQ("admin", handler.routed[1].userRole);
    EXPECT_TRUE(handler.routed[1].record["session"]["isipcuser"].asBool());
    // The base handler has no commissioning of its own.
    EXPECT_EQ("commissioning not supported", envelopeOf(answered.outputs[6])["error"].asString());
}

}  // namespace
