/*
 * Percent-decodes text through one libcurl easy handle made at construction and freed at
 * destruction; whenever decoding cannot run, the input comes back unchanged.
 */
#include "session/UrlDecoder.h"

#include <climits>

#include <curl/curl.h>

namespace NRV {
namespace API {

UrlDecoder::UrlDecoder() : m_handle(curl_easy_init()) {}

UrlDecoder::~UrlDecoder() {
    if (m_handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

std::string UrlDecoder::decode(const std::string& text) const {
    // curl_easy_unescape takes an int length, so longer text is returned as is rather than cut
    // short by the cast.
    if (m_handle == nullptr || text.size() > static_cast<std::size_t>(INT_MAX)) return text;
    int length = 0;
    char* decoded = curl_easy_unescape(static_cast<CURL*>(m_handle), text.data(), static_cast<int>(text.size()), &length);
    if (decoded == nullptr) return text;
    // Built from the reported length rather than the terminator, since "%00" decodes to a NUL byte
    // inside the result.
    std::string result(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    return result;
}

}  // namespace API
}  // namespace NRV
