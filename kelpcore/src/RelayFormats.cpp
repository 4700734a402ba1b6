#include "RelayFormats.h"

#include <curl/curl.h>

#include <memory>

#include "Lora/JoinServer.h"
#include "nrv/DefaultJson.h"
#include "nrv/Text.h"

namespace {

struct UrlParts {
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    std::string port;
};

std::string part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::string();
    std::string value(text);
    curl_free(text);
    return value;
}

bool parseUrl(const std::string& text, UrlParts& parts) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    parts.scheme = part(url.get(), CURLUPART_SCHEME);
    parts.user = part(url.get(), CURLUPART_USER);
    parts.password = part(url.get(), CURLUPART_PASSWORD);
    parts.host = part(url.get(), CURLUPART_HOST);
    parts.port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return true;
}

}  // namespace

bool parseRelayRequest(const std::string& datagram, RelayRequest& request, std::string& rejection) {
    Json::Value value;
    if (!NRV::parseJson(datagram, value)) {
        rejection = "Failed to parse JSON " + NRV::Text::forLog(datagram);
        return false;
    }
    if (value.isNull()) {
        rejection = "Invalid JSON was nullValue " + NRV::Text::forLog(datagram);
        return false;
    }
    if (!value.isObject()) {
        rejection = "Expected JSON object " + NRV::Text::forLog(datagram);
        return false;
    }
    if (!value.isMember("path") || !value.isMember("request")) {
        rejection = "Invalid JSON expected \"path\" and \"request\" members.";
        return false;
    }
    const Json::Value& method = value["method"];
    if (!value["path"].isString() || !value["request"].isObject() || !(method.isNull() || method.isString())) {
        rejection = "EXCEPTION: Failed to parse JSON [" + NRV::Text::forLog(datagram) + "]";
        return false;
    }
    request.path = value["path"];
    request.request = value["request"];
    request.method = method.isString() ? method.asString() : "POST";
    return true;
}

std::string relayRequestToken(const std::string& identity, const std::string& timestamp, const std::string& path) {
    // The join-server token is the same digest over "/api/" and what follows.
    return joinServerToken(identity, timestamp, "/api/" + path);
}

RelayTarget relayTarget(const std::string& base, const std::string& path, std::string& url) {
    url = base + path;
    UrlParts service;
    if (!parseUrl(base, service) || service.scheme != "https" || service.host.empty()) return RelayTarget::NO_SERVICE;
    UrlParts target;
    if (!parseUrl(url, target)) return RelayTarget::OFF_SERVICE;
    const bool same = target.scheme == service.scheme && target.user == service.user &&
                      target.password == service.password && target.host == service.host &&
                      target.port == service.port;
    return same ? RelayTarget::SERVICE : RelayTarget::OFF_SERVICE;
}

std::string relayReplyText(const Json::Value& result, const std::string& method, const std::string& timestamp,
                           const Json::Value& path) {
    Json::Value reply(Json::objectValue);
    reply["result"] = result;
    reply["method"] = method;
    reply["timestamp"] = timestamp;
    reply["path"] = path;
    return Json::writeString(Json::StreamWriterBuilder(), reply);
}
