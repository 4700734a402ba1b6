/*
 * Reads the Docker Engine's REST API with libcurl over a Unix socket. get first rejects resource
 * paths that are not plain. It then builds the URL from the percent-encoded path and the "docker_"
 * members of the request. One transfer collects the body through writeCallback, and the HTTP
 * status and body are turned into an answer or an error text. Each transfer creates and frees its
 * own curl handle, so no state is shared between requests.
 */
#include "controllers/apps/DockerApi.h"

#include <vector>

#include <curl/curl.h>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/StrictJson.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

namespace {

const char* const TAG = "DOCKER";
const char* const DOCKER_SOCKET = "/var/run/docker.sock";
const char* const API_VERSION = "v1.39/";
const char* const QUERY_PREFIX = "docker_";
const char* const PARSE_FAILED = "Error: failed to parse docker service response.";
const char* const STATUS_FAILED = "Error: failed to contact docker service.";
const char* const TRANSFER_FAILED = "failed to contact docker service.";
const char* const NOT_PLAIN = "Error: invalid docker resource path.";

// Sets one option; a failure is logged under the option's name.
template <typename Value>
bool setOption(CURL* handle, CURLoption option, Value value, const char* name) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result == CURLE_OK) return true;
    NRV_LOG_ERROR("[%s] curl_easy_setopt(%s) failed: %s", TAG, name, curl_easy_strerror(result));
    return false;
}

// The Engine's reply status and text; false when there is none (logged).
bool transfer(const std::string& url, long& status, std::string& body) {
    // A fresh handle is made per request, and every return path below frees it.
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        NRV_LOG_ERROR("[%s] unable to initialize curl.", TAG);
        return false;
    }
    // The socket path is passed through NRV::Paths::map before use.
    const std::string socketPath = NRV::Paths::map(DOCKER_SOCKET);
    // The options are chained with &&, so the first failing one stops the rest and is the only one
    // logged.
    const bool ready = setOption(handle, CURLOPT_UNIX_SOCKET_PATH, socketPath.c_str(), "CURLOPT_URL") &&
                       setOption(handle, CURLOPT_URL, url.c_str(), "CURLOPT_URL") &&
                       setOption(handle, CURLOPT_HEADER, 0L, "CURLOPT_HEADER") &&
                       setOption(handle, CURLOPT_FOLLOWLOCATION, 0L, "CURLOPT_FOLLOWLOCATION") &&
                       setOption(handle, CURLOPT_WRITEFUNCTION, &DockerApi::writeCallback, "CURLOPT_WRITEFUNCTION") &&
                       setOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(&body), "CURLOPT_WRITEDATA") &&
                       setOption(handle, CURLOPT_TIMEOUT, DockerApi::TIMEOUT_SECONDS, "CURLOPT_TIMEOUT") &&
                       setOption(handle, CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
    if (!ready) {
        curl_easy_cleanup(handle);
        return false;
    }
    // An HTTP error status still completes the transfer, so this returns true and get judges the
    // status.
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        NRV_LOG_ERROR("[%s] curl_easy_perform() failed: %s", TAG, curl_easy_strerror(result));
        curl_easy_cleanup(handle);
        return false;
    }
    // The status is read only after a completed transfer; it keeps the caller's value if getinfo
    // does not set it.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    return true;
}

}  // namespace

DockerApi& DockerApi::instance() {
    // Never destroyed: statistics may ask for it until the process ends.
    static DockerApi* api = new DockerApi();
    return *api;
}

std::size_t DockerApi::writeCallback(char* data, std::size_t size, std::size_t count, void* body) {
    // Returning a count other than size*count makes libcurl abort the transfer with a write error.
    if (body == nullptr) return 0;
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

bool DockerApi::isPlainResourcePath(const std::string& resourcePath) {
    // Examples: "containers/json" passes, while "containers/json?all=1", "containers//json" and
    // "images/../x" fail.
    if (resourcePath.empty() || resourcePath.find_first_of("?#") != std::string::npos) return false;
    for (const std::string& element : NRV::Text::split(resourcePath, '/')) {
        if (element.empty() || element == "." || element == "..") return false;
    }
    return true;
}

std::string DockerApi::url(const std::string& resourcePath, const Json::Value& request) {
    std::vector<std::string> elements;
    // Each element is encoded on its own, so the slashes between elements stay separators.
    for (const std::string& element : NRV::Text::split(resourcePath, '/')) elements.push_back(NRV::Text::percentEncode(element));
    std::string text = API_VERSION + NRV::Text::join(elements, "/");

    const std::string prefix = QUERY_PREFIX;
    bool first = true;
    if (request.isObject()) {
        for (const std::string& name : request.getMemberNames()) {
            // A name must be longer than the prefix and start with it, so "docker_" alone and
            // "limit" are skipped, as are non-string values.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
            if (!request[name].isString()) continue;
            // Example: "containers/json" with {"docker_all": "1", "docker_limit": "5", "x": "y"}
            // gives "v1.39/containers/json?all=1&limit=5".
            text += first ? "?" : "&";
            text += NRV::Text::percentEncode(name.substr(prefix.size())) + "=" + NRV::Text::percentEncode(request[name].asString());
            first = false;
        }
    }
    return text;
}

bool DockerApi::get(const std::string& resourcePath, const Json::Value& request, Json::Value& answer,
                    std::string& error) {
    if (!isPlainResourcePath(resourcePath)) {
        error = NOT_PLAIN;
        return false;
    }
    std::string body;
    long status = 0;
    if (!transfer(url(resourcePath, request), status, body)) {
        error = TRANSFER_FAILED;
        return false;
    }

    Json::Value reply;
    std::string parseErrors;
    // Only status 200 counts as success; every other status, including other 2xx codes, goes to
    // the error branch.
    if (status == 200) {
        // A 200 body that fails strict parsing is an error, and `answer` is left as it was.
        if (!NRV::parseStrictJson(body, reply, parseErrors)) {
            error = PARSE_FAILED;
            NRV_LOG_ERROR("[%s] docker returned bad json", TAG);
            return false;
        }
        answer = reply;
        error.clear();
        return true;
    }
    // `error` is cleared first so that only a "message" from this reply is used; for example, a
    // 404 body {"message": "No such container: x"} gives that text.
    error.clear();
    if (!body.empty() && NRV::parseStrictJson(body, reply, parseErrors) && reply.isObject() &&
        reply["message"].isString()) {
        error = reply["message"].asString();
    }
    if (error.empty()) error = STATUS_FAILED;
    NRV_LOG_ERROR("[%s] docker: %s", TAG, error.c_str());
    // `answer` is nulled only on this branch; path and transfer failures leave it unchanged.
    answer = Json::Value::nullSingleton();
    return false;
}

}  // namespace GWX
}  // namespace NRV
