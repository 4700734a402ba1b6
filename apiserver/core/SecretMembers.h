#pragma once
// The stored secrets in the answers of the management API: passwords,
// pre-shared keys, pass phrases, keys, tokens and communities. A role that
// may not change them (see SecretReaders) gets the same answers without
// them, so the read-only pages keep working while a secret never leaves the
// device through them.
//
// The secrets are named per entry point by the trailing member names of their
// place (array indices left out): "password" is any member of that name
// under the entry point, "password/customText" a "customText" member of a
// "password" object, and "*_key" any member whose name ends in "_key".
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {
namespace SecretMembers {

// The request path names a stored secret or something inside one.
bool namesSecret(const std::string& path);
// Takes every stored secret out of the answer to a GET of `path`.
void leaveOut(const std::string& path, Json::Value& result);
// The same secrets kept as members with empty texts, for an answer whose
// readers expect every member (a secret that is no text is left out).
// OpenVPN configuration texts are left as they are.
void blankOut(const std::string& path, Json::Value& result);
// Whether an answer text to `path` may hold a secret: only those are read
// into values to be cleaned, a long list without any stays a text.
bool mayHoldSecret(const std::string& path, const std::string& text);
// An OpenVPN configuration without its inline key material.
std::string withoutInlineKeys(const std::string& config);

}  // namespace SecretMembers
}  // namespace API
}  // namespace NRV
