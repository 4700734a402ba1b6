// The relay's HTTP request on the process's shared libcurl handle.
#include <curl/curl.h>

#include <exception>
#include <memory>

#include "Process/SharedHttp.h"
#include "VendorRelay/PellmarConsole.h"
#include "nrv/Logger.h"
#include "nrv/DefaultJson.h"
#include "nrv/Text.h"

namespace {

// Only these two codes count as success. Any other code returns false with the code left in
// status, where send decides from it whether to try again.
const long HTTP_OK = 200;
const long HTTP_CREATED = 201;
const long TRANSFER_TIMEOUT_SECONDS = 60;
const long CONNECT_TIMEOUT_SECONDS = 20;

// Returning the full size tells libcurl every byte was taken; a smaller return would abort the
// transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A line break in a value would start a header of its own.
curl_slist* addHeader(curl_slist* list, const std::string& name, const std::string& value) {
    std::string line = name + ": ";
    for (char c : value)
        if (c != '\r' && c != '\n') line += c;
    return curl_slist_append(list, line.c_str());
}

bool transfer(SharedHttp& http, const std::string& url, const std::string& token, const Json::Value& body,
              Json::Value& answer, long& status) {
    CURL* easy = http.easy;
    curl_slist* headers = nullptr;
    headers = addHeader(headers, "Accept", "application/json");
    headers = addHeader(headers, "Content-Type", "application/json");
    headers = addHeader(headers, "Authorization", token);
    // Owns the header list, so it is freed on each return path, after curl_easy_perform is done
    // with it.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);

    NRV_LOG_TRACE("PELLMAR|Server URL: [%s]", url.c_str());
    const std::string bodyText = Json::writeString(Json::StreamWriterBuilder(), body);
    NRV_LOG_TRACE("PELLMAR|Request body: %s", NRV::Text::forLog(loggableText(body)).c_str());
    std::string collected;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // Without signals, libcurl's timeouts do not rely on SIGALRM, which matters because this runs
    // on the relay thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, TRANSFER_TIMEOUT_SECONDS);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    if (http.share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, http.share);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
    // An empty string asks for every encoding libcurl supports, and libcurl decodes the reply
    // itself.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The size is set before COPYPOSTFIELDS, which copies that many bytes, so bodyText need not
    // outlive the setopt call.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyText.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, bodyText.c_str());

    const CURLcode result = curl_easy_perform(easy);
    if (result != CURLE_OK) {
        NRV_LOG_ERROR("PELLMAR|CURL call to Server failed - %s", curl_easy_strerror(result));
        return false;
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != HTTP_OK && status != HTTP_CREATED) {
        NRV_LOG_ERROR("PELLMAR|POST failed CODE:%d BODY:[%zu bytes]", static_cast<int>(status), collected.size());
        return false;
    }
    // A body that is not JSON still counts as success, with a null answer that queueAnswer
    // ignores.
    if (NRV::parseJson(collected, answer)) {
        NRV_LOG_TRACE("PELLMAR|POST code: %d response:[%s]", static_cast<int>(status),
                      NRV::Text::forLog(loggableText(answer)).c_str());
    } else {
        answer = Json::Value();
        NRV_LOG_TRACE("PELLMAR|POST code: %d Unable parse text as JSON [%zu bytes]", static_cast<int>(status),
                      collected.size());
    }
    return true;
}

}  // namespace

bool PellmarConsole::postWithSharedHttp(const std::string& url, const Json::Value& body, Json::Value& answer,
                                        long& status) {
    answer = Json::Value();
    status = 0;
    SharedHttp& http = sharedHttp();
    // The shared handle is held for the whole request; other users of it wait until it has been
    // reset.
    NRV::LockGuard guard(http.lock);
    if (http.easy == nullptr) return false;
    bool success = false;
    try {
        success = transfer(http, url, m_token, body, answer, status);
    } catch (const std::exception&) {
        NRV_LOG_ERROR("Exception caught during CURL call to [%s]", url.c_str());
        success = false;
    }
    if (!success) answer = Json::Value();
    // Reset on every path, so the next user starts from defaults and no option still points at
    // this call's freed header list or its local collected string.
    curl_easy_reset(http.easy);
    return success;
}
