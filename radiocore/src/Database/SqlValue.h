/*
 * A value is held as a kind tag beside integer, real and string slots, where only the slot that
 * matches the kind is set; bindValue reads the kind to choose the bind call.
 */
#pragma once
// One value bound to a "?" parameter of a statement. Outside values always
// travel this way, never inside the SQL text.
#include <cstdint>
#include <string>

namespace SqlDb {

class Value {
public:
    enum Kind { NULL_VALUE, INTEGER, REAL, TEXT };

    Value() : m_kind(NULL_VALUE) {}
    // Every integer type, signed or unsigned, becomes INTEGER stored in an int64_t.
    Value(int value) : m_kind(INTEGER), m_integer(value) {}
    Value(unsigned value) : m_kind(INTEGER), m_integer(value) {}
    Value(long value) : m_kind(INTEGER), m_integer(value) {}
    Value(unsigned long value) : m_kind(INTEGER), m_integer(static_cast<int64_t>(value)) {}
    Value(long long value) : m_kind(INTEGER), m_integer(value) {}
    Value(unsigned long long value) : m_kind(INTEGER), m_integer(static_cast<int64_t>(value)) {}
    Value(double value) : m_kind(REAL), m_real(value) {}
    // A null pointer gives a NULL value, not an empty text.
    Value(const char* value) : m_kind(value != nullptr ? TEXT : NULL_VALUE), m_text(value != nullptr ? value : "") {}
    Value(const std::string& value) : m_kind(TEXT), m_text(value) {}

    static Value null() { return Value(); }

    Kind getKind() const { return m_kind; }
    // The getters do not check the kind: getInteger on a TEXT value returns the default 0.
    int64_t getInteger() const { return m_integer; }
    double getReal() const { return m_real; }
    const std::string& getText() const { return m_text; }

private:
    Kind m_kind;
    int64_t m_integer = 0;
    double m_real = 0.0;
    std::string m_text;
};

}  // namespace SqlDb
