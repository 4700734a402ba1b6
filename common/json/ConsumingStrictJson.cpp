// The JSON library decodes each string into a temporary and then copies it
// into the value: a document that is mostly one long string costs three
// times its size while it is read. Here each long member value or array
// element is decoded in the text's own buffer and copied once into its
// value; the reader then sees a `null` of the same length in its place
// (lines and columns of any error stay as they were) and the decoded
// strings are put back where the reader's values start at those offsets.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "StrictJsonDetail.h"
#include "nrv/JsonNesting.h"
#include "nrv/StrictJson.h"

namespace NRV {

namespace {

// Nesting beyond the limit is refused anyway: past it the long strings are
// left to the reader.
const std::size_t TRACKED_DEPTH = JSON_NESTING_LIMIT;

bool hexQuad(const char* at, const char* end, unsigned& value) {
    if (end - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = at[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        value = (value << 4) | digit;
    }
    return true;
}

// The code point in UTF-8 as the JSON library writes it (a lone low
// surrogate included, as it does); the number of bytes.
std::size_t utf8Of(unsigned point, char* out) {
    if (point <= 0x7F) {
        out[0] = static_cast<char>(point);
        return 1;
    }
    if (point <= 0x7FF) {
        out[0] = static_cast<char>(0xC0 | (point >> 6));
        out[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point <= 0xFFFF) {
        out[0] = static_cast<char>(0xE0 | (point >> 12));
        out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (point >> 18));
    out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (point & 0x3F));
    return 4;
}

const std::size_t UNREADABLE = static_cast<std::size_t>(-1);

// Decodes the string between the quotes at `open` and `close` as the reader
// does (its surrogate pairs included) and gives the decoded length, or
// UNREADABLE for an escape the reader refuses. Writes the bytes from `out`
// on unless it is null; `out` may be `open` itself, since a decoded string
// is never longer than its token.
std::size_t decodeString(const char* open, const char* close, char* out) {
    std::size_t length = 0;
    const auto put = [&](const char* bytes, std::size_t count) {
        if (out != nullptr) std::memmove(out + length, bytes, count);
        length += count;
    };
    const char* at = open + 1;
    while (at < close) {
        const auto* backslash = static_cast<const char*>(std::memchr(at, '\\', static_cast<std::size_t>(close - at)));
        if (backslash == nullptr) backslash = close;
        put(at, static_cast<std::size_t>(backslash - at));
        at = backslash;
        if (at == close) break;
        if (++at == close) return UNREADABLE;
        const char escape = *at++;
        char bytes[4];
        switch (escape) {
        case '"':
        case '/':
        case '\\': bytes[0] = escape; put(bytes, 1); break;
        case 'b': put("\b", 1); break;
        case 'f': put("\f", 1); break;
        case 'n': put("\n", 1); break;
        case 'r': put("\r", 1); break;
        case 't': put("\t", 1); break;
        case 'u': {
            unsigned point = 0;
            if (!hexQuad(at, close, point)) return UNREADABLE;
            at += 4;
            if (point >= 0xD800 && point <= 0xDBFF) {
                unsigned second = 0;
                if (close - at < 6 || at[0] != '\\' || at[1] != 'u' || !hexQuad(at + 2, close, second))
                    return UNREADABLE;
                at += 6;
                point = 0x10000 + ((point & 0x3FF) << 10) + (second & 0x3FF);
            }
            put(bytes, utf8Of(point, bytes));
            break;
        }
        default:
            return UNREADABLE;
        }
    }
    return length;
}

// Whether the byte is white space between JSON tokens.
bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The long strings taken out of a text, by the offset of their token.
struct LongStrings {
    std::vector<std::size_t> offsets;
    std::vector<Json::Value> values;
};

// Takes the long strings of member values and array elements out of the
// text, each replaced by `null` and blanks.
LongStrings takeLongStrings(std::string& text, std::size_t longStringBytes) {
    LongStrings taken;
    char* const begin = &text[0];
    const std::size_t size = text.size();
    // Per open container: true for an object.
    std::vector<bool> inObject;
    bool tracking = true;
    char previous = 0;
    std::size_t at = 0;
    while (at < size) {
        const char c = begin[at];
        if (c == '"') {
            std::size_t close = at + 1;
            while (close < size && begin[close] != '"') close += begin[close] == '\\' ? 2 : 1;
            if (close >= size) break;
            const std::size_t length = close + 1 - at;
            const bool isValue =
                tracking && !inObject.empty() && (inObject.back() ? previous == ':' : previous == '[' || previous == ',');
            // A string the reader refuses stays for it to report.
            if (isValue && length >= longStringBytes && length >= 4 &&
                StrictJsonDetail::lexicalFault(begin + at, begin + close + 1).empty() &&
                decodeString(begin + at, begin + close, nullptr) != UNREADABLE) {
                const std::size_t decoded = decodeString(begin + at, begin + close, begin + at);
                taken.values.emplace_back(begin + at, begin + at + decoded);
                taken.offsets.push_back(at);
                std::fill(begin + at, begin + close + 1, ' ');
                std::copy_n("null", 4, begin + at);
            }
            previous = '"';
            at = close + 1;
            continue;
        }
        if (c == '{' || c == '[') {
            if (inObject.size() >= TRACKED_DEPTH) tracking = false;
            else inObject.push_back(c == '{');
        } else if (c == '}' || c == ']') {
            // A mismatch is the reader's to report; nothing more is taken.
            if (inObject.empty() || inObject.back() != (c == '}')) tracking = false;
            else inObject.pop_back();
        }
        if (!isJsonSpace(c)) previous = c;
        ++at;
    }
    return taken;
}

// Puts each taken string where the reader's null at its offset is.
bool putBack(Json::Value& root, LongStrings& taken) {
    std::size_t placed = 0;
    std::vector<Json::Value*> pending = {&root};
    while (!pending.empty()) {
        Json::Value* const value = pending.back();
        pending.pop_back();
        if (value->isArray() || value->isObject()) {
            for (Json::Value& member : *value) pending.push_back(&member);
            continue;
        }
        if (!value->isNull()) continue;
        const auto offset = static_cast<std::size_t>(value->getOffsetStart());
        const auto found = std::lower_bound(taken.offsets.begin(), taken.offsets.end(), offset);
        if (found == taken.offsets.end() || *found != offset) continue;
        value->swapPayload(taken.values[static_cast<std::size_t>(found - taken.offsets.begin())]);
        ++placed;
    }
    return placed == taken.offsets.size();
}

}  // namespace

bool parseStrictJsonConsuming(std::string&& text, Json::Value& value, std::string& errors,
                              std::size_t longStringBytes) {
    std::string owned;
    owned.swap(text);
    LongStrings taken;
    if (!owned.empty()) taken = takeLongStrings(owned, longStringBytes);
    bool parsed = parseStrictJson(owned, value, errors);
    std::string().swap(owned);
    if (parsed && !putBack(value, taken)) {
        errors = "a long string was lost while reading";
        value = Json::Value();
        parsed = false;
    }
    return parsed;
}

}  // namespace NRV
