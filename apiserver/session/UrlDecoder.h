#pragma once
// URL decoding through the HTTP-client library, with one handle kept for the
// life of the request loop.
#include <string>

namespace NRV {
namespace API {

class UrlDecoder {
public:
    UrlDecoder();
    ~UrlDecoder();
    UrlDecoder(const UrlDecoder&) = delete;
    UrlDecoder& operator=(const UrlDecoder&) = delete;

    // The decoded text ("%41" becomes "A"; "+" stays); the text as it was
    // when it cannot be decoded.
    std::string decode(const std::string& text) const;

private:
    void* m_handle;
};

}  // namespace API
}  // namespace NRV
