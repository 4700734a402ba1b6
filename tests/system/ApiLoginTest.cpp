// Logins as a remote client sees them: the real apiserver behind lighttpd,
// PAM on the test root's own service folder and account files, requests
// from 127.0.0.2 over TCP (never the device's local socket).
#include <json/json.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiLoginCases {

using namespace NRV::Testing;

const char* const REMOTE = "127.0.0.2";
const char* const PASSWORD = "Gw-pass:word1";
const char* const BROWSER = "User-Agent: Mozilla/5.0 (X11; Linux x86_64)";
const char* const DELETED_COOKIE = "token=deleted; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT";

// The stored configuration: the session settings and the users.
std::string configuration(int idleSeconds, const Json::Value& users, int failAttempts) {
    Json::Value document(Json::objectValue);
    document["remoteAccess"]["timeoutSeconds"] = idleSeconds;
    Json::Value& prevention = document["remoteAccess"]["bruteForcePrevention"];
    prevention["enabled"] = true;
    prevention["failAttempts"] = failAttempts;
    prevention["lockoutSeconds"] = 300;
    document["users"] = users;
    return document.toStyledString();
}

class ApiLogin : public ::testing::Test {
protected:
    void start(int idleSeconds, const Json::Value& users, int failAttempts = 3) {
        writeBoardFile("/var/config/db.json", configuration(idleSeconds, users, failAttempts), 0600);
        ASSERT_TRUE(rig.start());
    }

    // A request of a remote caller; `headers` as "Name: value".
    ApiReply send(const std::string& method, const std::string& path, const std::string& body = "",
                  std::vector<std::string> headers = {}) {
        HttpRequest request;
        request.method = method;
        request.url = rig.url(path);
        request.body = body;
        request.sourceAddress = REMOTE;
        request.headers = std::move(headers);
        if (!body.empty() && request.headers.empty()) request.headers.push_back("Content-Type: application/json");
        return apiRequest(request);
    }

    static std::string cookieOf(const ApiReply& answer) {
        const auto found = answer.reply.headers.find("set-cookie");
        return found == answer.reply.headers.end() ? std::string() : found->second;
    }
    // The token of a "token=...; ..." cookie line.
    static std::string tokenOf(const std::string& cookie) {
        if (cookie.compare(0, 6, "token=") != 0) return std::string();
        return cookie.substr(6, cookie.find(';') - 6);
    }

    // Answers the password conversation until it is done; false when it
    // fails or does not end.
    bool commission(const std::string& user, const std::string& password) {
        ApiReply answer = send("POST", "/api/commissioning", R"({"username":")" + user + R"("})");
        for (int step = 0; step < 6; ++step) {
            const Json::Value& result = answer.envelope["result"];
            if (answer.reply.status != 200 || !result.isObject()) {
                ADD_FAILURE() << answer.reply.body;
                return false;
            }
            if (result["aasDone"].asBool()) return true;
            Json::Value next(Json::objectValue);
            next["aasID"] = result["aasID"];
            next["aasAnswer"] = password;
            answer = send("POST", "/api/commissioning", next.toStyledString());
        }
        return false;
    }

    ApiServerRig rig;
};

TEST_F(ApiLogin, CommissioningThenEveryCredentialFormTokensStrikesAndLogout) {
    start(300, Json::Value(Json::arrayValue));
    const ApiReply gated = send("GET", "/api/system");
    EXPECT_EQ(409, gated.reply.status);
    EXPECT_EQ("perform the 'commissioning'", gated.envelope["error"].asString());
    // A system account's name is refused, and the name rule holds.
    EXPECT_EQ("User name reserved or already in use.",
              send("POST", "/api/commissioning", R"({"username":"root"})").envelope["error"].asString());
    EXPECT_EQ(405, send("POST", "/api/commissioning", R"({"username":"-x"})").reply.status);

    // A conversation sets the password of the account it made and of no
    // other; one never started is refused.
    const ApiReply started = send("POST", "/api/commissioning", R"({"username":"admin"})");
    ASSERT_EQ(200, started.reply.status) << started.reply.body;
    const std::string aasId = started.envelope["result"]["aasID"].asString();
    EXPECT_FALSE(started.envelope["result"]["aasDone"].asBool());
    for (const std::string& body :
         {R"({"username":"root","aasID":")" + aasId + R"(","aasAnswer":"x"})",
          std::string(R"({"username":"root","aasID":"0123456789abcdef0123456789abcdef","aasAnswer":"x"})"),
          std::string(R"({"username":"root","aasAnswer":"x"})")}) {
        const ApiReply refused = send("POST", "/api/commissioning", body);
        EXPECT_EQ(400, refused.reply.status) << body;
        EXPECT_EQ("unknown commissioning conversation", refused.envelope["error"].asString());
    }
    // An abandoned commissioning does not keep its name from being taken again.
    ASSERT_TRUE(commission("admin", PASSWORD));
    const ApiReply finished = send("POST", "/api/commissioning", "{}");
    EXPECT_EQ(400, finished.reply.status);
    EXPECT_EQ("commissioning is finished", finished.envelope["error"].asString());

    // The same account logs in by body, form, query and BASIC header; each
    // answer sets the cookie and carries the session.
    std::string basicHeader;
    NRV::System::runShell("printf '%s' " + NRV::System::shellQuote(std::string("admin:") + PASSWORD) + " | base64 -w0",
                          basicHeader);
    const struct {
        const char* name;
        std::string path;
        std::string body;
        std::vector<std::string> headers;
    } logins[] = {
        {"json body", "/api/login", R"({"username":"admin","password":")" + std::string(PASSWORD) + "\"}", {}},
        {"form", "/api/login", "username=admin&password=" + std::string(PASSWORD),
         {"Content-Type: application/x-www-form-urlencoded"}},
        {"query", "/api/login?username=admin&password=Gw-pass%3Aword1", "", {}},
        {"basic header", "/api/login", "", {"Authorization: Basic " + basicHeader}},
    };
    std::string token;
    for (const auto& login : logins) {
        SCOPED_TRACE(login.name);
        const ApiReply answer = send("POST", login.path, login.body, login.headers);
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
        const std::string cookie = cookieOf(answer);
        EXPECT_EQ(32u, tokenOf(cookie).size()) << cookie;
        EXPECT_EQ("token=" + tokenOf(cookie) + "; Path=/; SameSite=Strict; Secure; HttpOnly", cookie);
        EXPECT_EQ("admin", answer.envelope["result"]["user"].asString());
        EXPECT_EQ("admin", answer.envelope["result"]["permission"].asString());
        EXPECT_EQ(REMOTE, answer.envelope["result"]["address"].asString());
        EXPECT_FALSE(answer.envelope["result"].isMember("token"));
        // A second login of the same user from the same address finds its session.
        if (!token.empty()) {
            EXPECT_EQ(token, tokenOf(cookie));
        }
        token = tokenOf(cookie);
    }
    const ApiReply plainHttp =
        send("POST", "/api/login?username=admin&password=Gw-pass%3Aword1", "", {"Referer: http://gw/login.html"});
    EXPECT_EQ("token=" + token + "; Path=/; SameSite=Strict; HttpOnly", cookieOf(plainHttp));
    EXPECT_EQ("/index.html", plainHttp.envelope["referrer"].asString());

    const std::string cookieHeader = "Cookie: token=" + token;
    const ApiReply whoami = send("GET", "/api/whoami", "", {cookieHeader});
    EXPECT_EQ(200, whoami.reply.status);
    EXPECT_EQ("admin", whoami.envelope["result"]["user"].asString());
    EXPECT_EQ(200, send("GET", "/api/system", "", {cookieHeader}).reply.status);

    const ApiReply stale = send("GET", "/api/system", "", {"Cookie: token=0123456789abcdef0123456789abcdef"});
    EXPECT_EQ(401, stale.reply.status);
    EXPECT_EQ("token is not valid", stale.envelope["error"].asString());
    EXPECT_EQ(DELETED_COOKIE, cookieOf(stale));

    const ApiReply logout = send("GET", "/api/logout", "", {cookieHeader});
    EXPECT_EQ(200, logout.reply.status) << logout.reply.body;
    EXPECT_EQ(DELETED_COOKIE, cookieOf(logout));
    EXPECT_EQ(401, send("GET", "/api/whoami", "", {cookieHeader}).reply.status);
    EXPECT_EQ(401, send("GET", "/api/logout").reply.status);

    // Three refusals, then even the right password meets the ban.
    const std::string wrong = "/api/login?username=admin&password=nope";
    for (const char* text : {"authorize failed. 2 attempts remaining.", "authorize failed. 1 attempts remaining.",
                             "authorize failed. 0 attempts remaining. banned for 5 minutes."}) {
        const ApiReply refused = send("POST", wrong);
        EXPECT_EQ(401, refused.reply.status);
        EXPECT_EQ(text, refused.envelope["error"].asString());
    }
    const ApiReply banned = send("POST", "/api/login?username=admin&password=Gw-pass%3Aword1");
    EXPECT_EQ(403, banned.reply.status);
    EXPECT_EQ("user has been banned", banned.envelope["error"].asString());
    // The device's own programs are not affected.
    EXPECT_EQ(200, localApiRequest(rig.localSocket(), "GET", "/api/system").reply.status);
}

class ApiLoginWithUsers : public ApiLogin {
protected:
    // "admin" and user1 ... user11, all with PASSWORD.
    void startWithUsers(int idleSeconds, int failAttempts = 3) {
        const std::string hash = NRV::Testing::passwordHash(PASSWORD);
        ASSERT_EQ(0u, hash.find("$1$")) << hash;
        Json::Value users(Json::arrayValue);
        for (int i = 0; i <= 11; ++i) {
            Json::Value user(Json::objectValue);
            user["name"] = i == 0 ? std::string("admin") : "user" + std::to_string(i);
            user["permission"] = i == 0 ? "admin" : "user";
            user["password"] = hash;
            users.append(user);
        }
        start(idleSeconds, users, failAttempts);
    }
    // A login with the name and password in a JSON body, both given as JSON
    // string text.
    ApiReply jsonLogin(const std::string& user, const std::string& password) {
        return send("POST", "/api/login", R"({"username":")" + user + R"(","password":")" + password + "\"}");
    }
    // A login with a BASIC header of any bytes.
    ApiReply basicLogin(const std::string& user, const std::string& password) {
        std::string escaped;
        for (const char c : user + ":" + password) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
            escaped += octal;
        }
        std::string encoded;
        NRV::System::runShell("printf '" + escaped + "' | base64 -w0", encoded);
        return send("POST", "/api/login", "", {"Authorization: Basic " + encoded});
    }
    ApiReply browserLogin(const std::string& user) {
        return send("POST", "/api/login", R"({"username":")" + user + R"(","password":")" + PASSWORD + "\"}",
                    {"Content-Type: application/json", BROWSER});
    }
};

TEST_F(ApiLoginWithUsers, TenBrowserSessionsThenAnEleventhUserIsAConflict) {
    startWithUsers(300);
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(200, browserLogin("user" + std::to_string(i)).reply.status) << i;
    const ApiReply full = browserLogin("user11");
    EXPECT_EQ(409, full.reply.status);
    EXPECT_EQ("maximum authorized users reached", full.envelope["error"].asString());
    // Agents have sessions of their own.
    EXPECT_EQ(200, send("POST", "/api/login?username=user11&password=Gw-pass%3Aword1").reply.status);
}

TEST_F(ApiLoginWithUsers, AnIdleSessionEnds) {
    // The shortest idle time the remote-access settings take, on an idle
    // clock that runs 20 times as fast: the minute passes in 3 s.
    const int clockSpeed = 20;
    rig.addApiArguments({"--idle-clock-speed", std::to_string(clockSpeed)});
    startWithUsers(60);
    const auto loginSent = std::chrono::steady_clock::now();
    const ApiReply login = browserLogin("user1");
    ASSERT_EQ(200, login.reply.status) << login.reply.body;
    ASSERT_EQ(32u, tokenOf(cookieOf(login)).size());
    const std::vector<std::string> headers = {BROWSER, "Cookie: token=" + tokenOf(cookieOf(login))};
    // A poll marked as inactivity does not keep the session alive: polled
    // far more often than the idle time, the session is found until it
    // ends, and it ends no sooner than the idle time after the login.
    int status = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            status = send("GET", "/api/whoami?inactivity=true", "", headers).reply.status;
            return status != 200;
        },
        180000));
    EXPECT_EQ(401, status);
    EXPECT_GT(std::chrono::steady_clock::now() - loginSent, std::chrono::milliseconds(60000 / clockSpeed));
}

TEST_F(ApiLoginWithUsers, NamesAndPasswordsWithANulByteAreRefusedLikeAnyWrongPassword) {
    // Five attempts: each name below has four refusals before its own ban.
    startWithUsers(300, 5);
    const std::string right = PASSWORD;
    const auto refusal = [](int remaining) {
        return "authorize failed. " + std::to_string(remaining) + " attempts remaining.";
    };

    // Text after a NUL byte makes a wrong password, not the one before it.
    const ApiReply jsonCut = jsonLogin("admin", right + "\\u0000x");
    EXPECT_EQ(401, jsonCut.reply.status);
    EXPECT_EQ(refusal(4), jsonCut.envelope["error"].asString());
    const ApiReply basicCut = basicLogin("admin", right + std::string("\0x", 2));
    EXPECT_EQ(401, basicCut.reply.status);
    EXPECT_EQ(refusal(3), basicCut.envelope["error"].asString());
    ASSERT_EQ(200, jsonLogin("admin", right).reply.status);

    // While "admin" is banned, "admin" with NUL bytes after it is a name of
    // its own that names no account: the right password is refused exactly
    // as a wrong one, counted against that name alone.
    for (int i = 0; i < 5; ++i) jsonLogin("admin", "wrong");
    ASSERT_EQ(403, jsonLogin("admin", right).reply.status);
    const std::string nul = "\\u0000";  // as JSON string text
    std::string sevenNuls;
    for (int i = 0; i < 7; ++i) sevenNuls += nul;
    const struct {
        std::string json;
        std::string raw;
    } names[] = {
        {"admin" + nul, std::string("admin\0", 6)},
        {"admin" + nul + "x", std::string("admin\0x", 7)},
        {"admin" + sevenNuls, "admin" + std::string(7, '\0')},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.json);
        const ApiReply answers[] = {jsonLogin(name.json, "wrong"), jsonLogin(name.json, right),
                                    basicLogin(name.raw, "wrong"), basicLogin(name.raw, right)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(401, answers[i].reply.status) << i;
            EXPECT_EQ(refusal(4 - i), answers[i].envelope["error"].asString()) << i;
            EXPECT_TRUE(cookieOf(answers[i]).empty()) << i;
        }
    }
    const ApiReply stillBanned = jsonLogin("admin", right);
    EXPECT_EQ(403, stillBanned.reply.status);
    EXPECT_EQ("user has been banned", stillBanned.envelope["error"].asString());
}

TEST_F(ApiLoginWithUsers, RefusedLoginsWithMegabyteNamesLogAFewHundredBytesOfEach) {
    startWithUsers(300);
    const std::string log = "/var/log/api.log";
    const std::size_t before = readBoardFile(log).size();
    const std::string filler(1000000, 'x');
    for (int i = 0; i < 20; ++i) {
        const ApiReply refused = jsonLogin("u" + std::to_string(i) + filler, "wrong");
        ASSERT_EQ(401, refused.reply.status) << i;
    }
    // The log is written behind the requests: wait for the last refusal.
    std::size_t after = before;
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string text = readBoardFile(log);
            after = text.size();
            return text.find("against user [u19xxx", before) != std::string::npos;
        },
        120000));
    EXPECT_LT(after - before, 1000000u);
}

}  // namespace ApiLoginCases
}  // namespace
