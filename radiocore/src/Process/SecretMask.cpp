/*
 * Copies a JSON configuration with secret-looking member values replaced by a fixed mask, for
 * writing to the log. maskSecrets walks arrays and objects recursively and asks isSecretMemberName
 * about each member name.
 */
#include "Process/SecretMask.h"

#include "nrv/Text.h"

const char* const SECRET_MASK = "********";

bool isSecretMemberName(const std::string& name) {
    const std::string lower = NRV::Text::toLowerCase(name);
    // This is a case-insensitive substring match, so a name such as joinServerClientKey counts,
    // and so does any name that merely contains one of these words.
    for (const char* part : {"key", "passphrase", "salt", "password", "token", "secret"}) {
        if (lower.find(part) != std::string::npos) return true;
    }
    return false;
}

Json::Value maskSecrets(const Json::Value& value) {
    if (value.isArray()) {
        Json::Value masked(Json::arrayValue);
        for (const Json::Value& element : value) masked.append(maskSecrets(element));
        return masked;
    }
    if (!value.isObject()) return value;
    Json::Value masked(Json::objectValue);
    for (const std::string& name : value.getMemberNames()) {
        const Json::Value& member = value[name];
        // A null secret is passed through unchanged. A secret that is an object or array is masked
        // whole rather than walked.
        masked[name] = isSecretMemberName(name) && !member.isNull() ? Json::Value(SECRET_MASK) : maskSecrets(member);
    }
    return masked;
}

std::string configurationLogText(const Json::Value& root) { return maskSecrets(root).toStyledString(); }
