#pragma once
// An optional setting of a record or row. `isSet` tells that a value was
// assigned at some time, `isNull` that there is no value now; a fresh field is
// neither set nor has a value. Use the value only when isNull() is false.

template <typename T>
class Nullable {
public:
    Nullable() = default;

    bool isSet() const { return m_set; }
    bool isNull() const { return m_null; }
    // The value; meaningful only when isNull() is false.
    T value() const { return m_value; }
    // The value, or `fallback` when there is none.
    T valueOr(T fallback) const { return m_null ? fallback : m_value; }

    void setValue(T value) {
        m_value = value;
        m_set = true;
        m_null = false;
    }
    // No value now; `isSet` keeps what it was.
    void setNull() { m_null = true; }

private:
    T m_value{};
    bool m_set = false;
    bool m_null = true;
};
