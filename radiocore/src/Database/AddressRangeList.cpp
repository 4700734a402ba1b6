/*
 * Builds the in-memory list of address ranges from a source that hands out one start-and-size row
 * per call.
 */
#include "Database/AddressRangeList.h"

#include <memory>

namespace AddressRangeList {

const char* const RangeRow::SELECT_ALL = "SELECT start, size FROM ranges ORDER BY start ASC;";

MemoryList::MemoryList(bool loadNow, RangeSource source) : m_source(std::move(source)) {
    if (loadNow) load();
}

void MemoryList::load() {
    if (!m_source) return;
    std::function<RangeRow()> readNext = m_source();
    if (!readNext) return;
    for (;;) {
        std::lock_guard<std::mutex> guard(m_mutex);
        RangeRow row = readNext();
        if (row.start == RangeRow::NO_ROW) return;
        // The end is inclusive: start 100 with size 16 gives 100 to 115.
        add(std::make_shared<AddressRange>(row.start, row.start + row.size - 1));
    }
}

}  // namespace AddressRangeList
