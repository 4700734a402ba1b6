/*
 * Keeps its bytes in a std::vector, so copies and comparisons are by value; each constructor
 * copies its source, and growth fills with zeros.
 */
#pragma once
// A growable byte buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NRV {

class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::size_t size) : m_bytes(size, 0) {}
    // `data` must point to at least `size` readable bytes.
    Buffer(const void* data, std::size_t size)
        : m_bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
    explicit Buffer(const std::string& text) : m_bytes(text.begin(), text.end()) {}

    // The pointer is invalidated by resize, append or clear, which may reallocate.
    uint8_t* getBuffer() { return m_bytes.data(); }
    const uint8_t* getBuffer() const { return m_bytes.data(); }
    std::size_t getSize() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.empty(); }

    // Growing fills the new bytes with zero; shrinking drops the tail.
    void resize(std::size_t size) { m_bytes.resize(size, 0); }
    void clear() { m_bytes.clear(); }
    void append(const void* data, std::size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }
    void append(uint8_t byte) { m_bytes.push_back(byte); }
    std::string toString() const { return std::string(m_bytes.begin(), m_bytes.end()); }

    // Unchecked: index must be below getSize().
    uint8_t& operator[](std::size_t index) { return m_bytes[index]; }
    uint8_t operator[](std::size_t index) const { return m_bytes[index]; }
    bool operator==(const Buffer& other) const { return m_bytes == other.m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace NRV
