#pragma once
// The 64-bit EUI of devices, gateways and multicast groups.
//
// Text form: eight lower-case hex pairs joined by "-", most significant byte
// first ("00-80-00-ff-01-02-03-04"); hex form: sixteen hex digits.
#include <cstdint>
#include <string>

namespace NRV {
namespace LoRa {

class Eui64 {
public:
    Eui64() = default;
    Eui64(uint64_t value) : m_value(value) {}  // NOLINT: a plain value converts
    // Throws std::invalid_argument("Value was not a valid IEEE EUI 64 string.")
    // when the text does not parse.
    explicit Eui64(const std::string& text);

    // An optional "0x", then 16 hex digits, or 23 characters with "-" at
    // every third position and hex digits elsewhere.
    static bool isValidText(const std::string& text);
    // Reads valid text, shifting each pair into the current value (so parse
    // into a zero EUI). False, value unchanged, for invalid text.
    bool parse(const std::string& text);

    std::string toString() const;
    std::string toHex() const;

    uint64_t value() const { return m_value; }

    // True when the value has no bit that the mask lacks.
    bool isWithinMask(const Eui64& mask) const { return (m_value & mask.m_value) == m_value; }

    Eui64 operator&(const Eui64& other) const { return Eui64(m_value & other.m_value); }
    bool operator==(const Eui64& other) const { return m_value == other.m_value; }
    bool operator!=(const Eui64& other) const { return m_value != other.m_value; }
    bool operator<(const Eui64& other) const { return m_value < other.m_value; }
    bool operator>(const Eui64& other) const { return m_value > other.m_value; }
    bool operator<=(const Eui64& other) const { return m_value <= other.m_value; }
    bool operator>=(const Eui64& other) const { return m_value >= other.m_value; }

private:
    uint64_t m_value = 0;
};

// A plain value on the left compares as an EUI.
inline bool operator==(uint64_t left, const Eui64& right) { return Eui64(left) == right; }
inline bool operator!=(uint64_t left, const Eui64& right) { return Eui64(left) != right; }
inline bool operator<(uint64_t left, const Eui64& right) { return Eui64(left) < right; }
inline bool operator>(uint64_t left, const Eui64& right) { return Eui64(left) > right; }
inline bool operator<=(uint64_t left, const Eui64& right) { return Eui64(left) <= right; }
inline bool operator>=(uint64_t left, const Eui64& right) { return Eui64(left) >= right; }

}  // namespace LoRa
}  // namespace NRV
