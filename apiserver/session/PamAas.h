#pragma once
// Authentication service over Linux-PAM, service name "api".
//
// PAM asks its questions through a conversation callback that must answer
// before it returns, while the API can only answer in the client's next
// request. Every PAM call therefore runs on a private coroutine: a question
// switches back to the request thread, and the next operation's answer
// switches into the coroutine again, inside the same callback.
#include <ucontext.h>

#include <string>
#include <vector>

#include <security/pam_appl.h>

#include <json/json.h>

#include "session/Aas.h"

namespace NRV {
namespace GWX {

class PamAAS : public NRV::API::AAS {
public:
    static constexpr const char* SERVICE_NAME = "api";
    static constexpr std::size_t STACK_SIZE = 131072;

    // Operation in progress.
    enum Mode { IDLE = 0, AUTHENTICATE = 1, CHANGE_PASSWORD = 2, OPEN_SESSION = 3, CLOSE_SESSION = 4 };

    // forceChange: the password change is an administrative one, not the
    // renewal of an expired password.
    PamAAS(const std::string& user, bool forceChange);
    ~PamAAS() override;

    bool authenticate(const std::string& answer, bool& done, std::string& message,
                      std::string& messageType) override;
    bool changePassword(const std::string& answer, bool& done, std::string& message,
                        std::string& messageType) override;
    NRV::API::UserRole getRole() const override;
    bool isRemoteUser() const override;
    bool openSession() override;

    // The minimum password age allows the user to change the password now.
    virtual bool isPasswordChangeAllowed(const std::string& userName);
    // Longer than the configured maximum length.
    virtual bool isPasswordTooLong(const std::string& password);
    // Holds a character the password rules do not permit.
    virtual bool hasForbiddenCharacters(const std::string& password);

    // Ends the PAM transaction (failing a pending question first) and, when
    // `again`, starts a new one.
    void restart(bool again);
    bool closeSession();

    int getLastStatus() const { return m_lastStatus; }

    // PAM's conversation function and the coroutine body.
    static int pamConv(int count, const struct pam_message** messages, struct pam_response** responses,
                       void* appData);
    static void conversationMain(PamAAS* service);

private:
    bool drive(int mode, const char* failureText, const std::string& answer, bool& done, std::string& message,
               std::string& messageType);
    bool runSessionStep(int mode);
    void prepareCoroutine();
    // Switches from the coroutine back to the request thread.
    void yieldToCaller();
    void lookUpRole();
    void finish(bool ok, const char* successText, const char* failureText);
    void setOutcome(bool ok, bool done, const char* type, const std::string& message);
    // Overwrites the last answer: it may be a password.
    void wipeAnswer();
    // The password rules of the configuration.
    static Json::Value passwordRule(const char* name);

    std::string m_user;
    // The user names an account: only then does PAM see the name.
    bool m_accountName = false;
    struct pam_conv m_conversation;
    pam_handle_t* m_pamHandle = nullptr;
    int m_lastStatus = PAM_SUCCESS;
    ucontext_t m_callerContext;
    ucontext_t m_conversationContext;
    std::vector<char> m_stack;
    bool m_ok = false;
    bool m_done = false;
    bool m_forceChange = false;
    std::string m_answer;
    std::string m_message;
    std::string m_messageType;
    int m_mode = IDLE;
    bool m_cancel = false;
    bool m_finished = true;
    bool m_authenticated = false;
    bool m_failed = false;
    NRV::API::UserRole m_role;
    bool m_remoteUser = false;
    bool m_sessionOpen = false;
};

}  // namespace GWX
}  // namespace NRV
