/*
 * Drives a running apiserver over HTTP as a gtest fixture. SetUp prepares the board root, starts
 * the rig and, when Settings.logIn holds, logs in as "admin" and keeps that session in token.
 * Every request is built by requestTo or uploadFileWith: they aim at rig.url("/api/" + path) from
 * Settings.remote and add a "token=" cookie whenever a session is given. The login helpers take
 * the session back out of the Set-Cookie header. The free functions build account records for the
 * configuration and turn a download redirect into its board path.
 */
#include "LoggedInApi.h"

#include <cctype>

#include "BoardTemplate.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace NRV {
namespace Testing {

namespace {

// Prefix of both the Cookie header sent and the Set-Cookie value expected back.
const char* const COOKIE_NAME = "token=";
// Added by sendFromBrowser so that the server takes the caller for a web browser.
const char* const BROWSER_AGENT = "User-Agent: Mozilla/5.0 (X11; Linux x86_64)";

// Writes JSON on one line with no indentation; login bodies are posted in this form.
std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// The session token out of a Set-Cookie value.
std::string sessionOf(const std::string& setCookie) {
    // Cuts the prefix by its length and keeps the rest up to the first ';': "token=abc; Path=/"
    // gives "abc". With no ';', find gives npos and substr keeps everything after the prefix. The
    // prefix itself is not checked here.
    const std::size_t start = std::string(COOKIE_NAME).size();
    return setCookie.substr(start, setCookie.find(';') - start);
}

}  // namespace

LoggedInApi::LoggedInApi() : LoggedInApi(Settings()) {}

LoggedInApi::LoggedInApi(const Settings& settings) : m_settings(settings), rig(settings.rig) {}

LoggedInApi::Settings LoggedInApi::withoutUploadPause() {
    Settings settings;
    // apiserver is given "--upload-pause 0" so that multipart bodies are taken without delay.
    settings.rig.extraApiArguments = {"--upload-pause", "0"};
    return settings;
}

void LoggedInApi::SetUp() {
    // prepareRoot reports with ASSERT_*, which only returns from prepareRoot. HasFatalFailure
    // keeps the server from starting on a half-built root.
    prepareRoot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.start());
    // With logIn false, token stays empty, so send and uploadFile go out with no cookie.
    if (!m_settings.logIn) return;

    Json::Value body(Json::objectValue);
    body["username"] = "admin";
    body["password"] = m_settings.password;
    const ApiReply answer = sendWith("", "POST", "login", compact(body));
    ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    const auto cookie = answer.reply.headers.find("set-cookie");
    ASSERT_NE(answer.reply.headers.end(), cookie);
    // rfind(prefix, 0) is 0 only when the value starts with "token=". That guarantees sessionOf
    // can cut the prefix by its length.
    ASSERT_EQ(0u, cookie->second.rfind(COOKIE_NAME, 0)) << cookie->second;
    token = sessionOf(cookie->second);
    ASSERT_FALSE(token.empty());
}

void LoggedInApi::prepareRoot() {
    // When copySeededBoardLayout returns true the root is ready; otherwise the board files are
    // laid out and the seed script is run.
    if (copySeededBoardLayout(m_settings.password)) return;
    ApiServerRig::layOutBoardFiles();
    // The password reaches the script as ADMIN_PASSWORD and the root as its argument. Each value
    // is shell-quoted, so spaces or quotes in them pass through intact.
    const std::string seed = "ADMIN_PASSWORD=" + NRV::System::shellQuote(m_settings.password) + " " +
                             NRV::System::shellQuote(sourceFile("scripts/seed-admin")) + " " +
                             NRV::System::shellQuote(NRV::Paths::root());
    ASSERT_EQ(0, NRV::System::runShell(seed));
}

ApiReply LoggedInApi::send(const std::string& method, const std::string& path, const std::string& body) {
    return sendWith(token, method, path, body);
}

ApiReply LoggedInApi::uploadFile(const std::string& path, const std::string& fileName, const std::string& content) {
    return uploadFileWith(token, "POST", path, fileName, content);
}

ApiReply LoggedInApi::uploadFileWith(const std::string& session, const std::string& method, const std::string& path,
                                     const std::string& fileName, const std::string& content) {
    // One fixed boundary, used both in the header and around the single part.
    static const std::string BOUNDARY = "nrvTestUploadBoundary7";
    HttpRequest request;
    request.method = method;
    request.url = rig.url("/api/" + path);
    request.sourceAddress = m_settings.remote;
    // The multipart Content-Type replaces the JSON one that requestTo would set, which is why this
    // request is built here.
    request.headers = {"Content-Type: multipart/form-data; boundary=" + BOUNDARY};
    if (!session.empty()) request.headers.push_back("Cookie: " + std::string(COOKIE_NAME) + session);
    // A single part named "file" carrying the raw content, then the closing boundary with its
    // trailing "--".
    request.body = "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
                   "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + BOUNDARY + "--\r\n";
    return apiRequest(request);
}

ApiReply LoggedInApi::sendWith(const std::string& session, const std::string& method, const std::string& path,
                               const std::string& body) {
    return apiRequest(requestTo(session, method, path, body));
}

ApiReply LoggedInApi::sendFromBrowser(const std::string& session, const std::string& method, const std::string& path,
                                      const std::string& body) {
    HttpRequest request = requestTo(session, method, path, body);
    // Appended after requestTo's headers; in every other way the request matches what sendWith
    // sends.
    request.headers.push_back(BROWSER_AGENT);
    return apiRequest(request);
}

HttpRequest LoggedInApi::requestTo(const std::string& session, const std::string& method, const std::string& path,
                                   const std::string& body) const {
    HttpRequest request;
    request.method = method;
    request.url = rig.url("/api/" + path);
    request.body = body;
    request.sourceAddress = m_settings.remote;
    // Content-Type is set only when there is a body, so bodiless requests go without it.
    if (!body.empty()) request.headers.push_back("Content-Type: application/json");
    if (!session.empty()) request.headers.push_back("Cookie: " + std::string(COOKIE_NAME) + session);
    return request;
}

std::string LoggedInApi::login(const std::string& user, const std::string& password) {
    Json::Value body(Json::objectValue);
    body["username"] = user;
    body["password"] = password;
    return sessionOfLogin(sendWith("", "POST", "login", compact(body)));
}

std::string LoggedInApi::loginFromBrowser(const std::string& user, const std::string& password) {
    Json::Value body(Json::objectValue);
    body["username"] = user;
    body["password"] = password;
    return sessionOfLogin(sendFromBrowser("", "POST", "login", compact(body)));
}

std::string LoggedInApi::sessionOfLogin(const ApiReply& answer) {
    const auto cookie = answer.reply.headers.find("set-cookie");
    // A status other than 200, or no Set-Cookie header, gives "". That is how a refused login
    // reads to callers.
    if (answer.reply.status != 200 || cookie == answer.reply.headers.end()) return std::string();
    return sessionOf(cookie->second);
}

void LoggedInApi::addAccount(const std::string& name, const std::string& role, const std::string& password) {
    const std::string configuration = "/var/config/db.json";
    // The whole configuration is read, the account is appended to "users" and the file is
    // rewritten. Accounts already present stay.
    Json::Value document = parseJsonBody(readBoardFile(configuration));
    document["users"].append(accountRecord(name, role, password));
    // Styled (indented) JSON, with mode 0600.
    writeBoardFile(configuration, document.toStyledString(), 0600);
}

Json::Value newUser(const std::string& name, const std::string& role) {
    Json::Value user(Json::objectValue);
    user["name"] = name;
    user["permission"] = role;
    // Every personal field is present, as an empty string.
    for (const char* key : {"firstName", "lastName", "title", "division", "employeeId", "address", "city", "state",
                            "postalCode", "country", "workPhone", "mobilePhone", "email"})
        user[key] = "";
    return user;
}

Json::Value accountRecord(const std::string& name, const std::string& role, const std::string& password) {
    Json::Value account = newUser(name, role);
    account["password"] = passwordHash(password);
    // Fixed __v and creationDate, so a record is the same on every run.
    account["__v"] = 2;
    account["creationDate"] = 1600000000;
    return account;
}

std::string passwordHash(const std::string& password) {
    std::string hash;
    // printf feeds the password as one line to openssl's -stdin, and -1 asks for MD5-crypt. The
    // output's trailing newline is cut; when nothing is written the result is empty.
    NRV::System::runShell("printf '%s\\n' " + NRV::System::shellQuote(password) + " | openssl passwd -1 -stdin", hash);
    return hash.substr(0, hash.find('\n'));
}

std::string downloadOf(const HttpReply& reply) {
    const std::string prefix = "/tmp/";
    const std::size_t folderLength = 32;
    const auto location = reply.headers.find("location");
    // Only a 307 with a Location header qualifies.
    if (reply.status != 307 || location == reply.headers.end()) return std::string();
    const std::string& target = location->second;
    if (target.compare(0, prefix.size(), prefix) != 0) return std::string();
    const std::string rest = target.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    // The folder name must be exactly 32 characters and be followed by exactly one more, non-empty
    // segment. "/tmp/<32 hex>/a.csv" passes; "/tmp/<32 hex>/" and "/tmp/<32 hex>/a/b" give "".
    if (slash != folderLength || rest.find('/', slash + 1) != std::string::npos || slash + 1 == rest.size())
        return std::string();
    for (std::size_t i = 0; i < slash; ++i) {
        // The unsigned char cast keeps isxdigit defined for bytes above 127.
        if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return std::string();
    }
    return "/var/www" + target;
}

}  // namespace Testing
}  // namespace NRV
