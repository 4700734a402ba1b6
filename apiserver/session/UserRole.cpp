/*
 * A role is nothing but its name string: the factories hand out shared instances for the three
 * built-in names and the empty none role, and every check compares names exactly.
 */
#include "session/UserRole.h"

namespace NRV {
namespace API {

namespace {
const char* const ADMIN_NAME = "admin";
const char* const USER_NAME = "user";
const char* const GUEST_NAME = "guest";
}  // namespace

UserRole::UserRole(const std::string& name) : m_name(name) {}

const UserRole& UserRole::admin() {
    // A function-local static is built once on first call with thread-safe initialisation, so the
    // returned reference stays valid for the rest of the process.
    static const UserRole role(ADMIN_NAME);
    return role;
}

const UserRole& UserRole::user() {
    static const UserRole role(USER_NAME);
    return role;
}

const UserRole& UserRole::guest() {
    static const UserRole role(GUEST_NAME);
    return role;
}

const UserRole& UserRole::none() {
    static const UserRole role;
    return role;
}

bool UserRole::isPredefinedName(const std::string& name) {
    // The empty name is not among these, so the none role is not predefined.
    return name == ADMIN_NAME || name == USER_NAME || name == GUEST_NAME;
}

// Any role with an empty name counts as none, including one built directly from "".
bool UserRole::isNone() const { return m_name.empty(); }
bool UserRole::isAdmin() const { return m_name == ADMIN_NAME; }
bool UserRole::isUser() const { return m_name == USER_NAME; }
bool UserRole::isGuest() const { return m_name == GUEST_NAME; }
bool UserRole::isPredefined() const { return isPredefinedName(m_name); }

bool UserRole::equals(const std::string& name) const { return m_name == name; }
bool UserRole::operator==(const UserRole& other) const { return m_name == other.m_name; }
bool UserRole::operator!=(const UserRole& other) const { return m_name != other.m_name; }

const std::string& UserRole::str() const { return m_name; }

UserRole toUserRole(const std::string& name) {
    return name.empty() ? UserRole::none() : UserRole(name);
}

}  // namespace API
}  // namespace NRV
