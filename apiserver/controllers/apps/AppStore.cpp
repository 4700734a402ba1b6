#include "controllers/apps/AppStore.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const SECURE_SCHEME = "https://";

}  // namespace

AppStore::AppStore() : Model(Builder(NAME, NAME).resolveDefaults()) {}

AppStore::AppStore(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

AppStore::~AppStore() = default;

std::string AppStore::getAppStoreUrl() const {
    const Json::Value& url = NRV::API::memberOrNull(*this, KEY_APP_STORE_URL);
    if (!url.isString()) return std::string();
    const std::string text = url.asString();
    return text.size() <= MAX_STRING_LENGTH ? text : std::string();
}

std::string AppStore::getAppStoreUrlText() const {
    return plainText(NRV::API::memberOrNull(*this, KEY_APP_STORE_URL));
}

std::string AppStore::plainText(const Json::Value& value) {
    if (value.isString() || value.isNumeric() || value.isBool()) return value.asString();
    return std::string();
}

std::string AppStore::getAppStoreHost() const {
    std::string host = getAppStoreUrlText();
    const std::string::size_type scheme = host.find(SECURE_SCHEME);
    if (scheme != std::string::npos) host.erase(scheme, std::char_traits<char>::length(SECURE_SCHEME));
    return host;
}

bool AppStore::doValidate() {
    errorText.clear();
    errorCode = 0;
    if (!validateString(KEY_APP_STORE_URL, MAX_STRING_LENGTH) || !validateString(KEY_DEPENDENCY_URL, MAX_STRING_LENGTH)) {
        return false;
    }
    // Both addresses become URLs of transfers, which the HTTP client and the
    // package tools read only up to a NUL byte.
    for (const char* key : {KEY_APP_STORE_URL, KEY_DEPENDENCY_URL}) {
        if ((*this)[key].asString().find('\0') != std::string::npos)
            return fail(std::string("[") + key + "] must not contain a NUL character", 400);
    }
    // The list is answered with the settings but never kept with them.
    if (NRV::API::memberOrNull(*this, KEY_APPS).isArray()) return fail("[apps] should not be stored here.", 500);
    return true;
}

}  // namespace GWX
}  // namespace NRV
