/*
 * Sends one HTTP request to the local API over a Unix domain socket with libcurl and returns the
 * status and body in a Reply. request sets the transfer options in one chain. It then adds a JSON
 * body for POST, or a custom verb for anything but GET, and performs the transfer. A refused
 * option or a failed transfer fills reply.error instead.
 */
#include "nrv/LocalApi.h"

#include <curl/curl.h>

#include <memory>

#include "nrv/Paths.h"

namespace NRV {
namespace LocalApi {

// request passes this path through Paths::map before connecting.
const char* const SOCKET_PATH = "/var/run/api/http.sock";

namespace {

// libcurl write callback: it appends each chunk to the string given as WRITEDATA and returns the
// full count, since a smaller return makes libcurl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Free the handle and the header list on every return path.
struct HandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Reply request(const std::string& method, const std::string& resource, const std::string& body,
              const Timeouts& timeouts) {
    Reply reply;
    std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
    if (!handle) {
        reply.error = "no transfer handle";
        return reply;
    }
    const std::string socketPath = Paths::map(SOCKET_PATH);
    // The host only fills the Host header: the transport is the socket.
    const std::string url = "http://localhost/api" + resource;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    CURL* h = handle.get();
    // The && chain stops at the first refused option, so no later option is set after one fails.
    // NOSIGNAL keeps libcurl from using signals for its timeouts.
    bool ready = curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, socketPath.c_str()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_HEADER, 0L) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeouts.totalMs) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body) == CURLE_OK;
    if (ready && method == "POST") {
        headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
        // POSTFIELDS keeps a pointer to body rather than a copy, so body must live until
        // curl_easy_perform returns. The explicit size lets the body hold zero bytes.
        ready = headers && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str()) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size())) == CURLE_OK &&
                curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    } else if (ready && method != "GET") {
        // Any other verb, for example DELETE, is sent as a custom request with no body.
        ready = curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
    }
    if (!ready) {
        reply.error = "options refused";
        return reply;
    }
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        reply.error = curl_easy_strerror(result);
        // A partial body from a failed transfer is dropped, so callers get either a whole reply or
        // none.
        reply.body.clear();
        return reply;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.httpStatus);
    // A response arrived, but httpStatus may still be an error status.
    reply.transferred = true;
    return reply;
}

}  // namespace LocalApi
}  // namespace NRV
