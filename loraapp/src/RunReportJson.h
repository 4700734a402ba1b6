/*
 * Wraps a rapidjson Writer on a StringBuffer with key-and-value helpers. Callers must open and
 * close objects and arrays in matching order. str copies out the text written so far.
 */
#pragma once
// Compact JSON writing for the run report's files and relay report.
#include <cstdint>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

class ReportJson {
public:
    void startObject() { m_writer.StartObject(); }
    void endObject() { m_writer.EndObject(); }
    void startArray() { m_writer.StartArray(); }
    void endArray() { m_writer.EndArray(); }
    void key(const char* name) { m_writer.Key(name); }
    void text(const std::string& value) {
        // The explicit length keeps any characters after an embedded NUL.
        m_writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }
    void text(const char* name, const std::string& value) {
        key(name);
        text(value);
    }
    void number(const char* name, uint64_t value) {
        key(name);
        m_writer.Uint64(value);
    }
    void null() { m_writer.Null(); }
    // An object written elsewhere, inserted as it stands.
    void raw(const std::string& object) {
        // RawValue copies the text without checking it, so the text must already be one complete
        // JSON object.
        m_writer.RawValue(object.c_str(), object.size(), rapidjson::kObjectType);
    }
    std::string str() const { return std::string(m_buffer.GetString(), m_buffer.GetSize()); }

private:
    rapidjson::StringBuffer m_buffer;
    // Declared after m_buffer, so the buffer exists when the writer is built on it.
    rapidjson::Writer<rapidjson::StringBuffer> m_writer{m_buffer};
};
