#pragma once
// The role of an API user: a plain name. "admin", "user" and "guest" are
// built in; administrators may define further custom roles. The empty name is
// the none role, which is never permitted anything.
#include <string>

namespace NRV {
namespace API {

class UserRole {
public:
    explicit UserRole(const std::string& name = std::string());

    // Built-in roles, created on first use and kept for the process life.
    static const UserRole& admin();
    static const UserRole& user();
    static const UserRole& guest();
    static const UserRole& none();

    static bool isPredefinedName(const std::string& name);

    bool isNone() const;
    bool isAdmin() const;
    bool isUser() const;
    bool isGuest() const;
    bool isPredefined() const;

    // Byte-for-byte, case-sensitive comparisons.
    bool equals(const std::string& name) const;
    bool operator==(const UserRole& other) const;
    bool operator!=(const UserRole& other) const;

    const std::string& str() const;

private:
    std::string m_name;
};

// The none role for an empty name, otherwise the role of that name.
UserRole toUserRole(const std::string& name);

}  // namespace API
}  // namespace NRV
