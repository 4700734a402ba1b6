#pragma once
// The layout shared by the writers of the answer text: indentation, line
// breaks, member names, numbers and quoted text, exactly as the JSON
// library's styled writer lays them out.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {
namespace StyledLayout {

// The JSON library's own writer, for the rare texts that need its unicode
// escaping and for documents that carry comments.
inline const Json::StreamWriterBuilder& libraryWriter() {
    static const Json::StreamWriterBuilder builder;
    return builder;
}

// The layout, written straight into one string: no stream, no copied member
// names. It follows the library's state for where line breaks go: a
// container opens on a new line unless it is an array element (whose line
// is already begun) or the root.
class StyledOutput {
protected:
    StyledOutput(std::string& out, unsigned depth, bool lineBegun)
        : m_out(out), m_depth(depth), m_lineBegun(lineBegun) {}

    // A member's name up to its value.
    void beginMember(const char* name, const char* end) {
        if (!m_lineBegun) newLine();
        appendQuoted(name, end);
        endMemberName();
    }

    // The same for a name taken from a text in this layout, quotes and
    // escapes and all.
    void beginQuotedMember(const char* quoted, const char* end) {
        if (!m_lineBegun) newLine();
        m_out.append(quoted, end);
        endMemberName();
    }

    void open(char bracket) {
        if (!m_lineBegun) newLine();
        m_out += bracket;
        m_lineBegun = false;
        ++m_depth;
    }

    void close(char bracket) {
        --m_depth;
        newLine();
        m_out += bracket;
        m_lineBegun = false;
    }

    void newLine() {
        m_out += '\n';
        m_out.append(m_depth, '\t');
    }

    template <typename Number>
    void appendNumber(Number number) {
        char digits[24];
        const std::to_chars_result done = std::to_chars(digits, digits + sizeof digits, number);
        m_out.append(digits, done.ptr);
    }

    void appendQuoted(const char* begin, const char* end) {
        for (const char* c = begin; c != end; ++c) {
            if (static_cast<unsigned char>(*c) >= 0x80) {
                // Non-ASCII text is written as \u escapes of its code points.
                m_out += Json::writeString(libraryWriter(), Json::Value(begin, end));
                return;
            }
        }
        m_out += '"';
        const char* plain = begin;
        for (const char* c = begin; c != end; ++c) {
            const unsigned char byte = static_cast<unsigned char>(*c);
            if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
            m_out.append(plain, c);
            plain = c + 1;
            appendEscape(byte);
        }
        m_out.append(plain, end);
        m_out += '"';
    }

    std::string& m_out;
    unsigned m_depth;
    // Whether the current line holds nothing written by this value yet: the
    // root, and an array element right after its line break.
    bool m_lineBegun;

private:
    void endMemberName() {
        m_lineBegun = false;
        m_out += " : ";
    }

    void appendEscape(unsigned char byte) {
        switch (byte) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            default: {
                static const char HEX[] = "0123456789abcdef";
                m_out += "\\u00";
                m_out += HEX[byte >> 4];
                m_out += HEX[byte & 0x0f];
            }
        }
    }
};

// Whether the member name `name` comes before `other` in the library's
// order of members: bytes, then length.
inline bool namesInOrder(const char* name, const char* nameEnd, const char* other, const char* otherEnd) {
    const std::size_t length = static_cast<std::size_t>(nameEnd - name);
    const std::size_t otherLength = static_cast<std::size_t>(otherEnd - other);
    const int order = std::memcmp(name, other, std::min(length, otherLength));
    return order < 0 || (order == 0 && length < otherLength);
}

}  // namespace StyledLayout
}  // namespace API
}  // namespace NRV
