#pragma once
// Device address ranges kept in memory, sorted by their first address.
#include <cstdint>
#include <functional>
#include <mutex>

#include "Database/BinarySearchVector.h"

// A range of device addresses; `last()` is inclusive.
class AddressRange : public BinarySearchVectorRange::ElementTemplate<unsigned int> {
public:
    AddressRange(unsigned int first, unsigned int last) : BinarySearchVectorRange::ElementTemplate<unsigned int>(first, last) {}

    std::mutex& mutex() const { return m_mutex; }

private:
    mutable std::mutex m_mutex;
};

namespace AddressRangeList {

// One row of ranges; a start with all 32 bits set means no row is left.
struct RangeRow {
    static constexpr uint32_t NO_ROW = 0xFFFFFFFFu;
    static const char* const SELECT_ALL;

    uint32_t start = NO_ROW;
    uint32_t size = 0;
};

// Runs the ranges query and hands back its reader (one row per call). The
// reader throws the server's exception for a row it cannot read.
using RangeSource = std::function<std::function<RangeRow()>()>;

class MemoryList : public BinarySearchVectorRange::List<unsigned int, AddressRange> {
public:
    explicit MemoryList(bool loadNow = false, RangeSource source = databaseRanges());

    std::mutex& mutex() { return m_mutex; }

    // Adds a range per row (first = start, last = start + size - 1); a first
    // address already present is skipped. An exception of the reader passes
    // on with the ranges read before it in the list.
    void load();

    static RangeSource databaseRanges();

private:
    std::mutex m_mutex;
    RangeSource m_source;
};

}  // namespace AddressRangeList
