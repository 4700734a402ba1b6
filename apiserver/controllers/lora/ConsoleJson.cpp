/*
 * Parses the console's plain JSON by recursive descent over one character range, with a cursor
 * that each step moves past what it read; the token readers for space, strings, words and numbers
 * are the shared plain-scan helpers. A failure at any level returns false through the whole call
 * chain. parseDocument also demands that only white space follow the top value, so success means
 * the whole text was one document.
 */
#include "controllers/lora/ConsoleJson.h"

#include <cstdint>
#include <limits>

#include "nrv/JsonNesting.h"
#include "session/PlainJsonScan.h"

namespace NRV {
namespace GWX {
namespace ConsoleJson {

namespace {

// Deeper documents are left to the library reader, which refuses them.
const unsigned MAX_DEPTH = JSON_NESTING_LIMIT;

// m_at only moves forward; m_end stays fixed for the parser's life.
class PlainParser {
public:
    PlainParser(const char* begin, const char* end) : m_at(begin), m_end(end) {}

    bool parseDocument(Json::Value& value) {
        skipSpace();
        if (!parseValue(value, 0)) return false;
        skipSpace();
        return m_at == m_end;
    }

private:
    void skipSpace() { API::skipPlainJsonSpace(m_at, m_end); }

    bool parseValue(Json::Value& value, unsigned depth) {
        if (m_at == m_end) return false;
        switch (*m_at) {
            // depth counts the containers already open: the top value is at 0, and a bracket is
            // refused once MAX_DEPTH containers are open, so at most MAX_DEPTH can nest.
            case '{': return depth < MAX_DEPTH && parseObject(value, depth + 1);
            case '[': return depth < MAX_DEPTH && parseArray(value, depth + 1);
            case '"': {
                const char* begin = nullptr;
                const char* end = nullptr;
                if (!parseString(begin, end)) return false;
                // The bytes between the quotes are taken as they stand, since the plain form has
                // no escapes to undo.
                value = Json::Value(begin, end);
                return true;
            }
            case 't': return parseWord("true", Json::Value(true), value);
            case 'f': return parseWord("false", Json::Value(false), value);
            case 'n': return parseWord("null", Json::Value(), value);
            // Anything else must be a number; a stray ']' after a comma fails here, which is how a
            // trailing comma in an array is refused.
            default: return parseNumber(value);
        }
    }

    bool parseWord(const char* word, Json::Value literal, Json::Value& value) {
        if (!API::readPlainJsonWord(m_at, m_end, word)) return false;
        value = std::move(literal);
        return true;
    }

    bool parseString(const char*& begin, const char*& end) {
        return API::readPlainJsonString(m_at, m_end, begin, end);
    }

    bool parseObject(Json::Value& value, unsigned depth) {
        // The value is reset first, so nothing of an earlier value survives into the object.
        value = Json::Value(Json::objectValue);
        ++m_at;
        skipSpace();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            const char* nameBegin = nullptr;
            const char* nameEnd = nullptr;
            if (m_at == m_end || *m_at != '"' || !parseString(nameBegin, nameEnd)) return false;
            // demand adds a member only for a new name, so an unchanged size after it marks a
            // repeated name.
            const Json::ArrayIndex before = value.size();
            Json::Value* member = value.demand(nameBegin, nameEnd);
            // A repeated name: the library's rule for it is left to the library.
            if (member == nullptr || value.size() == before) return false;
            skipSpace();
            if (m_at == m_end || *m_at != ':') return false;
            ++m_at;
            skipSpace();
            // Parsed straight into the member's slot at the object's depth, so containers inside
            // it count one level deeper.
            if (!parseValue(*member, depth)) return false;
            skipSpace();
            if (m_at == m_end) return false;
            if (*m_at == '}') {
                ++m_at;
                return true;
            }
            // After a member only ',' or '}' may follow; a ',' before '}' fails on the next loop,
            // which expects a quoted name.
            if (*m_at != ',') return false;
            ++m_at;
            skipSpace();
        }
    }

    bool parseArray(Json::Value& value, unsigned depth) {
        value = Json::Value(Json::arrayValue);
        ++m_at;
        skipSpace();
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            // The element is appended first and filled in place, avoiding a copy of a large
            // subtree.
            Json::Value& element = value.append(Json::Value());
            if (!parseValue(element, depth)) return false;
            skipSpace();
            if (m_at == m_end) return false;
            if (*m_at == ']') {
                ++m_at;
                return true;
            }
            if (*m_at != ',') return false;
            ++m_at;
            skipSpace();
        }
    }

    // As the library reads it: an integer that fits 64 bits is signed when
    // it fits a signed one and unsigned otherwise; the rest is a double.
    bool parseNumber(Json::Value& value) {
        API::PlainJsonNumber number;
        if (!API::readPlainJsonNumber(m_at, m_end, number)) return false;
        if (!number.integral) {
            value = number.real;
        } else if (number.negative) {
            // -9223372036854775808 is set directly as the smallest Int64, because its magnitude
            // does not fit a signed 64-bit value to be negated.
            value = number.magnitude == uint64_t(1) << 63 ? std::numeric_limits<Json::Int64>::min()
                                                           : -static_cast<Json::Int64>(number.magnitude);
        } else if (number.magnitude <= static_cast<uint64_t>(std::numeric_limits<Json::Int64>::max())) {
            // 9223372036854775807 still becomes an Int64; 9223372036854775808 and up become UInt64
            // below.
            value = static_cast<Json::Int64>(number.magnitude);
        } else {
            value = static_cast<Json::UInt64>(number.magnitude);
        }
        return true;
    }

    const char* m_at;
    const char* const m_end;
};

}  // namespace

bool parsePlain(const char* begin, const char* end, Json::Value& value) {
    // A new parser for each call, so nothing is kept between documents.
    return PlainParser(begin, end).parseDocument(value);
}

}  // namespace ConsoleJson
}  // namespace GWX
}  // namespace NRV
