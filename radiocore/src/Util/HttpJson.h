#pragma once
// JSON requests over HTTP(S) with the process's shared libcurl handle: the
// join server and the other web services the network server talks to.
#include <json/json.h>

#include <string>

struct SharedHttp;

constexpr int HTTP_ANSWER_TOO_DEEP = -2;

// Sends `request` as JSON to `url` and reads the answer. Members of the
// request that belong in headers travel there instead of the body:
// "brisal_serial" (X-API-SERIAL, else the gateway serial), "token"
// (X-API-HASH) and "timestamp" (X-API-TIMESTAMP). Method "GET" sends no
// body, "PUT" and anything else (POST) send it.
//
// Returns 0 for HTTP status 200 or 201, with the body parsed into
// `response` when `collectBody` is set (null when it is no JSON);
// HTTP_ANSWER_TOO_DEEP for such an answer whose arrays and objects nest
// deeper than NRV::JSON_NESTING_LIMIT, which no reader takes; -1 when
// the transfer failed or the body was longer than
// NRV::JSON_MESSAGE_MAX_BYTES once decoded (a small compressed answer can
// inflate to gigabytes); otherwise the HTTP status. `response` is null on
// every path but success. TLS follows the "network" settings
// joinServerCheck, joinServerCert, joinServerCertFile and
// joinServerClientCert. Calls are serialised on the client's lock.
int curlJsonRequest(SharedHttp& client, const std::string& url, const Json::Value& request, Json::Value& response,
                    bool collectBody, const std::string& method);
