#pragma once
// The network server's exception: thrown anywhere in the server and caught by
// every thread loop, which logs it and carries on.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    // Every throw of the network server uses this kind (the logger's error
    // level).
    static const int KIND = 10;

    Exception(int kind, int line, const char* file, const char* message, int code);
    Exception(int kind, int line, const char* file, const std::string& message, int code);
    Exception(int kind, int line, const std::string& file, const std::string& message, int code);
    ~Exception() override;

    int getKind() const { return m_kind; }
    int getLine() const { return m_line; }
    const std::string& getFile() const { return m_file; }
    const std::string& getMessage() const { return m_message; }
    int getCode() const { return m_code; }

    // "file:line: message", followed by " code" unless the code is -1.
    std::string describe() const;
    const char* what() const noexcept override { return m_description.c_str(); }

    // A source path as thrown: from "src/" on (or the bare name), without
    // its extension, e.g. "src/Database/LegacyNodeClient".
    static std::string sourceName(const char* path);

private:
    int m_kind;
    int m_line;
    std::string m_file;
    std::string m_message;
    int m_code;
    std::string m_description;
};

// Throws an Exception of the usual kind from the calling line.
#define THROW_EXCEPTION(message, code) \
    throw ::Exception(::Exception::KIND, __LINE__, ::Exception::sourceName(__FILE__), (message), (code))
