#pragma once
// Who reads the stored secrets of a place back: a role reads a secret where
// it may change it. The administrator, and a custom role that may write a
// path's entry point, get that entry point's settings whole, so that a form
// they were shown saves back unchanged; every other role gets them without
// their secrets. The built-in "user" and guest roles read no secret at all:
// the only place they write is their own user record.
#include <string>

#include "session/UserRole.h"

namespace NRV {
namespace API {

class PermissionManager;

namespace SecretReaders {

// Whether `role` reads the stored secrets under the request path `path`.
bool readsSecrets(const PermissionManager& permissions, const UserRole& role, const std::string& path);

}  // namespace SecretReaders
}  // namespace API
}  // namespace NRV
