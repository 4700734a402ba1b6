#include "session/StyledJson.h"

#include <cstdint>
#include <limits>

#include "nrv/JsonNesting.h"
#include "session/PlainJsonScan.h"
#include "session/StyledLayout.h"

namespace NRV {
namespace API {

namespace {

using StyledLayout::namesInOrder;
using StyledLayout::StyledOutput;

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
    // Deeper texts are left to the library reader, which refuses them.
    static constexpr unsigned MAX_DEPTH = JSON_NESTING_LIMIT;


    void skipSpace() { skipPlainJsonSpace(m_at, m_end); }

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
        if (!readPlainJsonWord(m_at, m_end, word)) return false;
        m_out += word;
        return true;
    }

    bool readString(const char*& begin, const char*& end) { return readPlainJsonString(m_at, m_end, begin, end); }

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

    // Written as the library writes the number it reads: an integer that
    // fits 64 bits as that integer, the rest as a double.
    bool writeNumber() {
        PlainJsonNumber number;
        if (!readPlainJsonNumber(m_at, m_end, number)) return false;
        if (!number.integral) {
            m_out += Json::valueToString(number.real);
            return true;
        }
        // "-0" is the integer 0.
        if (number.negative && number.magnitude != 0) m_out += '-';
        appendNumber(number.magnitude);
        return true;
    }

    const char* m_at;
    const char* const m_end;
};

}  // namespace

bool appendStyledPlainJson(const char* begin, const char* end, unsigned depth, std::string& text) {
    const std::size_t start = text.size();
    if (PlainTextWriter(begin, end, text, depth).writeDocument()) return true;
    text.resize(start);
    return false;
}

}  // namespace API
}  // namespace NRV
