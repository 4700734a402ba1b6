/*
 * Sends single blocking HTTP requests through libcurl's easy interface, over TCP or a unix socket,
 * and gathers status, headers and body into an HttpReply through two callbacks. apiRequest builds
 * on it for the JSON API: it parses the body as an envelope. It records test failures, without
 * stopping, when no status came back or when the envelope's code differs from the HTTP status. The
 * remaining helpers fill an HttpRequest for the usual cases and pass it on.
 */
#include "HttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

#include "nrv/Text.h"

namespace NRV {
namespace Testing {

namespace {

// Appends every chunk and reports all of it taken, since a shorter return makes libcurl abort the
// transfer.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// libcurl calls this once per header line, including the status lines of interim and redirected
// answers. The blank line that closes the headers has no colon and is skipped.
size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    HttpReply* reply = static_cast<HttpReply*>(user);
    const std::string line = Text::trim(std::string(data, size * count));
    if (Text::startsWith(line, "HTTP/")) {
        reply->statusLine = line;
        reply->headers.clear();  // keep only the last answer's headers
    } else {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // Names are lowercased for lookup; a repeated header keeps its last value.
            reply->headers[Text::toLowerCase(line.substr(0, colon))] = Text::trim(line.substr(colon + 1));
        }
    }
    return size * count;
}

}  // namespace

HttpReply httpRequest(const HttpRequest& request) {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        reply.error = "curl_easy_init failed";
        return reply;
    }
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // NOSIGNAL keeps libcurl from using signals for its timeouts; NOPROXY "*" ignores proxy
    // settings from the environment.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // POST and PUT always send a body, an empty one if need be, so the server is given a length of
    // zero.
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    // The "host!" prefix makes libcurl bind to this address rather than to an interface of that
    // name.
    const std::string source = "host!" + request.sourceAddress;
    if (!request.sourceAddress.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
    if (!request.unixSocket.empty()) curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, request.unixSocket.c_str());
    if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        // On a failed transfer status stays 0 and error holds libcurl's text.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.error = curl_easy_strerror(result);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

Json::Value parseJsonBody(const std::string& body) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Parse errors are dropped, so an empty or malformed body gives a null value.
    if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors)) return Json::Value();
    return value;
}

ApiReply apiRequest(const HttpRequest& request) {
    ApiReply answer{httpRequest(request), Json::Value()};
    EXPECT_NE(0, answer.reply.status) << answer.reply.error;
    answer.envelope = parseJsonBody(answer.reply.body);
    // A null envelope reads as code 0 and so fails this check as well.
    EXPECT_EQ(answer.reply.status, answer.envelope["code"].asInt()) << answer.reply.body;
    return answer;
}

ApiReply apiRequest(const std::string& method, const std::string& url, const std::string& body,
                    const std::string& sourceAddress) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.body = body;
    request.sourceAddress = sourceAddress;
    // The content type is declared only when there is a body.
    if (!body.empty()) request.headers = {"Content-Type: application/json"};
    return apiRequest(request);
}

HttpRequest socketRequest(const std::string& socketPath, const std::string& method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    // The socket decides where the request goes; the host only fills the
    // Host header.
    request.url = "http://localhost" + path;
    request.unixSocket = socketPath;
    return request;
}

ApiReply localApiRequest(const std::string& socketPath, const std::string& method, const std::string& path,
                         const std::string& body) {
    HttpRequest request = socketRequest(socketPath, method, path);
    request.body = body;
    if (!body.empty()) request.headers = {"Content-Type: application/json"};
    return apiRequest(request);
}

// Everything but the URL keeps HttpRequest's defaults.
HttpReply httpGet(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return httpRequest(request);
}

}  // namespace Testing
}  // namespace NRV
