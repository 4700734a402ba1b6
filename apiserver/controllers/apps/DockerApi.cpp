#include "controllers/apps/DockerApi.h"

#include <cctype>
#include <vector>

#include <curl/curl.h>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/StrictJson.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

namespace {

const char* const DOCKER_SOCKET = "/var/run/docker.sock";
const char* const API_VERSION = "v1.39/";
const char* const QUERY_PREFIX = "docker_";
const char* const PARSE_FAILED = "Error: failed to parse docker service response.";
const char* const STATUS_FAILED = "Error: failed to contact docker service.";
const char* const TRANSFER_FAILED = "failed to contact docker service.";
const char* const NOT_PLAIN = "Error: invalid docker resource path.";

// RFC 3986 unreserved characters stay, every other byte becomes %XX.
std::string percentEncode(const std::string& text) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 0x0F];
        }
    }
    return encoded;
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

DockerApi& DockerApi::instance() {
    static DockerApi api;
    return api;
}

bool DockerApi::isPlainResourcePath(const std::string& resourcePath) {
    if (resourcePath.empty() || resourcePath.find_first_of("?#") != std::string::npos) return false;
    for (const std::string& element : NRV::Text::split(resourcePath, '/')) {
        if (element.empty() || element == "." || element == "..") return false;
    }
    return true;
}

std::string DockerApi::requestTarget(const std::string& resourcePath, const Json::Value& request) {
    std::vector<std::string> elements;
    for (const std::string& element : NRV::Text::split(resourcePath, '/')) elements.push_back(percentEncode(element));
    std::string target = std::string("/") + API_VERSION + NRV::Text::join(elements, "/");

    const std::string prefix = QUERY_PREFIX;
    bool first = true;
    if (request.isObject()) {
        for (const std::string& name : request.getMemberNames()) {
            if (name.compare(0, prefix.size(), prefix) != 0 || !request[name].isString()) continue;
            target += first ? "?" : "&";
            target += percentEncode(name.substr(prefix.size())) + "=" + percentEncode(request[name].asString());
            first = false;
        }
    }
    return target;
}

bool DockerApi::get(const std::string& resourcePath, const Json::Value& request, Json::Value& answer,
                    std::string& error) {
    if (!isPlainResourcePath(resourcePath)) {
        error = NOT_PLAIN;
        return false;
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        error = TRANSFER_FAILED;
        return false;
    }
    const std::string socketPath = NRV::Paths::map(DOCKER_SOCKET);
    const std::string url = "http://localhost" + requestTarget(resourcePath, request);
    std::string body;
    curl_easy_setopt(handle, CURLOPT_UNIX_SOCKET_PATH, socketPath.c_str());
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, TIMEOUT_SECONDS);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    const CURLcode result = curl_easy_perform(handle);
    long status = 0;
    if (result == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    if (result != CURLE_OK) {
        error = TRANSFER_FAILED;
        return false;
    }

    Json::Value reply;
    std::string parseErrors;
    const bool parsed = NRV::parseStrictJson(body, reply, parseErrors);
    if (status == 200) {
        if (!parsed) {
            error = PARSE_FAILED;
            return false;
        }
        answer = reply;
        error.clear();
        return true;
    }
    error = parsed && reply.isObject() && reply["message"].isString() ? reply["message"].asString() : STATUS_FAILED;
    NRV_LOG_ERROR("[%s] docker: %s", resourcePath.c_str(), error.c_str());
    return false;
}

}  // namespace GWX
}  // namespace NRV
