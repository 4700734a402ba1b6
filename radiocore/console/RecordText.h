#pragma once
// The JSON text of a flat record (texts, integers and nulls only) written
// straight from its fields, byte for byte what jsoncpp's stream writer
// prints for the same object with the same indentation: "{", one member per
// line as `<indent>"name" : value`, "," between two, then "}". The caller
// gives the members in jsoncpp's member order (names sorted bytewise).
// Long lists print thousands of records; building a Json::Value and a
// stream for each cost most of a list's time.
#include <cstdint>
#include <string>

class RecordText {
public:
    // Appends to `text`, which should already have room for the record.
    RecordText(std::string& text, const char* indent);

    void text(const char* name, const std::string& value);
    void integer(const char* name, int64_t value);
    void unsignedInteger(const char* name, uint64_t value);
    void null(const char* name);
    // Ends the object with "\n}"; nothing is appended after it.
    void close();

private:
    void name(const char* name);

    std::string& m_text;
    const char* m_indent;
    bool m_first = true;
};

// A JSON string literal exactly as jsoncpp's writer quotes it.
void appendQuotedJson(std::string& text, const std::string& value);
