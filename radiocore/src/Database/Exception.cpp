/*
 * Carries the kind, line, file, message and code of a server error. The const char* constructors
 * turn a null file or message into empty text, then pass on to the std::string constructor. That
 * constructor builds the description once, so what() returns a pointer that stays valid as long as
 * the exception does.
 */
#include "Database/Exception.h"

Exception::Exception(int kind, int line, const char* file, const char* message, int code)
    : Exception(kind, line, std::string(file != nullptr ? file : ""), std::string(message != nullptr ? message : ""),
                code) {}

Exception::Exception(int kind, int line, const char* file, const std::string& message, int code)
    : Exception(kind, line, std::string(file != nullptr ? file : ""), message, code) {}

// m_description is declared last, so describe() runs after every field it reads has been set.
Exception::Exception(int kind, int line, const std::string& file, const std::string& message, int code)
    : m_kind(kind), m_line(line), m_file(file), m_message(message), m_code(code), m_description(describe()) {}

Exception::~Exception() = default;

std::string Exception::describe() const {
    std::string text = m_file + ":" + std::to_string(m_line) + ": " + m_message;
    if (m_code != -1) text += " " + std::to_string(m_code);
    return text;
}

std::string Exception::sourceName(const char* path) {
    std::string name = path != nullptr ? path : "";
    const std::size_t src = name.rfind("src/");
    if (src != std::string::npos) {
        name = name.substr(src);
    } else {
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
    }
    const std::size_t dot = name.rfind('.');
    // The extension is cut only after the last slash: "/b/radiocore/src/Db/Node.cpp" becomes
    // "src/Db/Node", while "src/v1.2/File" stays whole.
    if (dot != std::string::npos && name.find('/', dot) == std::string::npos) name.erase(dot);
    return name;
}
