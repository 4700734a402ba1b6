/*
 * Owns one process-wide curl easy handle tied to a share handle, so transfers share the DNS cache
 * and TLS sessions. Both create and release run under the SharedHttp lock.
 */
#include "Process/SharedHttp.h"

namespace {
const long TRANSFER_TIMEOUT_SECONDS = 60;
const long CONNECT_TIMEOUT_SECONDS = 20;
}  // namespace

SharedHttp& sharedHttp() {
    static SharedHttp http;
    return http;
}

bool createSharedHttp() {
    SharedHttp& http = sharedHttp();
    NRV::LockGuard guard(http.lock);
    http.easy = curl_easy_init();
    http.share = curl_share_init();
    // If only one init succeeds, that handle stays in the struct; releaseSharedHttp frees
    // whichever pointer is non-null.
    if (http.easy == nullptr || http.share == nullptr) return false;
    curl_share_setopt(http.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(http.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_easy_setopt(http.easy, CURLOPT_SHARE, http.share);
    // Both limits are in seconds: a whole transfer may take 60 and the connect phase 20.
    curl_easy_setopt(http.easy, CURLOPT_TIMEOUT, TRANSFER_TIMEOUT_SECONDS);
    curl_easy_setopt(http.easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    return true;
}

void releaseSharedHttp() {
    SharedHttp& http = sharedHttp();
    NRV::LockGuard guard(http.lock);
    if (http.easy != nullptr) curl_easy_cleanup(http.easy);
    if (http.share != nullptr) curl_share_cleanup(http.share);
    // Nulling the pointers makes a repeated release do nothing.
    http.easy = nullptr;
    http.share = nullptr;
}
