#include "session/StyledJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>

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
        m_lineBegun = false;
        m_out += " : ";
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

const char RESULT_NAME[] = "result";

// Whether the member name `name` comes before `other` in the library's
// order of members: bytes, then length.
bool namesInOrder(const char* name, const char* nameEnd, const char* other, const char* otherEnd) {
    const std::size_t length = static_cast<std::size_t>(nameEnd - name);
    const std::size_t otherLength = static_cast<std::size_t>(otherEnd - other);
    const int order = std::memcmp(name, other, std::min(length, otherLength));
    return order < 0 || (order == 0 && length < otherLength);
}

// A value written from its JSON value, no member looked up.
class Writer : private StyledOutput {
public:
    explicit Writer(std::string& out) : StyledOutput(out, 0, true) {}

    // False when a value carries a comment: those are left to the library.
    // `styledResult`, when given, is written as the root's "result" member.
    bool writeRoot(const Json::Value& value, const std::string* styledResult = nullptr) {
        if (styledResult != nullptr) return value.isObject() && writeObject(value, styledResult);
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

    bool writeObject(const Json::Value& value, const std::string* styledResult = nullptr) {
        if (value.empty() && styledResult == nullptr) {
            m_out += "{}";
            return true;
        }
        open('{');
        const char* const resultEnd = RESULT_NAME + sizeof RESULT_NAME - 1;
        bool first = true;
        for (Json::Value::const_iterator member = value.begin(); member != value.end(); ++member) {
            const char* end = nullptr;
            const char* name = member.memberName(&end);
            if (styledResult != nullptr && namesInOrder(RESULT_NAME, resultEnd, name, end)) {
                writeStyledMember(RESULT_NAME, resultEnd, *styledResult, first);
                styledResult = nullptr;
            }
            if (!first) m_out += ',';
            first = false;
            beginMember(name, end);
            if (!write(*member)) return false;
        }
        if (styledResult != nullptr) writeStyledMember(RESULT_NAME, resultEnd, *styledResult, first);
        close('}');
        return true;
    }

    void writeStyledMember(const char* name, const char* end, const std::string& styled, bool& first) {
        if (!first) m_out += ',';
        first = false;
        beginMember(name, end);
        m_out += styled;
        m_lineBegun = false;
    }
};

// A value written straight from a JSON text of the plain form, in one pass:
// anything outside that form stops it, for the caller to read the text into
// a value instead.
class PlainTextWriter : private StyledOutput {
public:
    PlainTextWriter(const char* begin, const char* end, std::string& out, unsigned depth)
        : StyledOutput(out, depth, false), m_at(begin), m_end(end) {}

    bool writeDocument() {
        skipSpace();
        if (!writeValue(0)) return false;
        skipSpace();
        return m_at == m_end;
    }

private:
    // Deeper texts are left to the library, which has its own limit.
    static constexpr unsigned MAX_DEPTH = 200;

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) ++m_at;
    }

    bool writeValue(unsigned nesting) {
        if (m_at == m_end) return false;
        switch (*m_at) {
            case '{':
                if (nesting >= MAX_DEPTH || !writeObject(nesting + 1)) return false;
                break;
            case '[':
                if (nesting >= MAX_DEPTH || !writeArray(nesting + 1)) return false;
                break;
            case '"': {
                const char* begin = nullptr;
                const char* end = nullptr;
                if (!readString(begin, end)) return false;
                appendQuoted(begin, end);
                break;
            }
            case 't': if (!writeWord("true")) return false; break;
            case 'f': if (!writeWord("false")) return false; break;
            case 'n': if (!writeWord("null")) return false; break;
            default: if (!writeNumber()) return false;
        }
        m_lineBegun = false;
        return true;
    }

    bool writeWord(const char* word) {
        const char* const begin = m_at;
        for (const char* c = word; *c != '\0'; ++c, ++m_at) {
            if (m_at == m_end || *m_at != *c) return false;
        }
        m_out.append(begin, m_at);
        return true;
    }

    // The bytes between the quotes, as they are; an escape stops the writer.
    bool readString(const char*& begin, const char*& end) {
        begin = ++m_at;
        while (m_at != m_end && *m_at != '"') {
            if (*m_at == '\\') return false;
            ++m_at;
        }
        if (m_at == m_end) return false;
        end = m_at++;
        return true;
    }

    bool writeObject(unsigned nesting) {
        ++m_at;
        skipSpace();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            m_out += "{}";
            return true;
        }
        open('{');
        const char* previous = nullptr;
        const char* previousEnd = nullptr;
        for (;;) {
            const char* name = nullptr;
            const char* nameEnd = nullptr;
            if (m_at == m_end || *m_at != '"' || !readString(name, nameEnd)) return false;
            // The library writes members in the order of their names; a text
            // in another order, or with a name twice, is read first.
            if (previous != nullptr && !namesInOrder(previous, previousEnd, name, nameEnd)) return false;
            previous = name;
            previousEnd = nameEnd;
            beginMember(name, nameEnd);
            skipSpace();
            if (m_at == m_end || *m_at != ':') return false;
            ++m_at;
            skipSpace();
            if (!writeValue(nesting)) return false;
            skipSpace();
            if (m_at == m_end) return false;
            if (*m_at == '}') {
                ++m_at;
                close('}');
                return true;
            }
            if (*m_at != ',') return false;
            ++m_at;
            m_out += ',';
            skipSpace();
        }
    }

    bool writeArray(unsigned nesting) {
        ++m_at;
        skipSpace();
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            m_out += "[]";
            return true;
        }
        open('[');
        for (;;) {
            newLine();
            m_lineBegun = true;
            if (!writeValue(nesting)) return false;
            skipSpace();
            if (m_at == m_end) return false;
            if (*m_at == ']') {
                ++m_at;
                close(']');
                return true;
            }
            if (*m_at != ',') return false;
            ++m_at;
            m_out += ',';
            skipSpace();
        }
    }

    // -?digits(.digits)?([eE][+-]?digits)? written as the library writes the
    // number it reads: an integer that fits 64 bits as that integer, the
    // rest as a double.
    bool writeNumber() {
        const char* begin = m_at;
        const bool negative = *m_at == '-';
        if (negative) ++m_at;
        const char* digits = m_at;
        while (m_at != m_end && isDigit(*m_at)) ++m_at;
        if (m_at == digits) return false;
        bool integral = true;
        if (m_at != m_end && *m_at == '.') {
            integral = false;
            const char* fraction = ++m_at;
            while (m_at != m_end && isDigit(*m_at)) ++m_at;
            if (m_at == fraction) return false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            integral = false;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
            const char* exponent = m_at;
            while (m_at != m_end && isDigit(*m_at)) ++m_at;
            if (m_at == exponent) return false;
        }
        if (integral) return writeInteger(digits, m_at, negative);
        double number = 0;
        const std::from_chars_result done = std::from_chars(begin, m_at, number);
        // Results out of range or below the normal range are the library's
        // to judge.
        if (done.ec != std::errc() || done.ptr != m_at || !(std::isnormal(number) || number == 0.0)) return false;
        m_out += Json::valueToString(number);
        return true;
    }

    bool writeInteger(const char* digits, const char* end, bool negative) {
        uint64_t magnitude = 0;
        const uint64_t limit = negative ? uint64_t(1) << 63 : std::numeric_limits<uint64_t>::max();
        for (const char* c = digits; c != end; ++c) {
            const uint64_t digit = static_cast<uint64_t>(*c - '0');
            // Beyond 64 bits the library reads a double.
            if (magnitude > (limit - digit) / 10) return false;
            magnitude = magnitude * 10 + digit;
        }
        // "-0" is the integer 0.
        if (negative && magnitude != 0) m_out += '-';
        appendNumber(magnitude);
        return true;
    }

    const char* m_at;
    const char* const m_end;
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

std::string styledJson(const Response& response) {
    std::string text;
    appendStyledJson(response, text);
    return text;
}

void appendStyledJson(const Response& response, std::string& text) {
    const std::string* styledResult = response.styledResult();
    if (styledResult == nullptr) {
        appendStyledJson(static_cast<const Json::Value&>(response), text);
        return;
    }
    const std::size_t start = text.size();
    if (Writer(text).writeRoot(response, styledResult)) {
        text += '\n';
        return;
    }
    text.resize(start);
    Json::Value envelope = response;
    envelope[Response::KEY_RESULT] = response.getResult();
    text += envelope.toStyledString();
}

bool appendStyledPlainJson(const char* begin, const char* end, unsigned depth, std::string& text) {
    const std::size_t start = text.size();
    if (PlainTextWriter(begin, end, text, depth).writeDocument()) return true;
    text.resize(start);
    return false;
}

}  // namespace API
}  // namespace NRV
