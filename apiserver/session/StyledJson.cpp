#include "session/StyledJson.h"

#include <charconv>

namespace NRV {
namespace API {

namespace {

// The JSON library's own writer, for the rare texts that need its unicode
// escaping and for documents that carry comments.
const Json::StreamWriterBuilder& libraryWriter() {
    static const Json::StreamWriterBuilder builder;
    return builder;
}

bool hasComment(const Json::Value& value) {
    return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
           value.hasComment(Json::commentAfter);
}

// Writes straight into one string: no stream, no copied member names, no
// member look-ups. The layout follows the library's state for where line
// breaks go: a container opens on a new line unless it is an array element
// (whose line is already begun) or the root.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    // False when a value carries a comment: those are left to the library.
    bool writeRoot(const Json::Value& value) {
        m_lineBegun = true;
        return write(value);
    }

private:
    bool write(const Json::Value& value) {
        if (hasComment(value)) return false;
        switch (value.type()) {
            case Json::nullValue: m_out += "null"; return true;
            case Json::intValue: appendNumber(value.asLargestInt()); return true;
            case Json::uintValue: appendNumber(value.asLargestUInt()); return true;
            case Json::realValue: m_out += Json::valueToString(value.asDouble()); return true;
            case Json::booleanValue: m_out += value.asBool() ? "true" : "false"; return true;
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                value.getString(&begin, &end);
                appendQuoted(begin, end);
                return true;
            }
            case Json::arrayValue: return writeArray(value);
            case Json::objectValue: return writeObject(value);
        }
        return true;
    }

    bool writeArray(const Json::Value& value) {
        if (value.empty()) {
            m_out += "[]";
            return true;
        }
        open('[');
        // Iterated, not indexed: an index is a look-up.
        const Json::Value::const_iterator end = value.end();
        for (Json::Value::const_iterator element = value.begin(); element != end;) {
            if (!m_lineBegun) newLine();
            m_lineBegun = true;
            if (!write(*element)) return false;
            m_lineBegun = false;
            if (++element != end) m_out += ',';
        }
        close(']');
        return true;
    }

    bool writeObject(const Json::Value& value) {
        if (value.empty()) {
            m_out += "{}";
            return true;
        }
        open('{');
        const Json::Value::const_iterator last = --value.end();
        for (Json::Value::const_iterator member = value.begin();; ++member) {
            const char* end = nullptr;
            const char* name = member.memberName(&end);
            if (!m_lineBegun) newLine();
            appendQuoted(name, end);
            m_lineBegun = false;
            m_out += " : ";
            if (!write(*member)) return false;
            if (member == last) break;
            m_out += ',';
        }
        close('}');
        return true;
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

    std::string& m_out;
    unsigned m_depth = 0;
    // Whether the current line holds nothing written by this value yet: the
    // root, and an array element right after its line break.
    bool m_lineBegun = false;
};

}  // namespace

std::string styledJson(const Json::Value& value) {
    std::string text;
    appendStyledJson(value, text);
    return text;
}

void appendStyledJson(const Json::Value& value, std::string& text) {
    const std::size_t start = text.size();
    if (Writer(text).writeRoot(value)) {
        text += '\n';
        return;
    }
    text.resize(start);
    text += value.toStyledString();
}

}  // namespace API
}  // namespace NRV
