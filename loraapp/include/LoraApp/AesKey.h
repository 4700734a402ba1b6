#pragma once
// A 16-byte AES-128 key value; zero when constructed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace NRV {
namespace LoRa {

class AesKey {
public:
    static constexpr std::size_t SIZE = 16;

    AesKey() = default;
    explicit AesKey(const uint8_t* bytes);

    uint8_t* data() { return m_bytes; }
    const uint8_t* data() const { return m_bytes; }
    uint8_t& operator[](std::size_t index) { return m_bytes[index]; }
    uint8_t operator[](std::size_t index) const { return m_bytes[index]; }

    // A random key: the C library generator stirred from `seed` (the clock
    // when 0), then XORed with the system's entropy when it can be read.
    // The generator is left reseeded with `seed` (or the clock).
    void randomize(uint32_t seed);

    // 32 lower-case hex digits.
    std::string toText() const;

    bool operator==(const AesKey& other) const;
    bool operator!=(const AesKey& other) const { return !(*this == other); }

private:
    uint8_t m_bytes[SIZE] = {};
};

}  // namespace LoRa
}  // namespace NRV
