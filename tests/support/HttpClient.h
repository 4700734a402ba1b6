#pragma once
// Small HTTP client for system tests (libcurl).
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace Testing {

struct HttpReply {
    long status = 0;           // 0 when the transfer failed
    std::string statusLine;    // "HTTP/1.1 200 OK"
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string error;         // libcurl's text when the transfer failed
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    std::string unixSocket;            // talk over a unix socket when set
    // Local address to send from; another 127.x.y.z address makes the
    // server see a caller that is not 127.0.0.1 without leaving loopback.
    std::string sourceAddress;
    // Only a failure runs into this: some requests start many board tools,
    // which on a loaded machine takes far longer than on a quiet one.
    long timeoutSeconds = 180;
};

HttpReply httpRequest(const HttpRequest& request);
HttpReply httpGet(const std::string& url);
// A request over a unix socket: the web server's local socket, where the
// device's own programs call the API without a login. `path` is the URL path.
HttpRequest socketRequest(const std::string& socketPath, const std::string& method, const std::string& path);
// A JSON answer body; null when it is not JSON.
Json::Value parseJsonBody(const std::string& body);

// An API request with an optional JSON body, checked as every API answer
// must be (an answer came, and the envelope's "code" is the HTTP status).
struct ApiReply {
    HttpReply reply;
    Json::Value envelope;
};
ApiReply apiRequest(const HttpRequest& request);
ApiReply apiRequest(const std::string& method, const std::string& url, const std::string& body = "",
                    const std::string& sourceAddress = "");
// The same as a program on the device: over the local socket, as the
// internal administrator.
ApiReply localApiRequest(const std::string& socketPath, const std::string& method, const std::string& path,
                         const std::string& body = "");

}  // namespace Testing
}  // namespace NRV
