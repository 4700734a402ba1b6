/*
 * Runs Linux-PAM authentication, password change and session opening or closing for one user,
 * pausing the PAM call on a private ucontext coroutine whenever the conversation asks a question
 * or reports an error. Each authenticate or changePassword call hands the client's answer to
 * drive, which swaps into the coroutine. There pamConv records the question through setOutcome and
 * swaps back, so the request returns it with done false. conversationMain picks the PAM call by
 * m_mode and ends with finish, after which drive or runSessionStep rewinds the coroutine with
 * prepareCoroutine and goes back to IDLE. m_mode admits one operation at a time, and restart ends
 * the PAM transaction, cancelling a pending question first.
 */
#include "session/PamAas.h"

#include <pwd.h>
#include <shadow.h>

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ConfigurationDatabase.h"
#include "nrv/Logger.h"
#include "session/AccountName.h"

namespace NRV {
namespace GWX {

namespace {

// Message types handed back to the caller as messageType; a prompt with echo off becomes the
// hidden-input question type.
const char* const TYPE_HIDDEN_QUESTION = "question; input hide";
const char* const TYPE_QUESTION = "question";
const char* const TYPE_ERROR = "error";
const char* const TYPE_INFO = "info";
const char* const TYPE_WARNING = "warning";

const char* const AUTH_SUCCESS = "Authentication success!";
const char* const AUTH_FAILED = "Authentication failed!";
const char* const CHANGE_SUCCESS = "Change password success!";
const char* const CHANGE_FAILED = "Change password failed!";

// makecontext passes int arguments only: the service pointer goes in two
// 32-bit halves.
void coroutineEntry(unsigned high, unsigned low) {
    // Joins the halves made by prepareCoroutine: high 0x00007f12 and low 0x34560000 give
    // 0x00007f1234560000.
    const uintptr_t address = (static_cast<uintptr_t>(high) << 32) | static_cast<uintptr_t>(low);
    // When conversationMain returns, uc_link resumes m_callerContext, that is, the point of the
    // last swapcontext made from the request side.
    PamAAS::conversationMain(reinterpret_cast<PamAAS*>(address));
}

// The last-change day of the user's shadow entry; -1 when there is none.
long shadowLastChangeDay(const std::string& user) {
    // getspnam returns null when there is no shadow entry or it cannot be read, and both cases
    // give -1.
    const struct spwd* entry = getspnam(user.c_str());
    return entry != nullptr ? entry->sp_lstchg : -1;
}

// Failure text for the cancelled path of conversationMain; IDLE and unknown modes give an empty
// string.
const char* failureTextOf(int mode) {
    switch (mode) {
    case PamAAS::AUTHENTICATE: return AUTH_FAILED;
    case PamAAS::CHANGE_PASSWORD: return CHANGE_FAILED;
    case PamAAS::OPEN_SESSION: return "Start session failed!";
    case PamAAS::CLOSE_SESSION: return "Stop session failed!";
    default: return "";
    }
}

// Any other name, including a case variant such as "administrator", gives none, which lookUpRole
// ignores.
NRV::API::UserRole radiusRole(const std::string& name) {
    if (name == "Administrator") return NRV::API::UserRole::admin();
    if (name == "Engineer") return NRV::API::UserRole::user();
    if (name == "Monitor") return NRV::API::UserRole::guest();
    return NRV::API::UserRole::none();
}

}  // namespace

// m_stack is allocated once here and reused by every prepareCoroutine.
PamAAS::PamAAS(const std::string& user, bool forceChange)
    : m_user(user),
      m_accountName(NRV::API::canNameAccount(user)),
      m_stack(STACK_SIZE),
      m_forceChange(forceChange),
      m_role(NRV::API::UserRole::none()) {
    // PAM passes appdata_ptr back to pamConv, which is how the static callback finds this object.
    m_conversation.conv = &PamAAS::pamConv;
    m_conversation.appdata_ptr = this;
    // m_finished starts true, so this first restart does not switch into the still unprepared
    // coroutine; a name refused by canNameAccount leaves m_lastStatus at PAM_USER_UNKNOWN.
    restart(true);
}

PamAAS::~PamAAS() {
    // Closing runs pam_close_session through the coroutine, so it has to happen before
    // restart(false) calls pam_end.
    if (m_sessionOpen) closeSession();
    restart(false);
    // drive wipes the answer only when an operation ends, so a question left open keeps the last
    // answer in memory until here.
    wipeAnswer();
}

void PamAAS::prepareCoroutine() {
    // getcontext only fills the structure; makecontext then gives it the private stack and entry
    // point. Each call rewinds the coroutine to the start of coroutineEntry, and callers make it
    // only once an operation has ended.
    getcontext(&m_conversationContext);
    m_conversationContext.uc_stack.ss_sp = m_stack.data();
    m_conversationContext.uc_stack.ss_size = m_stack.size();
    // uc_link makes the return from conversationMain switch to m_callerContext rather than end the
    // thread.
    m_conversationContext.uc_link = &m_callerContext;
    const uintptr_t address = reinterpret_cast<uintptr_t>(this);
    makecontext(&m_conversationContext, reinterpret_cast<void (*)()>(&coroutineEntry), 2,
                static_cast<unsigned>(address >> 32), static_cast<unsigned>(address & 0xffffffffu));
}

// Saves the coroutine's position in m_conversationContext; the next swapcontext from drive,
// runSessionStep or restart resumes right after this call.
void PamAAS::yieldToCaller() { swapcontext(&m_conversationContext, &m_callerContext); }

void PamAAS::restart(bool again) {
    // m_finished is false only between the start and the end of conversationMain, that is, while
    // it is suspended in a yield.
    if (!m_finished) {
        // A question is pending: make the conversation fail so that the PAM
        // call returns and the coroutine ends on its own stack.
        m_cancel = true;
        // The coroutine sees m_cancel on resuming and fails its PAM call; this swapcontext returns
        // when the coroutine switches back.
        swapcontext(&m_callerContext, &m_conversationContext);
        m_cancel = false;
    }
    if (m_pamHandle != nullptr) {
        // pam_end gets the last status so that modules see how the transaction ended; pam_end's
        // own result is then kept.
        m_lastStatus = pam_end(m_pamHandle, m_lastStatus);
        m_pamHandle = nullptr;
    }
    if (!again) return;
    // A fresh coroutine and IDLE mode let the next operation start from scratch; m_authenticated
    // and m_failed are not reset here.
    prepareCoroutine();
    m_mode = IDLE;
    // A name that names no account never reaches PAM: one holding a NUL
    // byte would be read only up to it, and another account's password
    // checked.
    m_lastStatus = m_accountName ? pam_start(SERVICE_NAME, m_user.c_str(), &m_conversation, &m_pamHandle)
                                 : PAM_USER_UNKNOWN;
}

void PamAAS::wipeAnswer() {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler cannot drop; clear alone would
    // leave the characters in the buffer.
    if (!m_answer.empty()) OPENSSL_cleanse(&m_answer[0], m_answer.size());
    m_answer.clear();
}

void PamAAS::setOutcome(bool ok, bool done, const char* type, const std::string& message) {
    m_ok = ok;
    m_done = done;
    // type points to a TYPE_ constant; m_messageType copies it into a string.
    m_messageType = type;
    m_message = message;
}

void PamAAS::finish(bool ok, const char* successText, const char* failureText) {
    // The caller gets done true, with info and successText on success or error and failureText on
    // failure.
    setOutcome(ok, true, ok ? TYPE_INFO : TYPE_ERROR, ok ? successText : failureText);
}

bool PamAAS::drive(int mode, const char* failureText, const std::string& answer, bool& done, std::string& message,
                   std::string& messageType) {
    // The first call fixes the mode, and later calls must use the same one until the operation
    // ends. For example, changePassword while an authentication question is pending fails without
    // touching PAM.
    if (m_mode == IDLE) m_mode = mode;
    if (m_mode != mode || !m_accountName) {
        // Undoes the mode set just above, since no operation runs for an unnamed account.
        if (!m_accountName) m_mode = IDLE;
        done = true;
        messageType = TYPE_ERROR;
        message = failureText;
        return false;
    }
    // The suspended pamConv reads m_answer right after its yield, so it must be set before the
    // switch.
    m_answer = answer;
    // Runs the coroutine until it pauses on a question or the operation finishes; the outcome
    // comes back in m_ok, m_done and the message fields.
    swapcontext(&m_callerContext, &m_conversationContext);

    done = m_done;
    messageType = m_messageType;
    message = m_message;
    const bool result = m_ok;
    // Only a pending question (ok and not done) leads to touch.
    if (!m_done && m_ok) touch();
    // A failure or an end rewinds the coroutine and wipes the answer; a pending question keeps
    // both, so the next call resumes inside pamConv.
    if (!m_ok || m_done) {
        prepareCoroutine();
        m_mode = IDLE;
        m_ok = false;
        m_done = false;
        wipeAnswer();
    }
    return result;
}

bool PamAAS::authenticate(const std::string& answer, bool& done, std::string& message, std::string& messageType) {
    // A finished authentication is remembered for the life of the object: repeating it answers
    // from m_authenticated or m_failed without running PAM again.
    if (m_authenticated) {
        done = true;
        messageType = TYPE_INFO;
        message = AUTH_SUCCESS;
        return true;
    }
    if (m_failed) {
        done = true;
        messageType = TYPE_ERROR;
        message = AUTH_FAILED;
        return false;
    }
    return drive(AUTHENTICATE, AUTH_FAILED, answer, done, message, messageType);
}

bool PamAAS::changePassword(const std::string& answer, bool& done, std::string& message,
                            std::string& messageType) {
    // Unlike authenticate, no flag ends this: each completed change returns to IDLE, and a later
    // call runs pam_chauthtok again on the same handle.
    return drive(CHANGE_PASSWORD, CHANGE_FAILED, answer, done, message, messageType);
}

bool PamAAS::runSessionStep(int mode) {
    // Refuses while an answer-driven operation is pending, so a session step never resumes a
    // coroutine suspended in another mode.
    if (m_mode != IDLE || !m_accountName) return false;
    m_mode = mode;
    // A question asked while the session opens or closes gets the last answer.
    do {
        // Pauses are resumed without going back to the client, so the loop ends only once finish
        // sets m_done or a step fails.
        swapcontext(&m_callerContext, &m_conversationContext);
    } while (m_ok && !m_done);
    const bool ok = m_ok && m_done;
    // The loop exits only after conversationMain has called finish, so the coroutine can be
    // rewound here unconditionally.
    prepareCoroutine();
    m_mode = IDLE;
    m_ok = false;
    m_done = false;
    return ok;
}

bool PamAAS::openSession() {
    if (m_mode != IDLE) return false;
    const bool ok = runSessionStep(OPEN_SESSION);
    // Only a successful open sets the flag, so the destructor calls closeSession only after one.
    m_sessionOpen = ok;
    return ok;
}

bool PamAAS::closeSession() { return runSessionStep(CLOSE_SESSION); }

NRV::API::UserRole PamAAS::getRole() const { return m_role; }

bool PamAAS::isRemoteUser() const { return m_remoteUser; }

Json::Value PamAAS::passwordRule(const char* name) {
    // The rules are read on every call; a missing or non-object entry gives a null value, which
    // each rule check reads as no limit.
    const Json::Value rules = Database::instance().query("passwordComplexityRules", Json::Value::nullSingleton());
    return rules.isObject() ? rules[name] : Json::Value();
}

bool PamAAS::hasForbiddenCharacters(const std::string& password) {
    const Json::Value forbidden = passwordRule("charactersNotPermitted");
    // An unset, non-string or empty rule permits everything; otherwise any one listed character
    // refuses, e.g. the rule "$&" refuses "pa$s".
    if (!forbidden.isString() || forbidden.asString().empty()) return false;
    return password.find_first_of(forbidden.asString()) != std::string::npos;
}

bool PamAAS::isPasswordTooLong(const std::string& password) {
    const Json::Value limit = passwordRule("maxPasswordLength");
    // JsonCpp reports null as convertible to uint, hence the separate null check. A maximum of 0
    // means no limit; with 12, a 13-character password is too long and a 12-character one is not.
    if (!limit.isConvertibleTo(Json::uintValue) || limit.isNull()) return false;
    const unsigned maximum = limit.asUInt();
    return maximum != 0 && password.size() > maximum;
}

bool PamAAS::isPasswordChangeAllowed(const std::string& userName) {
    Json::Value query(Json::objectValue);
    query["name"] = userName;
    Json::Value user = Database::instance().query("users", query);
    // A query result may be an array, and then its first match is used.
    if (user.isArray()) user = user.size() > 0 ? user[0] : Json::Value();
    // Users without a configuration record, and the uid 0 account, are exempt from the minimum
    // age.
    if (!user.isObject()) return true;
    const struct passwd* account = getpwnam(userName.c_str());
    if (account != nullptr && account->pw_uid == 0) return true;

    long lastChangeDay = shadowLastChangeDay(userName);
    // Without a shadow entry, the record's creationDate in seconds is turned into days; a missing
    // date counts as day 0, the epoch, which makes the password very old.
    if (lastChangeDay < 0) {
        const Json::Value& created = user["creationDate"];
        lastChangeDay = created.isUInt64() ? static_cast<long>(created.asUInt64() / 86400) : 0;
    }
    // Both values are whole days since the epoch: a change on day 19000, checked on day 19002,
    // gives 2 days.
    const long days = static_cast<long>(std::time(nullptr) / 86400) - lastChangeDay;
    // A change day in the future never blocks.
    if (days < 0) return true;
    const Json::Value minimumAge = passwordRule("minPasswordAge");
    // With minPasswordAge 3, 2 days refuse the change and 3 allow it; 0 or an unset rule never
    // refuses.
    if (minimumAge.isConvertibleTo(Json::uintValue) && !minimumAge.isNull() && minimumAge.asUInt() != 0 &&
        static_cast<unsigned long>(days) < minimumAge.asUInt())
        return false;
    return true;
}

void PamAAS::lookUpRole() {
    // The mere presence of RADIUS_USER_ROLE in the PAM environment marks the user remote, even
    // when its name maps to none and the previous role is kept.
    const char* radius = pam_getenv(m_pamHandle, "RADIUS_USER_ROLE");
    if (radius != nullptr) {
        m_remoteUser = true;
        const NRV::API::UserRole role = radiusRole(radius);
        if (!role.isNone()) m_role = role;
        return;
    }
    m_remoteUser = false;
    Json::Value query(Json::objectValue);
    query["name"] = m_user;
    Json::Value user = Database::instance().query("users", query);
    if (user.isArray()) user = user.size() > 0 ? user[0] : Json::Value();
    // Local users take the role from the configuration's permission field; without one, the role
    // stays as it was.
    if (user.isObject() && user["permission"].isString())
        m_role = NRV::API::toUserRole(user["permission"].asString());
}

void PamAAS::conversationMain(PamAAS* service) {
    PamAAS& self = *service;
    // m_finished false tells restart that a question may be pending and must be cancelled.
    self.m_finished = false;
    if (self.m_cancel || self.m_mode == IDLE) {
        // A cancelled service: every operation fails at once.
        self.finish(false, "", failureTextOf(self.m_mode));
        self.m_finished = true;
        return;
    }
    switch (self.m_mode) {
    case AUTHENTICATE:
        // Each step runs only after a successful one, so a pam_start failure such as
        // PAM_USER_UNKNOWN falls through to the failure branch.
        if (self.m_lastStatus == PAM_SUCCESS) self.m_lastStatus = pam_authenticate(self.m_pamHandle, 0);
        if (self.m_lastStatus == PAM_SUCCESS) {
            // Account checks follow the password check; PAM_SILENT asks modules not to send
            // informational messages.
            self.m_lastStatus = pam_acct_mgmt(self.m_pamHandle, PAM_SILENT);
            if (self.m_lastStatus == PAM_NEW_AUTHTOK_REQD) {
                // The password is right but expired: the caller learns it
                // and resumes the login, which then counts as expired.
                self.m_lastStatus = PAM_SUCCESS;
                self.setOutcome(true, false, TYPE_WARNING, "password expired");
                self.yieldToCaller();
                // A cancel during the pause, e.g. from restart, turns the login into a failure.
                if (self.m_cancel) self.m_lastStatus = PAM_CONV_ERR;
            }
        }
        // The role is looked up only after both checks pass.
        if (self.m_lastStatus == PAM_SUCCESS) self.lookUpRole();
        if (self.m_lastStatus == PAM_SUCCESS) {
            self.m_authenticated = true;
            self.finish(true, AUTH_SUCCESS, AUTH_FAILED);
        } else {
            // m_failed makes later authenticate calls fail at once.
            self.m_failed = true;
            self.finish(false, AUTH_SUCCESS,
                        self.m_lastStatus == PAM_AUTH_ERR ? "Authentication error failure!" : AUTH_FAILED);
        }
        break;
    case CHANGE_PASSWORD:
        if (self.m_lastStatus == PAM_SUCCESS)
            self.m_lastStatus =
                pam_chauthtok(self.m_pamHandle, self.m_forceChange ? 0 : PAM_CHANGE_EXPIRED_AUTHTOK);
        self.finish(self.m_lastStatus == PAM_SUCCESS, CHANGE_SUCCESS, CHANGE_FAILED);
        break;
    case OPEN_SESSION:
        if (self.m_lastStatus == PAM_SUCCESS) self.m_lastStatus = pam_open_session(self.m_pamHandle, PAM_SILENT);
        self.finish(self.m_lastStatus == PAM_SUCCESS, "Start session success!", "Start session failed!");
        break;
    case CLOSE_SESSION:
        if (self.m_lastStatus == PAM_SUCCESS) self.m_lastStatus = pam_close_session(self.m_pamHandle, PAM_SILENT);
        self.finish(self.m_lastStatus == PAM_SUCCESS, "Stop session success!", "Stop session failed!");
        break;
    default:
        break;
    }
    self.m_finished = true;
}

int PamAAS::pamConv(int count, const struct pam_message** messages, struct pam_response** responses,
                    void* appData) {
    PamAAS& self = *static_cast<PamAAS*>(appData);
    // Outside a running operation, or once the operation is being cancelled,
    // no question can be answered.
    if (self.m_cancel || self.m_mode == IDLE) return PAM_CONV_ERR;
    // PAM releases the returned array and each resp with free, hence calloc and strdup.
    if (count <= 0 || responses == nullptr) return PAM_CONV_ERR;
    struct pam_response* replies =
        static_cast<struct pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(struct pam_response)));
    if (replies == nullptr) return PAM_CONV_ERR;

    // Wipes and frees every reply already made, so no copy of a password outlives a failed
    // conversation and PAM gets no partial array.
    auto fail = [&]() {
        NRV_LOG_DEBUG("[PamAAS] pamConv fail");
        for (int i = 0; i < count; ++i) {
            if (replies[i].resp == nullptr) continue;
            OPENSSL_cleanse(replies[i].resp, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
        std::free(replies);
        return PAM_CONV_ERR;
    };

    for (int i = 0; i < count; ++i) {
        // The answer to a new-password prompt is checked against the rules
        // before PAM goes on.
        if (!self.m_answer.empty() && self.m_mode == CHANGE_PASSWORD &&
            self.m_message.find("New") != std::string::npos) {
            const char* refusal = nullptr;
            if (self.hasForbiddenCharacters(self.m_answer))
                refusal = "Password contains invalid char!";
            else if (!self.isPasswordChangeAllowed(self.m_user))
                refusal = "Password is too young to change!";
            else if (self.isPasswordTooLong(self.m_answer))
                refusal = "Password is longer than max length set!";
            if (refusal != nullptr) {
                self.setOutcome(true, false, TYPE_ERROR, refusal);
                // The client sees the refusal as a pending error message; on the next resume the
                // conversation fails, and with it pam_chauthtok.
                self.m_cancel = true;
                self.yieldToCaller();
                return fail();
            }
        }

        const struct pam_message* message = messages[i];
        // A null msg becomes empty text.
        const std::string text = message->msg ? message->msg : "";
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
        case PAM_PROMPT_ECHO_ON:
            // PAM_PROMPT_ECHO_OFF becomes the hidden question type so the client can hide the
            // input.
            self.setOutcome(true, false, message->msg_style == PAM_PROMPT_ECHO_OFF ? TYPE_HIDDEN_QUESTION : TYPE_QUESTION,
                            text);
            self.yieldToCaller();
            if (self.m_cancel) return fail();
            // PAM reads the answer up to a NUL byte: "secret\0junk" would
            // pass for "secret". Such an answer is no answer at all.
            if (self.m_answer.find('\0') != std::string::npos) return fail();
            // strdup copies the answer into malloc memory that PAM frees later.
            replies[i].resp = strdup(self.m_answer.c_str());
            if (replies[i].resp == nullptr) return fail();
            break;
        case PAM_ERROR_MSG:
            self.setOutcome(true, false, TYPE_ERROR, text);
            // The error is shown to the client before PAM goes on; the answer given to this pause
            // is not used.
            self.yieldToCaller();
            if (self.m_cancel) return fail();
            break;
        case PAM_TEXT_INFO:
            // Info messages do not pause, so the next message or the final outcome replaces this
            // one.
            self.setOutcome(true, false, TYPE_INFO, text);
            if (self.m_cancel) return fail();
            break;
        default:
            NRV_LOG_DEBUG("[PamAAS] pamConv: unsuported msg style (%d)", message->msg_style);
            return fail();
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

}  // namespace GWX
}  // namespace NRV
