#pragma once
// The apiserver behind lighttpd as an administrator meets it: a root with
// the administrator "admin" that scripts/seed-admin adds, the server started
// on it, and "admin" logged in over TCP from another loopback address, so
// that the server sees a remote caller with a session cookie.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "HttpClient.h"
#include "ServiceRig.h"

namespace NRV {
namespace Testing {

class LoggedInApi : public ::testing::Test {
protected:
    struct Settings {
        ApiServerRig::Options rig;
        std::string remote = "127.0.0.3";      // the caller's source address
        std::string password = "Seeded-pw1";   // the administrator's
        bool logIn = true;                      // log in as "admin" in SetUp
    };

    LoggedInApi();
    explicit LoggedInApi(const Settings& settings);
    // The default settings with apiserver's pause before a multipart body
    // turned off, for fixtures that upload in most of their tests.
    static Settings withoutUploadPause();

    // Lays out the root, starts the server and, unless told not to, logs in.
    void SetUp() override;
    // The root before the server starts: the board files and the seeded
    // administrator. Fixtures that need more call this first and add to it.
    virtual void prepareRoot();

    // A request to /api/<path> with the administrator's session (if any);
    // a non-empty body goes as JSON.
    ApiReply send(const std::string& method, const std::string& path, const std::string& body = "");
    // The same with the session `token` ("" for none).
    ApiReply sendWith(const std::string& token, const std::string& method, const std::string& path,
                      const std::string& body = "");
    // A POST of one file (form field "file") to /api/<path> as multipart
    // form data, with the administrator's session.
    ApiReply uploadFile(const std::string& path, const std::string& fileName, const std::string& content);
    // The same with the session `token` ("" for none) and `method`.
    ApiReply uploadFileWith(const std::string& token, const std::string& method, const std::string& path,
                            const std::string& fileName, const std::string& content);
    // The session token of a login; "" when it is refused.
    std::string login(const std::string& user, const std::string& password);
    // The same from a web browser: the server keeps browser sessions apart
    // from those of other clients, so one account may hold one of each.
    std::string loginFromBrowser(const std::string& user, const std::string& password);
    ApiReply sendFromBrowser(const std::string& session, const std::string& method, const std::string& path,
                             const std::string& body = "");

    const std::string& adminPassword() const { return m_settings.password; }

    // Adds an account of `role` ("admin", "user" or "guest") to the root's
    // configuration; for prepareRoot, after the administrator is seeded.
    static void addAccount(const std::string& name, const std::string& role, const std::string& password);

    const Settings m_settings;
    ApiServerRig rig;
    std::string token;  // the administrator's session, once logged in

private:
    HttpRequest requestTo(const std::string& session, const std::string& method, const std::string& path,
                          const std::string& body) const;
    // The session token a login answer sets; "" when it is refused.
    static std::string sessionOfLogin(const ApiReply& answer);
};

// The board path of the download that a 307 answer sends the client to,
// "/var/www/tmp/<32 hexadecimal digits>/<name>" (the web server serves
// "/var/www/tmp/" under "/tmp/"); "" when the answer is no redirect to a
// download folder of its own.
std::string downloadOf(const HttpReply& reply);

// The user a client adds: name, role and empty personal details.
Json::Value newUser(const std::string& name, const std::string& role);
// The stored record of an account of `role` with `password`, for a test that
// writes the configuration itself.
Json::Value accountRecord(const std::string& name, const std::string& role, const std::string& password);
// A password as the configuration stores it (MD5-crypt).
std::string passwordHash(const std::string& password);

}  // namespace Testing
}  // namespace NRV
