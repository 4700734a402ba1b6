#include "RecordText.h"

#include <json/json.h>

#include <cstring>

namespace {

// Bytes jsoncpp prints as they are inside a string: printable ASCII except
// the quote and the backslash. Anything else (escapes, UTF-8) goes through
// jsoncpp itself, which keeps the rare cases exact without a second copy of
// its escaping rules.
bool printsAsItIs(const std::string& value) {
    for (const char byte : value) {
        const unsigned char code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code > 0x7e || code == '"' || code == '\\') return false;
    }
    return true;
}

template <typename Number>
void appendDecimal(std::string& text, Number value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* start = end;
    const bool negative = value < 0;
    // Digits of the magnitude taken as unsigned, so the lowest value works.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--start = '-';
    text.append(start, end);
}

}  // namespace

void appendQuotedJson(std::string& text, const std::string& value) {
    if (printsAsItIs(value)) {
        text += '"';
        text += value;
        text += '"';
        return;
    }
    static const Json::StreamWriterBuilder plain;
    text += Json::writeString(plain, Json::Value(value));
}

RecordText::RecordText(std::string& text, const char* indent) : m_text(text), m_indent(indent) { m_text += '{'; }

void RecordText::name(const char* name) {
    m_text += m_first ? "\n" : ",\n";
    m_first = false;
    m_text += m_indent;
    m_text += '"';
    m_text.append(name, std::strlen(name));
    m_text += "\" : ";
}

void RecordText::text(const char* name, const std::string& value) {
    this->name(name);
    appendQuotedJson(m_text, value);
}

void RecordText::integer(const char* name, int64_t value) {
    this->name(name);
    appendDecimal(m_text, value);
}

void RecordText::unsignedInteger(const char* name, uint64_t value) {
    this->name(name);
    appendDecimal(m_text, value);
}

void RecordText::null(const char* name) {
    this->name(name);
    m_text += "null";
}

void RecordText::close() { m_text += m_first ? "}" : "\n}"; }
