/*
 * Keeps the authorizer's session stores and answers token lookups, logouts, the idle clock and the
 * consistency counts used by tests. Stored sessions live in a JSON object keyed by token, beside
 * two maps with the same keys: last access in idle-clock seconds, and the session's authentication
 * service. logoutUser, endOtherSessions and logout drop a token from all three together through
 * removeSession. Most methods take the re-entrant lock, so helpers such as getSessionCount can be
 * called from inside another locked method.
 */
#include "session/Authorizer.h"

#include <atomic>

#include <nrv/System.h>

#include "session/AasManager.h"
#include "session/PasswordHash.h"

namespace NRV {
namespace API {

namespace {

// 128 bits from the system's random source: a token cannot be guessed from
// the time or the user name.
const size_t TOKEN_BYTES = 16;

// Shared by every authorizer in the process and read by the monitor thread and request threads
// alike, hence atomic; the default of 1 gives real seconds.
std::atomic<uint32_t> clockSpeed{1};

}  // namespace

Authorizer::Authorizer(int32_t maxSessions)
    : m_maxSessions(maxSessions), m_timeout(0), m_lock(new Lock()), m_monitor(*this) {
    m_response.reset();
    // m_monitor is declared last, so its thread starts here only after every store it reads has
    // been constructed.
    m_monitor.start();
}

Authorizer::~Authorizer() {
    // Runs before any member is destroyed, so a monitor pass still in progress finishes against
    // intact stores.
    stopMonitor();
}

void Authorizer::stopMonitor() {
    m_monitor.stop();
    m_monitor.wait();
}

bool Authorizer::isLoggedIn(const std::string& token) {
    LockGuard guard(*m_lock);
    // m_sessions is null before the first stored session and after logoutAll; the isObject test
    // keeps a lookup from treating it as an object.
    return m_sessions.isObject() && m_sessions.isMember(token);
}

std::string Authorizer::generateToken(const std::string& /*userName*/) {
    return Hash::randomHex(TOKEN_BYTES);
}

// The base authorizer takes no action on expiry.
void Authorizer::onSessionExpired(const Session& /*session*/) {}

void Authorizer::clearAnswer() {
    m_response.reset();
    // Resetting the current session too keeps a refused login from leaving the previous request's
    // session readable through getCurrentSession.
    m_currentSession = Session();
}

bool Authorizer::findTokenOfUser(const std::string& userName, std::string& token) const {
    if (!m_sessions.isObject())
        return false;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (Session(*it).getUser() == userName) {
            token = it.name();
            return true;
        }
    }
    return false;
}

// Takes no lock of its own; every caller already holds it. An unknown token leaves `removed` null
// and erasing absent keys from the maps does nothing, so it is harmless.
Json::Value Authorizer::removeSession(const std::string& token) {
    Json::Value removed;
    if (m_sessions.isObject())
        m_sessions.removeMember(token, &removed);
    m_lastAccess.erase(token);
    m_services.erase(token);
    return removed;
}

Response& Authorizer::logoutUser(const std::string& userName) {
    LockGuard guard(*m_lock);
    clearAnswer();
    m_response.setSuccess();
    std::string token;
    // A user with no stored session still gets a success, only without a result.
    if (findTokenOfUser(userName, token))
        m_response.setResult(removeSession(token));
    return m_response;
}

std::vector<Session> Authorizer::endOtherSessions(const std::string& userName, const std::string& keptToken) {
    LockGuard guard(*m_lock);
    // Tokens are collected first and removed afterwards, because removing members while iterating
    // the JSON object would disturb the iteration.
    std::vector<std::string> tokens;
    if (m_sessions.isObject()) {
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (Session(*it).getUser() == userName && it.name() != keptToken) tokens.push_back(it.name());
        }
    }
    std::vector<Session> ended;
    for (const std::string& token : tokens) ended.emplace_back(removeSession(token));
    return ended;
}

Response& Authorizer::logout(const std::string& token) {
    LockGuard guard(*m_lock);
    clearAnswer();
    m_response.setSuccess();
    Json::Value removed = removeSession(token);
    // Dropping the token keeps the answer from handing the session's token back; an unknown token
    // gives a success with no result.
    if (removed.isObject()) {
        removed.removeMember(Session::KEY_TOKEN);
        m_response.setResult(removed);
    }
    return m_response;
}

Response& Authorizer::logoutAll() {
    LockGuard guard(*m_lock);
    clearAnswer();
    // Left null rather than an empty object; admit recreates the object on the next remembered
    // login.
    m_sessions = Json::Value();
    m_lastAccess.clear();
    m_services.clear();
    m_response.setSuccess();
    return m_response;
}

Json::Value Authorizer::getSession(const std::string& token) {
    LockGuard guard(*m_lock);
    if (!m_sessions.isObject() || !m_sessions.isMember(token))
        return Json::Value();
    return m_sessions[token];
}

UserRole Authorizer::getRole(const std::string& token) {
    LockGuard guard(*m_lock);
    if (!m_sessions.isObject() || !m_sessions.isMember(token))
        return UserRole::none();
    return Session(m_sessions[token]).getRole();
}

void Authorizer::touchSession(const std::string& token) {
    LockGuard guard(*m_lock);
    auto entry = m_lastAccess.find(token);
    // Only sessions stored with `remember` have a last-access entry, so a request-only login is
    // never touched.
    if (entry != m_lastAccess.end())
        entry->second = nowSeconds();
}

bool Authorizer::isFull() {
    LockGuard guard(*m_lock);
    // Widening both sides compares the unsigned count with the signed maximum without turning the
    // maximum unsigned: with a maximum of 2 and two sessions, 2 >= 2 is full, and a maximum of 0
    // or less is full even with no sessions.
    return static_cast<int64_t>(getSessionCount()) >= m_maxSessions;
}

const Session& Authorizer::getCurrentSession() const {
    return m_currentSession;
}

void Authorizer::setTimeout(int32_t seconds) {
    LockGuard guard(*m_lock);
    m_timeout = seconds;
}

AASManager& Authorizer::getAASManager() {
    return NRV::GWX::AASManager::instance();
}

void Authorizer::setClockSpeed(uint32_t speed) { clockSpeed.store(speed); }

uint32_t Authorizer::nowSeconds() const {
    // Example: 90,500,000 µs at speed 1 gives 90 s; at speed 10 it gives 905 s, so a 300 s timeout
    // passes in 30 real seconds.
    return static_cast<uint32_t>(System::monoTimeMicros() * clockSpeed.load() / 1000000);
}

size_t Authorizer::getSessionCount() {
    LockGuard guard(*m_lock);
    return m_sessions.isObject() ? m_sessions.size() : 0;
}

bool Authorizer::hasConsistentStores() {
    LockGuard guard(*m_lock);
    // getSessionCount takes the lock again, which the re-entrant lock allows.
    const size_t count = getSessionCount();
    // Equal sizes together with every last-access key being present in the other two stores prove
    // the three key sets are identical.
    if (m_lastAccess.size() != count || m_services.size() != count)
        return false;
    for (const auto& entry : m_lastAccess) {
        if (m_services.count(entry.first) == 0 || !m_sessions.isMember(entry.first))
            return false;
    }
    return true;
}

}  // namespace API
}  // namespace NRV
