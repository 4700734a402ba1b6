#pragma once
// FastCGI front of the API server. It serves the requests that the board's
// web server passes on, strictly one at a time on the main thread: reads the
// environment and the body, answers authorizer and filter requests itself,
// runs the access and authorisation steps for responder requests, splits the
// path, routes the request and writes the answer back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/ControllersManifest.h"
#include "nrv/AutoPtr.h"
#include "nrv/Lock.h"
#include "nrv/SharedPointer.h"
#include "session/BruteForce.h"
#include "session/RequestUploads.h"
#include "session/Response.h"
#include "session/Router.h"
#include "session/Session.h"

namespace NRV {
namespace API {

class Authorizer;
class ControllerFactoryInterface;
class RequestChannel;
class UrlDecoder;

class SessionHandler {
public:
    enum FcgiRole : int32_t { ROLE_AUTHORIZER = 0, ROLE_RESPONDER = 1, ROLE_FILTER = 2 };
    enum MethodCode : uint8_t { METHOD_GET = 0, METHOD_PUT = 1, METHOD_POST = 2, METHOD_DELETE = 3 };

    // Largest body accepted; a longer one is refused before it is read.
    static const uint64_t MAX_STDIN_SIZE = 204800000;
    // The body is kept in pieces of this size (the last up to twice that).
    static const std::size_t STDIN_CHUNK_SIZE = 1000000;
    static const int32_t DEFAULT_SESSION_TIMEOUT = 300;

    // The name of the cookie that carries the session token.
    static constexpr const char* TOKEN_COOKIE = "token";

    // Takes ownership of both authorizers: the web authorizer serves browser
    // requests, the agent authorizer every other client. Either may be null
    // (a handler without logins, as in tests of the request loop).
    SessionHandler(Authorizer* webAuthorizer = nullptr, Authorizer* agentAuthorizer = nullptr);
    virtual ~SessionHandler();
    SessionHandler(const SessionHandler&) = delete;
    SessionHandler& operator=(const SessionHandler&) = delete;

    void setControllersDirectory(const std::string& directory) { m_controllersDirectory = directory; }
    const std::string& getControllersDirectory() const { return m_controllersDirectory; }
    // The manifest's entry points in file order.
    const std::vector<std::string>& getControllerNames() const { return m_manifest.getEntryPoints(); }
    // The factory the controllers were made with (not owned); null before
    // initialize().
    ControllerFactoryInterface* getControllerFactory() const { return m_controllerFactory; }
    // Idle-session timeout in seconds, passed to both authorizers; 0 means
    // sessions never expire idle.
    void setSessionTimeout(int32_t seconds);
    int32_t getSessionTimeout() const { return m_sessionTimeout; }
    void setBruteForcePrevention(uint32_t failAttempts, uint32_t lockoutSeconds, bool enabled);
    bool isBruteForcePreventionEnabled() const { return m_bruteForcePrevention; }
    BruteForceGuard& bruteForceGuard() { return m_bruteForce; }

    // Ends the user's sessions in both authorizers (a user was changed or
    // deleted).
    void logoutUser(const std::string& userName);
    // Ends the user's sessions in both authorizers but the one of
    // `keptToken`: the user's password changed, and only the session that
    // changed it (when it is the user's own) stays.
    void endOtherSessions(const std::string& userName, const std::string& keptToken);

    // Loads the controllers through the factory; true when they were loaded
    // and the database agreed with them.
    bool initialize(ControllerFactoryInterface* factory);
    // Serves FastCGI requests on standard input until accepting fails.
    void processRequests();
    // Serves the requests of a channel until it has no more.
    void processRequests(RequestChannel& channel);
    void stop();

    // Sets (overwriting) or removes a variable of the environment record.
    // The process environment is left alone: every child process inherits
    // it, and the C library keeps every value ever set there, so that a
    // caller who is not logged in could make it grow without end.
    void setEnvironment(const std::string& name, const std::string& value);
    void unsetEnvironment(const std::string& name);

    // "AUTHORIZER", "RESPONDER" or "FILTER".
    std::string getRoleName() const;
    // A GET of the policy path, which needs no login.
    bool isPolicyRequest() const;
    // Empties the body pieces and gives their memory back.
    void clearStdIn();

    const Json::Value& getEnvironmentRecord() const { return m_environment; }
    const Json::Value& getRequestRecord() const { return m_request; }
    int32_t getFcgiRole() const { return m_fcgiRole; }
    uint8_t getMethodCode() const { return m_methodCode; }
    bool isBrowser() const { return m_isBrowser; }
    const std::string& getRequestUri() const { return m_requestUri; }
    const std::string& getPath() const { return m_path; }
    const std::string& getQueryString() const { return m_queryString; }
    const std::string& getOutputText() const { return m_outputText; }
    const std::string& getErrorText() const { return m_errorText; }
    const std::string& getStatusLineText() const { return m_statusLineText; }
    const std::string& getCookieHeaderText() const { return m_cookieHeaderText; }
    const std::string& getJsonAnswerText() const { return m_jsonAnswerText; }
    const Response& getResponse() const { return m_response; }
    const Json::Value& getRequestData() const { return m_requestData; }
    const Session& getCurrentSession() const { return m_currentSession; }
    bool isAuthorized() const { return m_authorized; }
    bool isBanned() const { return m_banned; }
    // The caller's role handed to the router; empty for none.
    const std::string& getUserRole() const { return m_userRole; }
    const std::vector<std::string>& getStdIn() const { return m_stdIn; }
    const std::string& getUploadDirectory() const { return m_uploads.uploadFolder(); }

    // The value of the cookie named exactly `name` in a Cookie header;
    // false when there is none.
    static bool findCookie(const std::string& header, const std::string& name, std::string& value);
    // Whether a caller of `callerRole` may end the sessions of a user whose
    // stored role is `targetRole` (an administrator may end any user's).
    static bool mayLogOutOther(const UserRole& callerRole, const UserRole& targetRole);

    // Takes an upload: (client's file name, stored path, context).
    typedef std::function<Response(const std::string&, const std::string&, const Json::Value&)> UploadCallback;
    // Hands the first stored file of the request data's "files" to the
    // callback and answers what it answers. Without one: 400 naming the
    // refusal when a part was refused, else the unknown 501 response.
    static Response handleUpload(const Json::Value& data, const Json::Value& context, const UploadCallback& callback);
    // Whether `path` (a board path) is a part that the request now being
    // served uploaded. A JSON body can carry a "files" member of its own:
    // only these files may be read, moved or deleted as uploads.
    static bool isStoredUpload(const std::string& path);

protected:
    virtual std::string setCookie(const std::string& token);
    virtual std::string deleteCookie();
    virtual bool isIpcLoopbackAllowed() { return true; }
    virtual bool isAddressLoopbackAllowed() { return true; }
    virtual void onLoginSuccess(const Session& session) { (void)session; }
    virtual void onLoginFailure(const Session& session) { (void)session; }
    virtual void onUserBanned(const Session& session) { (void)session; }
    virtual void onLogout(const Session& session) { (void)session; }
    virtual bool filterRequest() { return true; }
    virtual bool reconcileDatabase() { return true; }
    virtual void onStop() {}
    virtual void answerAuthorizer();
    virtual void route();
    virtual void answerFilter();
    // Reads what the headers carry: environment, query, method. The body
    // stays unread until the request is known to be served.
    virtual void readRequest();
    // Reads the body into pieces, once per request.
    virtual void readStdin();
    virtual void answerCommissioning(const Json::Value& requestData);
    virtual bool isCommissioned() { return true; }
    virtual bool checkToken();
    virtual bool authorizeLoopback();
    virtual bool loginCredentials(const Session& credentials);

    // Whether the request carries the token of a live session.
    bool carriesValidSessionToken();
    bool isLoopbackRequest();
    bool loadControllers(ControllerFactoryInterface* factory);
    void handleResponder();
    // Loopback requests pass; the others go through the commissioning gate.
    bool checkAccess();
    bool checkCommissioning();
    bool handleAuthorization();
    bool authorize();
    void logout();
    // Credentials of a login or logout: from the query, the body or the
    // BASIC authorisation header; a null session when there are none.
    Session readUrlCredentials();
    Session readPostCredentials();
    Session readBasicCredentials();
    bool isUserBanned(const Session& credentials);
    uint32_t strikeAgainstUser(const Session& credentials);
    void handleRequest();
    bool readBody();
    // The JSON body's text, taken from its pieces; the pieces are given back
    // as they are copied, so the text is never held twice.
    std::string takeBodyText();
    // Stores every part of a multipart body as a file of the request's own
    // upload folder and describes it in the uploaded files.
    bool parseMultipart();
    bool parsePath();
    void writeResponse();
    // The JSON answer text: the status line text (with any cookie line),
    // then the headers and the envelope of the current response.
    void composeJsonAnswer();
    // The status line from the response, then the JSON answer text.
    void composeStatusAndAnswer();

    void setResponse(const Json::Value& answer) { m_response = answer; }
    Response& response() { return m_response; }
    void setCookieHeaderText(const std::string& text) { m_cookieHeaderText = text; }
    // The authorizer of the request's kind (browser or agent); null for a
    // handler without authorizers.
    Authorizer* requestAuthorizer() const;
    Authorizer* webAuthorizer() const { return m_webAuthorizer.get(); }
    Authorizer* agentAuthorizer() const { return m_agentAuthorizer.get(); }

private:
    void parseQuery();
    void readMethod();
    void readBodyLength();
    // Gives back what the request's body and answer took once it is answered.
    void releaseRequestBuffers();
    // The per-request authorisation state back to "nobody".
    void resetAuthorization();
    // A credentials session for the user name and the variables that carry
    // the password and the PAM conversation.
    Session credentialsSession(const std::string& user, const std::map<std::string, std::string>& values);
    // The token the request carries: the "token" cookie, else (without any
    // Cookie header) the "token" query parameter; empty for none.
    std::string requestToken() const;
    // Records a login's redirect target in the response.
    void addReferrer();
    void logOutOthers(Authorizer& authorizer, const std::string& target);
    // Removes the work files that the previous answer listed in its "files".
    void removeTemporaryFiles();
    void refuseOversizedBody();
    void answerUnexpectedFailure(const char* what);
    void logRequestTrace() const;
    void logStdInTrace() const;
    void logAnswerTrace() const;

    Json::Value m_environment;
    Json::Value m_request;
    int32_t m_fcgiRole;
    uint8_t m_methodCode;
    bool m_isBrowser;
    std::string m_requestUri;
    std::string m_path;
    std::string m_queryString;
    std::string m_outputText;
    std::string m_errorText;
    std::string m_statusLineText;
    std::string m_cookieHeaderText;
    std::string m_jsonAnswerText;
    Response m_response;
    AutoPtr<Lock> m_lock;
    bool m_initialized;
    // The caller's session record and role name.
    Session m_currentSession;
    std::string m_userRole;
    bool m_authorized;
    bool m_banned;
    AutoPtr<Authorizer> m_webAuthorizer;
    AutoPtr<Authorizer> m_agentAuthorizer;
    bool m_bruteForcePrevention;
    uint32_t m_failAttempts;
    uint32_t m_lockoutSeconds;
    BruteForceGuard m_bruteForce;
    int32_t m_sessionTimeout;
    Session m_internalSession;
    std::string m_controllersDirectory;
    ControllersManifest m_manifest;
    ControllerFactoryInterface* m_controllerFactory;
    // Every created controller; the router shares the same handles.
    std::vector<SharedPointer<Controller>> m_controllers;
    Router m_router;
    Json::Value m_requestData;
    // The parts this request stored; gone once it is answered.
    RequestUploads m_uploads;
    // Work files of the last answer, removed before the next body is read.
    std::vector<std::string> m_temporaryFiles;
    std::vector<std::string> m_stdIn;
    // CONTENT_LENGTH of the current request, and whether its body was read.
    uint64_t m_stdInLength;
    bool m_stdInRead;
    bool m_stdInTooLarge;
    Json::Value m_uploadedFiles;

    RequestChannel* m_channel;
    AutoPtr<UrlDecoder> m_urlDecoder;
    int m_requestCount;
};

}  // namespace API
}  // namespace NRV
