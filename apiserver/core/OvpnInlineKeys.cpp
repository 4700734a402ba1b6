#include "core/OvpnInlineKeys.h"

#include <cstring>

namespace NRV {
namespace API {
namespace OvpnInlineKeys {

namespace {

// The inline blocks that hold key material or a password. "ca", "cert",
// "extra-certs" and "dh" hold public material and stay.
const char* const SECRET_BLOCKS[] = {
    "key",    "tls-auth",       "tls-crypt",            "tls-crypt-v2",         "secret",
    "pkcs12", "auth-user-pass", "http-proxy-user-pass", "auth-gen-token-secret",
};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `word` stands in `text` at `at`, letters compared without regard
// to case: a key must not get through on the spelling of its tag.
bool standsAt(const std::string& text, std::size_t at, const char* word, std::size_t length) {
    if (at > text.size() || text.size() - at < length) return false;
    for (std::size_t n = 0; n < length; ++n) {
        if (lowerAscii(text[at + n]) != word[n]) return false;
    }
    return true;
}

// The name of the secret block whose opening tag begins at `at` (a "<"),
// or null.
const char* secretBlockAt(const std::string& text, std::size_t at) {
    for (const char* name : SECRET_BLOCKS) {
        const std::size_t length = std::strlen(name);
        if (standsAt(text, at + 1, name, length) && at + 1 + length < text.size() && text[at + 1 + length] == '>')
            return name;
    }
    return nullptr;
}

// Where the closing tag "</name>" begins at or after `from`, or npos.
std::size_t closingTagOf(const std::string& text, std::size_t from, const std::string& name) {
    const std::string tag = "</" + name + ">";
    for (std::size_t at = text.find("</", from); at != std::string::npos; at = text.find("</", at + 1)) {
        if (standsAt(text, at, tag.c_str(), tag.size())) return at;
    }
    return std::string::npos;
}

}  // namespace

std::string withoutSecretBlocks(const std::string& config) {
    std::string kept;
    kept.reserve(config.size());
    std::size_t copied = 0;  // the text before this is in `kept` or left out
    std::size_t at = config.find('<');
    while (at != std::string::npos) {
        const char* name = secretBlockAt(config, at);
        if (name == nullptr) {
            at = config.find('<', at + 1);
            continue;
        }
        kept.append(config, copied, at - copied);
        const std::size_t length = std::strlen(name);
        const std::size_t closing = closingTagOf(config, at + length + 2, name);
        // Whatever follows an unclosed block may be part of the key.
        if (closing == std::string::npos) return kept;
        copied = closing + length + 3;
        if (copied < config.size() && config[copied] == '\n') ++copied;
        at = config.find('<', copied);
    }
    kept.append(config, copied, std::string::npos);
    return kept;
}

}  // namespace OvpnInlineKeys
}  // namespace API
}  // namespace NRV
