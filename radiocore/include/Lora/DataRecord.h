#pragma once
// Byte records of a fixed capacity: the base of EUIs, keys, frames and
// MAC-command buffers. Not polymorphic: every device record holds a score of
// them, and a table pointer in each would cost more than the bytes of an
// EUI. The base's destructor is protected, so no record is deleted through
// a base pointer.
#include <cstddef>
#include <cstring>

template <typename L, std::size_t N>
class DataRecord {
public:
    static constexpr std::size_t CAPACITY = N;

    L length = 0;
    unsigned char data[N] = {};

protected:
    ~DataRecord() = default;
};

// Fixed length: `length` is always N and the bytes start as zeros.
template <typename L, std::size_t N>
class DataRecordFL : public DataRecord<L, N> {
public:
    DataRecordFL() { this->length = static_cast<L>(N); }
};

// Variable length: `length` counts the valid bytes, 0 to N.
template <typename L, std::size_t N>
class DataRecordVL : public DataRecord<L, N> {
public:
    DataRecordVL() = default;

    // Replaces the content; false (content unchanged) when it does not fit.
    bool assign(const unsigned char* bytes, std::size_t count) {
        if (count > N) return false;
        if (count > 0) std::memcpy(this->data, bytes, count);
        this->length = static_cast<L>(count);
        return true;
    }
    // Appends one byte; false when the record is full.
    bool append(unsigned char byte) {
        if (this->length >= N) return false;
        this->data[this->length++] = byte;
        return true;
    }
    void clear() { this->length = 0; }
};
