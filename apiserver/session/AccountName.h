#pragma once
// Whether a user name that a caller sent may name an account. PAM, the
// account files and crypt read a name as a C string, up to its first NUL
// byte; a name holding one would name there another account than the one
// that strikes, bans and roles are kept for here.
#include <cstddef>
#include <string>

namespace NRV {
namespace API {

// No account name is longer (LOGIN_NAME_MAX).
constexpr std::size_t MAX_ACCOUNT_NAME = 256;

inline bool canNameAccount(const std::string& name) {
    return !name.empty() && name.size() <= MAX_ACCOUNT_NAME && name.find('\0') == std::string::npos;
}

}  // namespace API
}  // namespace NRV
