#include "Device/UplinkStatistics.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

void SignalStatistics::add(int32_t value) {
    if (samples == 0) {
        minimum = maximum = value;
    } else {
        if (value < minimum) minimum = value;
        if (value > maximum) maximum = value;
    }
    if (samples < MAX_SAMPLES) ++samples;
    const int32_t count = static_cast<int32_t>(samples);
    average = average + value / count - average / count;
}

double UplinkStatistics::packetErrorRate() const {
    const double total = static_cast<double>(missed) + static_cast<double>(accepted);
    return total > 0 ? static_cast<double>(missed) / total * 100.0 : 0.0;
}

namespace {

struct Entry {
    std::weak_ptr<Device> device;
    UplinkStatistics statistics;
};

class StatisticsTable {
public:
    UplinkStatistics& of(const std::shared_ptr<Device>& device) {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto found = m_entries.find(device.get());
        if (found != m_entries.end()) {
            // A new device may live where a freed one did.
            if (found->second.device.lock() != device) found->second = Entry{device, UplinkStatistics()};
            return found->second.statistics;
        }
        if (m_entries.size() >= m_sweepAt) sweep();
        return m_entries.emplace(device.get(), Entry{device, UplinkStatistics()}).first->second.statistics;
    }

private:
    static constexpr std::size_t MINIMUM_SWEEP_SIZE = 64;

    // Forgets the devices that are gone; the next sweep comes when the table
    // has doubled again.
    void sweep() {
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            if (entry->second.device.expired()) entry = m_entries.erase(entry);
            else ++entry;
        }
        m_sweepAt = std::max(MINIMUM_SWEEP_SIZE, m_entries.size() * 2);
    }

    std::mutex m_mutex;
    std::unordered_map<const Device*, Entry> m_entries;
    std::size_t m_sweepAt = MINIMUM_SWEEP_SIZE;
};

}  // namespace

UplinkStatistics& uplinkStatistics(const std::shared_ptr<Device>& device) {
    static StatisticsTable table;
    return table.of(device);
}
