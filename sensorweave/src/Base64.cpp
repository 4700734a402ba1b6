/*
 * Decodes Base64 text four characters at a time into up to three bytes per group, reading each
 * character through sextet, which takes both the standard and the URL-safe alphabet. Padding and
 * any other character are invalid there, so they end a group's bytes early.
 */
#include "Base64.h"

namespace {

const int INVALID = -1;

int sextet(const std::string& text, size_t position) {
    if (position >= text.size())
        return INVALID;
    const char c = text[position];
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return INVALID;
}

}  // namespace

void base64Decode(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3 + 3);
    for (size_t group = 0; group < text.size(); group += 4) {
        const int c1 = sextet(text, group);
        const int c2 = sextet(text, group + 1);
        const int c3 = sextet(text, group + 2);
        const int c4 = sextet(text, group + 3);
        // A byte is written only when the character that completes it is
        // valid; an invalid first character spoils the first byte as well.
        if (c1 == INVALID || c2 == INVALID)
            continue;
        // For the group "Ba", c1 is 1 and c2 is 26, giving (1<<2)|(26>>4) = 5. With c3 and c4 past
        // the end, that is the group's only byte.
        bytes.push_back(static_cast<uint8_t>((c1 << 2) | (c2 >> 4)));
        if (c3 == INVALID)
            continue;
        bytes.push_back(static_cast<uint8_t>(((c2 & 0x0f) << 4) | (c3 >> 2)));
        if (c4 == INVALID)
            continue;
        bytes.push_back(static_cast<uint8_t>(((c3 & 0x03) << 6) | c4));
    }
}
