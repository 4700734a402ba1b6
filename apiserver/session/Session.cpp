/*
 * Keeps an API caller's session entirely inside its own JSON object. Reads go through `member`,
 * which tolerates a value that is not an object, and writes go through `setMember`, which first
 * turns the value into an object. `Builder` gathers the fields and the session constructor writes
 * them over the builder's starting value. Failed logins are counted in "attempts" against the
 * process-wide `s_maxAttempts`. The lock period `s_lockTimeMs` is measured from `m_updateTime`,
 * which only `updateTimestamp` sets.
 */
#include "session/Session.h"

#include <algorithm>
#include <limits>

#include <nrv/System.h>
#include <nrv/Text.h>

#include "session/LogRedaction.h"

namespace NRV {
namespace API {

namespace {

const char* const UNKNOWN = "unknown";
const uint32_t DEFAULT_MAX_ATTEMPTS = 3;
// 300000 ms, that is five minutes.
const uint64_t DEFAULT_LOCK_TIME_MS = 300000;

// Process-wide settings shared by every session; they change only through the static setters
// below.
uint32_t s_maxAttempts = DEFAULT_MAX_ATTEMPTS;
uint64_t s_lockTimeMs = DEFAULT_LOCK_TIME_MS;

// A member of another type, numbers included, reads as the fallback.
std::string stringOr(const Json::Value& value, const std::string& fallback) {
    return value.isString() ? value.asString() : fallback;
}

bool boolOr(const Json::Value& value, bool fallback) {
    return value.isBool() ? value.asBool() : fallback;
}

}  // namespace

Session::Builder::Builder(const std::string& user) : m_user(user) {}

Session::Builder& Session::Builder::setToken(const std::string& token) {
    m_token = token;
    return *this;
}

Session::Builder& Session::Builder::setAddress(const std::string& address) {
    m_address = address;
    return *this;
}

Session::Builder& Session::Builder::setPort(const std::string& port) {
    m_port = port;
    return *this;
}

Session::Builder& Session::Builder::setRole(const std::string& roleName) {
    m_role = toUserRole(roleName);
    return *this;
}

Session::Builder& Session::Builder::setRemoteUser(bool isRemoteUser) {
    m_isRemoteUser = isRemoteUser;
    return *this;
}

Session::Builder& Session::Builder::setIpcUser(bool isIpcUser) {
    m_isIpcUser = isIpcUser;
    return *this;
}

Session::Builder& Session::Builder::setValue(const Json::Value& value) {
    m_value = value;
    return *this;
}

Session::Session() : m_updateTime(0) {}

// The update time starts at 0, so `getLockTimeLeft` reports 0 until `updateTimestamp` is called.
Session::Session(const Json::Value& value) : Json::Value(value), m_updateTime(0) {}

Session::Session(const Builder& builder) : Json::Value(builder.m_value), m_updateTime(0) {
    setMember(KEY_USER, builder.m_user);
    setMember(KEY_TOKEN, builder.m_token);
    setMember(KEY_ADDRESS, builder.m_address);
    setMember(KEY_PORT, builder.m_port);
    setMember(KEY_PERMISSION, builder.m_role.str());
    setMember(KEY_ISREMOTEUSER, builder.m_isRemoteUser);
    setMember(KEY_ISIPCUSER, builder.m_isIpcUser);
}

Session::~Session() = default;

Session& Session::operator=(const Json::Value& value) {
    // The self-assignment guard keeps the update time when a session is assigned to itself.
    if (static_cast<const Json::Value*>(this) != &value) {
        Json::Value::operator=(value);
        m_updateTime = 0;
    }
    return *this;
}

const Json::Value& Session::member(const char* key) const {
    // A static null is returned by reference, so a non-object session is never indexed.
    static const Json::Value absent;
    if (!isObject())
        return absent;
    // Const indexing returns null for a missing key and does not insert it.
    return (*this)[key];
}

void Session::setMember(const char* key, const Json::Value& value) {
    // Whatever non-object value was held is discarded.
    if (!isObject())
        Json::Value::operator=(Json::Value(Json::objectValue));
    (*this)[key] = value;
}

std::string Session::getUser() const {
    return stringOr(member(KEY_USER), UNKNOWN);
}

std::string Session::getToken() const {
    return stringOr(member(KEY_TOKEN), std::string());
}

std::string Session::getTimestamp() const {
    return stringOr(member(KEY_TIMESTAMP), std::string());
}

std::string Session::getAddress() const {
    return stringOr(member(KEY_ADDRESS), UNKNOWN);
}

// A numeric port is turned into text, so the number 8080 reads as "8080"; any other type reads as
// "unknown".
std::string Session::getPort() const {
    const Json::Value& port = member(KEY_PORT);
    if (port.isString())
        return port.asString();
    if (port.isUInt64())
        return Text::format(static_cast<uint64_t>(port.asUInt64()));
    if (port.isInt64())
        return Text::format(static_cast<int64_t>(port.asInt64()));
    if (port.isNumeric())
        return port.asString();
    return UNKNOWN;
}

bool Session::isRemoteUser() const {
    return boolOr(member(KEY_ISREMOTEUSER), false);
}

bool Session::isIpcUser() const {
    return boolOr(member(KEY_ISIPCUSER), false);
}

UserRole Session::getRole() const {
    const Json::Value& permission = member(KEY_PERMISSION);
    return permission.isString() ? toUserRole(permission.asString()) : UserRole::none();
}

std::string Session::getRoleName() const {
    return getRole().str();
}

int64_t Session::getAttempts() const {
    const Json::Value& attempts = member(KEY_ATTEMPTS);
    if (attempts.isInt64())
        return attempts.asInt64();
    if (attempts.isNumeric()) {
        // Fractions are cut; beyond the 64-bit range the count saturates
        // rather than let the conversion throw.
        const double value = attempts.asDouble();
        // The bounds sit just inside the 64-bit range, about 9.22e18, so the cast below cannot
        // overflow.
        if (value >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (value <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(value);
    }
    if (attempts.isString()) {
        int64_t parsed = 0;
        // A string that does not parse counts as 0 attempts.
        return Text::parse(parsed, attempts.asString()) ? parsed : 0;
    }
    return 0;
}

void Session::setToken(const std::string& token) {
    setMember(KEY_TOKEN, token);
}

void Session::setRole(const UserRole& role) {
    setMember(KEY_PERMISSION, role.str());
}

void Session::setRemoteUser(bool isRemoteUser) {
    setMember(KEY_ISREMOTEUSER, isRemoteUser);
}

void Session::setIpcUser(bool isIpcUser) {
    setMember(KEY_ISIPCUSER, isIpcUser);
}

void Session::setPasswordExpired(bool isPasswordExpired) {
    setMember(KEY_ISPASSWORDEXPIRED, isPasswordExpired);
}

void Session::updateTimestamp() {
    const uint64_t micros = System::timeMicros();
    m_updateTime = micros / 1000;
    setMember(KEY_TIMESTAMP, Text::time(micros, Text::TIME_FORMAT_FILE));
}

void Session::addAttempt() {
    if (!member(KEY_ATTEMPTS).isNull()) {
        // A negative count restarts from 0, and the result is capped at the maximum. With a
        // maximum of 3, a count of 2 becomes 3 and a count of 3 stays 3.
        const int64_t next = std::min<int64_t>(std::max<int64_t>(getAttempts(), 0) + 1, s_maxAttempts);
        setMember(KEY_ATTEMPTS, Json::UInt(next));
    } else {
        // A missing count starts at 1; the maximum is never below 1.
        setMember(KEY_ATTEMPTS, 1);
    }
}

void Session::clearAttempts() {
    setMember(KEY_ATTEMPTS, 0);
}

int64_t Session::getAttemptsLeft() const {
    // This can go negative when the stored count is above the maximum, for example after the
    // maximum was lowered.
    return static_cast<int64_t>(s_maxAttempts) - getAttempts();
}

bool Session::isLockedOut() const {
    return getAttempts() >= static_cast<int64_t>(s_maxAttempts);
}

uint64_t Session::getLockTimeLeft() const {
    const uint64_t now = System::precisionTimeMicros() / 1000;
    const uint64_t elapsed = now - m_updateTime;  // wraps for a future update time
    // For example, with a lock time of 300000, an update at 1000000 and now at 1100000, the
    // elapsed time is 100000 and 200000 ms are left. An update time in the future wraps the
    // elapsed time to a huge value, which returns 0.
    if (s_lockTimeMs < elapsed)
        return 0;
    return m_updateTime + s_lockTimeMs - now;
}

void Session::setMaxAttempts(uint32_t maxAttempts) {
    // A maximum of 0 would lock out every session, so it is raised to 1.
    s_maxAttempts = std::max<uint32_t>(maxAttempts, 1);
}

uint32_t Session::getMaxAttempts() {
    return s_maxAttempts;
}

void Session::setLockTime(uint64_t milliseconds) {
    s_lockTimeMs = milliseconds;
}

uint64_t Session::getLockTime() {
    return s_lockTimeMs;
}

std::string Session::toString() const {
    // The token grants the session to whoever holds it: logs show only
    // whether there is one.
    const std::string token = getToken().empty() ? std::string() : LogRedaction::REDACTED_VALUE;
    return "[" + getUser() + "] Role [" + getRoleName() + "] IP [" + getAddress() + "] Port [" +
           getPort() + "] Token [" + token + "]";
}

}  // namespace API
}  // namespace NRV
