#pragma once
// The cloud relay request (a UDP datagram from a local program) and the
// cloud relay reply (published on "lora/kelp"), and the signed call one
// request becomes.
//
// Request: {"path": text, "request": object, "method": optional text}.
// Reply:   {"method", "path", "result", "timestamp"}.
#include <json/json.h>

#include <cstddef>
#include <string>

// The largest request the relay takes (what a sender may write in one
// datagram); a longer one is dropped.
constexpr std::size_t RELAY_REQUEST_MAXIMUM = 65535;

struct RelayRequest {
    Json::Value path;     // a text, copied into the reply unchanged
    Json::Value request;  // the call's body (an object)
    std::string method = "POST";
};

// Reads a datagram. False with the log line in `rejection` when it is not a
// relay request.
bool parseRelayRequest(const std::string& datagram, RelayRequest& request, std::string& rejection);

// The X-API-HASH of one try: SHA-256, as 64 lower-case hex digits, of the
// identity text, the try's timestamp, "/api/" and the path.
std::string relayRequestToken(const std::string& identity, const std::string& timestamp, const std::string& path);

// Where a request may go: the service's base URL (network.kelpServer) with
// the path appended.
enum class RelayTarget {
    SERVICE,      // `url` is on the configured service
    NO_SERVICE,   // the base is not an https URL with a host: nothing is sent
    OFF_SERVICE,  // the path would move the call to another scheme, host,
                  // port or user: the request is refused
    DOT_SEGMENT,  // the path holds a "." or ".." segment (also written
                  // %2e), which would move the call out of the service's
                  // base path: the request is refused
};
RelayTarget relayTarget(const std::string& base, const std::string& path, std::string& url);

// The reply text (the JSON library's default writer).
std::string relayReplyText(const Json::Value& result, const std::string& method, const std::string& timestamp,
                           const Json::Value& path);

// Why the programs that read "lora/kelp" would drop this reply unread:
// longer than NRV::JSON_MESSAGE_MAX_BYTES or nested deeper than
// NRV::JSON_NESTING_LIMIT. Empty when they take it.
std::string relayReplyUnreadable(const std::string& text);
