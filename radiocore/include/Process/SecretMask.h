#pragma once
// Secrets never reach a log line: the configuration is logged with the value
// of every key, pass phrase, salt, password, token and secret replaced by a
// fixed mask.
#include <json/json.h>

#include <string>

extern const char* const SECRET_MASK;

// True for member names that hold secrets (any case): those containing
// "key", "passphrase", "salt", "password", "token" or "secret".
bool isSecretMemberName(const std::string& name);

// A copy of `value` with every secret member masked, at any depth (also
// inside arrays such as the whitelist's devices).
Json::Value maskSecrets(const Json::Value& value);

// The configuration as styled JSON text, secrets masked.
std::string configurationLogText(const Json::Value& root);
