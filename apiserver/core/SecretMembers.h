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
#include <vector>

#include <json/json.h>

namespace NRV {
namespace API {
namespace SecretMembers {

// The request path names a stored secret or something inside one.
bool namesSecret(const std::string& path);
// Takes every stored secret out of the answer to a GET of `path`.
void leaveOut(const std::string& path, Json::Value& result);
// The same places for a cleaner that walks an answer member by member
// rather than as a value: it asks about each member of the object it is in,
// and enters each object or array member it keeps and leaves it after.
class Places {
public:
    explicit Places(const std::string& path);
    // Whether leaving out members leaves out every secret of the answer (a
    // tunnel's configuration texts lose part of their text instead).
    bool membersOnly() const;
    // Whether the member `name` of the object at the current place is one.
    bool isSecret(const std::string& name);
    void enter(const std::string& name) { m_place.push_back(name); }
    void leave() { m_place.pop_back(); }

private:
    std::string m_entry;
    std::vector<std::string> m_place;
    // Null for an entry point without secrets.
    const std::vector<std::vector<std::string>>* m_secrets;
};
// The same secrets kept as members with empty texts, for an answer whose
// readers expect every member (a secret that is no text is left out).
void blankOut(const std::string& path, Json::Value& result);
// Whether an answer text to `path` may hold a secret: only those are read
// into values to be cleaned, a long list without any stays a text.
bool mayHoldSecret(const std::string& path, const std::string& text);

}  // namespace SecretMembers
}  // namespace API
}  // namespace NRV
