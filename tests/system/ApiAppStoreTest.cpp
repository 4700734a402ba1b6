// The app-store entry point over lighttpd and the real apiserver, against a
// stand-in store on HTTPS with its own CA: the settings, the list of apps
// (paging, cache, the answer of a transfer not waited for), login, who-am-i
// with the session cookie, logout, and publishing through the app script.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "HttpStandIn.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiAppStoreCases {

using namespace NRV::Testing;
using TestJson::compact;
using TestJson::parseJson;

const char* const CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
// The store session file's name. sessionFile looks for it in folders directly inside /var/tmp.
const char* const COOKIE_FILE_NAME = "mdm_cookies";
// Where the session once lay: a name in the upload folder that anyone could
// make first.
const char* const FORMER_COOKIE_FILE = "/var/tmp/mdm_cookies";
// This path gets RECORDING_SCRIPT in SetUp, so publishing only records its arguments.
const char* const APP_SCRIPT = "/sbin/app.py";
const char* const DEPENDENCY_URL = "https://deps.example.net";
// The wait limit for background work, in milliseconds.
const int EVENT_TIMEOUT_MS = 20000;

// Records its arguments one by one, so that a test sees exactly the vector
// the script got.
const char* const RECORDING_SCRIPT =
    "#!/bin/sh\n"
    "for argument in \"$@\"; do printf '[%s]' \"$argument\"; done >>\"$NRV_ROOT/calls/app.py.log\"\n"
    "echo >>\"$NRV_ROOT/calls/app.py.log\"\n";

class ApiAppStore : public LoggedInApi {
protected:
    // Hands the base the rig settings with the extra apiserver arguments "-p" "50".
    ApiAppStore() : LoggedInApi(debugLogging()) {}

    static Settings debugLogging() {
        Settings settings;
        settings.rig.extraApiArguments = {"-p", "50"};
        return settings;
    }

    void SetUp() override {
        // The certificates and the store come first, because the CA file and the store address are
        // needed right after the base SetUp.
        certificates = HttpStandIn::TestCertificates::make(NRV::Paths::root() + "/appstore-certs");
        store.reset(new HttpStandIn::Server(certificates));
        // Cleared before the rig starts, so only this test's script calls are recorded.
        removeBoardPath("/calls/app.py.log");
        LoggedInApi::SetUp();
        // A failed base SetUp leaves no server to configure, so the rest is skipped.
        if (HasFatalFailure()) return;
        // Written after the root is laid out, which may bring a stand-in of its own.
        writeBoardFile(CA_BUNDLE, fileText(certificates.caFile));
        writeBoardFile(APP_SCRIPT, RECORDING_SCRIPT, 0755);
        setStoreUrl(store->url(""));
    }

    // Reads a host path, not a board path: the certificates are made under the test root itself.
    static std::string fileText(const std::string& path) {
        std::string text;
        NRV::System::readFile(path, text);
        return text;
    }

    // Both addresses are sent because a body without "dependencyUrl" is refused, as the settings
    // test shows. The ASSERT ends only this helper on failure, not the calling test.
    void setStoreUrl(const std::string& url) {
        Json::Value body(Json::objectValue);
        body["appStoreUrl"] = url;
        body["dependencyUrl"] = DEPENDENCY_URL;
        const ApiReply answer = send("PUT", "appStore", compact(body));
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    }

    // The result of a request that must succeed.
    Json::Value result(const std::string& method, const std::string& path, const std::string& body = "") {
        const ApiReply answer = send(method, path, body);
        EXPECT_EQ(200, answer.reply.status) << path << ": " << answer.reply.body;
        return answer.envelope["result"];
    }

    // The store session file (a board path) in whichever folder directly
    // inside the upload folder holds it; empty when there is none.
    static std::string sessionFile() {
        // The session lies in a folder inside /var/tmp, so the lookup goes one level down. Only
        // the first match is returned.
        const std::vector<std::string> files = filesNamedInFoldersAt("/var/tmp", COOKIE_FILE_NAME);
        return files.empty() ? std::string() : files.front();
    }

    HttpStandIn::Request lastStoreRequest() const {
        const std::vector<HttpStandIn::Request> requests = store->requests();
        // A default Request when the store has seen nothing, so the callers can read `path` and
        // headers without a check.
        return requests.empty() ? HttpStandIn::Request() : requests.back();
    }

    HttpStandIn::TestCertificates certificates;
    std::unique_ptr<HttpStandIn::Server> store;
};

const std::string LIST_A = R"([{"_id":"a1","name":"first"}])";
const std::string LIST_B = R"([{"_id":"b1","name":"second"},{"_id":"b2","name":"third"}])";

TEST_F(ApiAppStore, SettingsAreServedWithTheListAndCheckedOnEdit) {
    const Json::Value settings = result("GET", "appStore");
    EXPECT_EQ(store->url(""), settings["appStoreUrl"].asString());
    EXPECT_EQ(DEPENDENCY_URL, settings["dependencyUrl"].asString());
    EXPECT_EQ("[]", compact(settings["apps"]));
    // Reading the settings uses the cached list and makes no transfer.
    EXPECT_EQ(0u, store->requestCount()) << "the cached list needs no transfer";

    struct Case {
        const char* what;
        std::string body;
        int code;
        std::string error;
    };
    const Case cases[] = {
        {"only the store address", R"({"appStoreUrl": "https://other.example"})", 400,
         "[dependencyUrl] must be a string"},
        {"an address that is not a text", R"({"appStoreUrl": 5, "dependencyUrl": ""})", 400,
         "[appStoreUrl] must be a string"},
        {"an address over 250 characters", R"({"appStoreUrl": ")" + std::string(251, 'h') + R"(", "dependencyUrl": ""})",
         400, "[appStoreUrl] can be a maximum of 250 characters"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const ApiReply answer = send("PUT", "appStore", test.body);
        EXPECT_EQ(test.code, answer.reply.status) << answer.reply.body;
        EXPECT_EQ(test.error, answer.envelope["error"].asString());
        // After each refusal the stored address must still be the store's own.
        EXPECT_EQ(store->url(""), result("GET", "appStore/appStoreUrl").asString()) << "nothing is stored";
    }

    // Members other than the two addresses, a list included, are not kept.
    const ApiReply put =
        send("PUT", "appStore", R"({"appStoreUrl": "https://x.example", "dependencyUrl": "", "apps": [1]})");
    EXPECT_EQ(200, put.reply.status) << put.reply.body;
    const Json::Value edited = result("GET", "appStore");
    EXPECT_EQ("https://x.example", edited["appStoreUrl"].asString());
    EXPECT_EQ("[]", compact(edited["apps"])) << "the cached list, not the one sent";

    const ApiReply missing = send("GET", "appStore/nothing");
    EXPECT_EQ(404, missing.reply.status);
    // The error names the section and the full path that was not found.
    EXPECT_EQ("appStore [appStore/nothing] data not found", missing.envelope["error"].asString());
}

TEST_F(ApiAppStore, ListIsPagedCachedAndLeftForTheNextCallerWhenNotWaitedFor) {
    store->answer(200, LIST_A);
    // "refresh=true&apply=now" waits for the transfer and answers with its list. skip and limit
    // are passed on to the store's path.
    EXPECT_EQ(LIST_A, compact(result("GET", "appStore/apps?refresh=true&apply=now&skip=5&limit=7")));
    EXPECT_EQ("/store/apps.json?skip=5&limit=7", lastStoreRequest().path);
    EXPECT_EQ(LIST_A, compact(result("GET", "appStore/apps"))) << "the cached list";
    EXPECT_EQ(1u, store->requestCount());

    // Not waited for: the previous transfer's answer now, the new one later.
    store->answer(200, LIST_B);
    // Without "apply", the call answers at once with the cached LIST_A and starts the transfer in
    // the background, with the default paging of skip 0 and limit 100.
    EXPECT_EQ(LIST_A, compact(result("GET", "appStore?refresh=true")["apps"]));
    ASSERT_TRUE(store->waitForRequests(2, EVENT_TIMEOUT_MS));
    EXPECT_EQ("/store/apps.json?skip=0&limit=100", lastStoreRequest().path);
    // The background result lands in the cache later, so the test polls until a call answers with
    // LIST_B.
    EXPECT_TRUE(waitFor([&] { return compact(result("GET", "appStore/apps?refresh=true")) == LIST_B; },
                        EVENT_TIMEOUT_MS));

    struct Case {
        const char* what;
        std::string query;
        int status;
        std::string storeAnswer;
        std::string list;
        std::string storePath;
    };
    // Bad paging falls back to skip 0 and limit 100. Any JSON answer that is not a list, or an
    // answer that is not JSON, gives []. A 503 from the store is not examined, so its LIST_B body
    // is still taken.
    const Case cases[] = {
        {"paging that is no number takes the defaults", "skip=abc&limit=-3", 200, LIST_A, LIST_A,
         "/store/apps.json?skip=0&limit=100"},
        {"an answer that is no list", "limit=2", 200, R"({"apps": []})", "[]", "/store/apps.json?skip=0&limit=2"},
        {"an answer that is no JSON", "", 200, "<html>", "[]", "/store/apps.json?skip=0&limit=100"},
        {"a failing store status is not examined", "", 503, LIST_B, LIST_B, "/store/apps.json?skip=0&limit=100"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        store->answer(test.status, test.storeAnswer);
        // The query is appended after "apply=now", so a non-empty query needs its own "&".
        const std::string query = test.query.empty() ? "" : "&" + test.query;
        EXPECT_EQ(test.list, compact(result("GET", "appStore/apps?refresh=true&apply=now" + query)));
        EXPECT_EQ(test.storePath, lastStoreRequest().path);
    }

    // The address is used as it stands: a trailing "/" stays.
    setStoreUrl(store->url("/"));
    store->answer(200, LIST_A);
    EXPECT_EQ(LIST_A, compact(result("GET", "appStore/apps?refresh=true&apply=now")));
    // The path is joined to the address as given, so an address ending in "/" yields
    // "//store/...".
    EXPECT_EQ("//store/apps.json?skip=0&limit=100", lastStoreRequest().path);
}

TEST_F(ApiAppStore, LoginCarriesTheSessionUntilLogout) {
    struct Case {
        const char* what;
        std::string storeAnswer;
        int code;
    };
    // Only an object with a "token" member counts as a login. The last case succeeds, so the
    // session exists after the loop.
    const Case cases[] = {
        {"an answer without a token", R"({"error": "wrong password"})", 404},
        {"a list", "[]", 404},
        {"no JSON", "token", 404},
        {"an answer with a token", R"({"token": "t-123"})", 200},
    };
    const std::string credentials = R"({"email": "a&b=c@x.test", "password": "p&w=rd secret"})";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        store->answer(200, test.storeAnswer);
        // Every login answer carries the cookie, so only a successful login may keep it.
        store->setExtraHeaders({"Set-Cookie: storesession=s-456; Path=/"});
        const ApiReply answer = send("POST", "appStore/login", credentials);
        EXPECT_EQ(test.code, answer.reply.status) << answer.reply.body;
        if (test.code == 200) {
            EXPECT_EQ(R"({"email":"a&b=c@x.test"})", compact(answer.envelope["result"]));
        } else {
            EXPECT_EQ("App store login failed.", answer.envelope["error"].asString());
        }
        // The credentials reach the store whole, each in its own query member.
        EXPECT_EQ("/sessions/create.json?email=a%26b%3Dc%40x.test&password=p%26w%3Drd%20secret",
                  lastStoreRequest().path);
    }
    store->setExtraHeaders({});

    const std::string session = sessionFile();
    ASSERT_FALSE(session.empty());
    struct stat cookieFile {};
    ASSERT_EQ(0, ::stat(mapIntoRoot(session).c_str(), &cookieFile));
    // The session file must be readable and writable by its owner only.
    EXPECT_EQ(0600u, cookieFile.st_mode & 0777u);

    store->answer(200, R"({"email": "a&b=c@x.test"})");
    EXPECT_EQ(R"({"email":"a&b=c@x.test"})", compact(result("GET", "appStore/who_am_i")));
    EXPECT_EQ("/sessions/who_am_i", lastStoreRequest().path);
    // who_am_i sends the cookie saved at login.
    EXPECT_EQ("storesession=s-456", lastStoreRequest().header("cookie"));

    EXPECT_EQ(200, send("POST", "appStore/logout").reply.status);
    // Logout removes the session file, and a second logout with no session still answers 200.
    EXPECT_EQ("", sessionFile());
    EXPECT_EQ(200, send("POST", "appStore/logout").reply.status) << "no session is no error";
    store->answer(200, "[]");
    // With no session, the store's "[]" answer is shown as an empty object, and no cookie is sent.
    EXPECT_EQ("{}", compact(result("GET", "appStore/who_am_i"))) << "an empty answer reads as no user";
    EXPECT_FALSE(lastStoreRequest().hasHeader("cookie"));

    const std::string log = readBoardFile("/var/log/api.log");
    // The request layer logs the form with the password masked, the e-mail in
    // it; the store's requests log neither.
    for (const char* secret : {"p&w=rd", "p%26w", "a%26b", "t-123", "s-456"}) {
        const std::size_t at = log.find(secret);
        EXPECT_EQ(std::string::npos, at) << secret << ": " << log.substr(at == std::string::npos ? 0 : at - 300, 600);
    }
}

// A session of the stand-in store's host, made up by another account.
const std::string PLANTED_COOKIES =
    "# Netscape HTTP Cookie File\nlocalhost\tFALSE\t/\tFALSE\t0\tstoresession\tplanted-by-another\n";

TEST_F(ApiAppStore, SessionAvoidsPlantedNamesAndIsNeverTakenFromThem) {
    // Each kind of name that another account could plant at the former cookie path. The session
    // must neither read it, write through it nor remove it.
    for (const PlantedName::Kind kind : {PlantedName::LINK_TO_FOLDER, PlantedName::LINK_TO_FILE,
                                         PlantedName::FOREIGN_FOLDER, PlantedName::FOREIGN_FILE}) {
        SCOPED_TRACE(PlantedName::describe(kind));
        const PlantedName planted(FORMER_COOKIE_FILE, kind, PLANTED_COOKIES);
        store->answer(200, R"({"email": "u@x.test"})");
        result("GET", "appStore/who_am_i");
        // Before any login, the planted file must not supply a cookie.
        EXPECT_FALSE(lastStoreRequest().hasHeader("cookie")) << lastStoreRequest().header("cookie");

        store->answer(200, R"({"token": "t-1"})");
        store->setExtraHeaders({"Set-Cookie: storesession=s-456; Path=/"});
        EXPECT_EQ(200, send("POST", "appStore/login", R"({"email": "u@x.test", "password": "pw"})").reply.status);
        store->setExtraHeaders({});
        const std::string session = sessionFile();
        // The new session lies in a folder of its own under /var/tmp, not at the planted name.
        EXPECT_TRUE(isInFolderOfItsOwn(mapIntoRoot(session), COOKIE_FILE_NAME, "/var/tmp")) << session;
        struct stat cookieFile {};
        // lstat, so a link in place of the file would be seen as a link and fail the mode check.
        // The 07777 mask also includes the setuid, setgid and sticky bits.
        EXPECT_EQ(0, ::lstat(mapIntoRoot(session).c_str(), &cookieFile));
        EXPECT_EQ(0600u, cookieFile.st_mode & 07777u);

        store->answer(200, R"({"email": "u@x.test"})");
        result("GET", "appStore/who_am_i");
        // The cookie comes from this login, not from the planted "planted-by-another" file.
        EXPECT_EQ("storesession=s-456", lastStoreRequest().header("cookie"));
        EXPECT_TRUE(planted.isUntouched());

        EXPECT_EQ(200, send("POST", "appStore/logout").reply.status);
        EXPECT_EQ("", sessionFile());
        EXPECT_TRUE(planted.isUntouched());
    }
}

// After a first login with the store's own CA, the CA bundle is swapped and then the store is made
// unreachable. Each failure must give a failed login, no user and an empty list.
TEST_F(ApiAppStore, StoreThatCannotBeTrustedOrReachedGivesNoSession) {
    store->answer(200, R"({"token": "t-1", "email": "u@x.test"})");
    EXPECT_EQ(200, send("POST", "appStore/login", R"({"email": "u@x.test", "password": "pw"})").reply.status);

    // The store's certificate is checked against the device's CA bundle.
    const HttpStandIn::TestCertificates other =
        HttpStandIn::TestCertificates::make(NRV::Paths::root() + "/appstore-other-ca");
    // With another CA in the bundle, the store's certificate no longer verifies.
    writeBoardFile(CA_BUNDLE, fileText(other.caFile));
    EXPECT_EQ(404, send("POST", "appStore/login", R"({"email": "u@x.test", "password": "pw"})").reply.status);
    EXPECT_EQ("{}", compact(result("GET", "appStore/who_am_i")));
    EXPECT_EQ("[]", compact(result("GET", "appStore/apps?refresh=true&apply=now")));

    writeBoardFile(CA_BUNDLE, fileText(certificates.caFile));
    const std::size_t trusted = store->requestCount();
    EXPECT_EQ(200, send("POST", "appStore/login", R"({"email": "u@x.test", "password": "pw"})").reply.status);
    // With the right bundle back, the login must reach the store again, one request more than
    // before.
    EXPECT_EQ(trusted + 1, store->requestCount());

    // Plain HTTP would carry the password in the clear: refused.
    setStoreUrl("http://127.0.0.1:" + std::to_string(store->port()));
    EXPECT_EQ(404, send("POST", "appStore/login", R"({"email": "u@x.test", "password": "pw"})").reply.status);

    setStoreUrl(store->url(""));
    // The store can no longer be reached, which gives the same answers as an untrusted one.
    store->closePort();
    EXPECT_EQ(404, send("POST", "appStore/login", R"({"email": "u@x.test", "password": "pw"})").reply.status);
    EXPECT_EQ("{}", compact(result("GET", "appStore/who_am_i")));
    EXPECT_EQ("[]", compact(result("GET", "appStore/apps?refresh=true&apply=now")));
}

TEST_F(ApiAppStore, PublishRunsTheAppScriptWithEachValueWhole) {
    // The script gets the store's host and port from the store address as "--appstoreip".
    const std::string host = "localhost:" + std::to_string(store->port());
    struct Case {
        const char* what;
        std::string body;
        int code;
        std::string error;
        std::string recorded;
    };
    // Each value must reach the script as one argument, including spaces, quotes and "$(id)". The
    // number 77 arrives as "77". An empty "_id" is left out like a missing one. Refused bodies
    // must not run the script.
    const Case cases[] = {
        {"every member", R"json({"email": "u@x.test", "password": "p w'$(id)", "_id": "id-1", "version": "1.2",
                                 "name": "My \"App\"", "uploadappid": 77})json",
         200, "",
         "[upload][--email][u@x.test][--password][p w'$(id)][--appname][My \"App\"][--appversion][1.2][--appstoreip][" +
             host + "][--appid][id-1][--uploadappid][77]"},
        {"no id and no upload id", R"({"email": "u@x.test", "password": "pw", "version": "1", "name": "n"})", 200,
         "", "[upload][--email][u@x.test][--password][pw][--appname][n][--appversion][1][--appstoreip][" + host + "]"},
        {"an empty id", R"({"email": "u@x.test", "password": "pw", "_id": "", "version": "1", "name": "n"})", 200, "",
         "[upload][--email][u@x.test][--password][pw][--appname][n][--appversion][1][--appstoreip][" + host + "]"},
        {"no name", R"({"email": "u@x.test", "password": "pw", "version": "1"})", 400,
         "[name] property is not set", ""},
        {"an id that is no text", R"({"email": "u@x.test", "password": "pw", "_id": 4, "version": "1", "name": "n"})",
         400, "[_id] must be a string", ""},
        {"no email, checked first", R"({"version": 1})", 400, "[email] property is not set", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Cleared per case, so each case's recorded line stands alone.
        removeBoardPath("/calls/app.py.log");
        const ApiReply answer = send("POST", "appStore/publish", test.body);
        EXPECT_EQ(test.code, answer.reply.status) << answer.reply.body;
        if (test.code != 200) {
            EXPECT_EQ(test.error, answer.envelope["error"].asString());
            continue;
        }
        // The script runs in the background.
        ASSERT_TRUE(waitFor([] { return recordedCalls("app.py").find('\n') != std::string::npos; }, EVENT_TIMEOUT_MS));
        EXPECT_EQ(test.recorded + "\n", recordedCalls("app.py"));
    }
    // The password handed to the script must not appear in the API log.
    EXPECT_EQ(std::string::npos, readBoardFile("/var/log/api.log").find("p w'$(id)"));
}

}  // namespace ApiAppStoreCases
}  // namespace
