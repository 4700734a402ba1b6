#pragma once
// Copies of request and answer texts for the logs with every secret value
// replaced: passwords, PAM answers, session tokens, cookies and
// authorisation headers. The names stay so a log still shows what came.
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {

class UrlDecoder;

namespace LogRedaction {

// What stands in place of a secret member of a JSON body or answer.
extern const char* const REDACTED_MEMBER;
// What stands in place of a secret query parameter or header value.
extern const char* const REDACTED_VALUE;

// "password", "newPassword", "aasAnswer", "token", "secret", "community",
// "authPass", "privPass", "simPin", "appkey", "key", "baseKey", "salt",
// "passphrase", "psk", "localPrivKey", "pin" and any name ending in "_key",
// in any letter case.
bool isSecretName(const std::string& name);
// Whether a raw text names any of the secrets anywhere (letter case ignored).
bool mentionsSecret(const std::string& text);

// A copy in which every secret member, at any depth, reads REDACTED_MEMBER.
Json::Value redactJson(const Json::Value& value);
// A query string whose secret parameters (names compared after decoding)
// read REDACTED_VALUE.
std::string redactQuery(const std::string& query, const UrlDecoder& decoder);
// A URI whose query part is redacted as above.
std::string redactUri(const std::string& uri, const UrlDecoder& decoder);
// A copy of the FastCGI environment record: cookies and authorisation
// headers are hidden whole, query strings and URIs are redacted.
Json::Value redactEnvironment(const Json::Value& environment, const UrlDecoder& decoder);
// An answer text (headers, empty line, body) with cookie header values and
// secret members of a JSON body hidden.
std::string redactAnswer(const std::string& answer);

}  // namespace LogRedaction
}  // namespace API
}  // namespace NRV
