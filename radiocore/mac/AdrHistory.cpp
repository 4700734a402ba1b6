/*
 * Keeps a sliding window of recent uplinks for one device, with the datarate each uplink's SNR
 * supports, and picks the datarate that most of the window can carry. add turns SNR into a
 * datarate through adrDatarateForSnr and fills gaps in the sequence with missed-uplink entries.
 * append writes into a ring buffer (first, count) and counts each datarate in a histogram; uncount
 * takes an evicted entry back out. Settings shared by all histories are reloaded from the "lora"
 * configuration by every constructor. selectDatarate reads only the histogram.
 */
#include "Lora/AdrHistory.h"

#include <algorithm>
#include <atomic>

#include "ConfigValues.h"
#include "Lora/ChannelPlan.h"
#include "nrv/Logger.h"

namespace {

constexpr uint16_t DEFAULT_ADR_STEP = 30;
constexpr uint8_t DEFAULT_MAX_DATARATE = 15;
// datarate = (snr + offset) / step, with SNR in 0.1 dB.
constexpr int32_t SNR_OFFSET = 200;
// The 64-channel US plan starts its datarates at a poorer SNR.
constexpr int32_t SNR_OFFSET_US915 = 150;

// Written by every history and by adrDatarateForSnr, always with the same
// configuration values; atomics keep the unlocked sharing well defined.
struct AdrSettings {
    std::atomic<uint16_t> step{DEFAULT_ADR_STEP};
    std::atomic<uint8_t> minDatarate{0};
    std::atomic<uint8_t> maxDatarate{DEFAULT_MAX_DATARATE};
};

AdrSettings& adrSettings() {
    static AdrSettings settings;
    return settings;
}

uint64_t loraNumber(const char* key, uint64_t fallback) {
    uint64_t value = fallback;
    ConfigValues::readUnsigned("lora", key, value);
    return value;
}

}  // namespace

void loadAdrSettings() {
    AdrSettings& settings = adrSettings();
    const uint64_t step = loraNumber("ADRStep", DEFAULT_ADR_STEP);
    // A zero step would divide by zero; the completed configuration never has one.
    settings.step = static_cast<uint16_t>(step == 0 || step > UINT16_MAX ? DEFAULT_ADR_STEP : step);
    // Datarates are four-bit values, so the configured bounds are cut to 15.
    settings.minDatarate = static_cast<uint8_t>(std::min<uint64_t>(loraNumber("minDatarate", 0), 15));
    settings.maxDatarate = static_cast<uint8_t>(std::min<uint64_t>(loraNumber("maxDatarate", DEFAULT_MAX_DATARATE), 15));
}

uint8_t adrMaxDatarate() { return adrSettings().maxDatarate; }

uint8_t adrDatarateForSnr(int32_t snr) {
    AdrSettings& settings = adrSettings();
    if (const Lora::ChannelPlan* plan = Lora::currentChannelPlan) {
        // A plan maximum can only lower the shared maxDatarate. It is not raised again until
        // loadAdrSettings runs, for example when the next history is constructed.
        const int planMaximum = std::max<int>(plan->getMaxDatarate(), 0);
        if (planMaximum < settings.maxDatarate) settings.maxDatarate = static_cast<uint8_t>(planMaximum);
    }
    const int32_t offset = ConfigValues::text("lora", "frequencyBand") == "US915" ? SNR_OFFSET_US915 : SNR_OFFSET;
    // Example: snr 100 with offset 200 and step 30 gives 10, then the clamps apply. Under US915,
    // snr -250 gives -100/30 = -3, which is raised to minDatarate.
    int32_t datarate = (snr + offset) / static_cast<int32_t>(settings.step);
    datarate = std::min<int32_t>(datarate, settings.maxDatarate);
    datarate = std::max<int32_t>(datarate, settings.minDatarate);
    return static_cast<uint8_t>(datarate);
}

AdrHistory::AdrHistory() { loadAdrSettings(); }

void AdrHistory::add(uint32_t sequence, int32_t snr) {
    // An unmeasured uplink is scored like a missed one.
    if (snr == ADR_SNR_NOT_MEASURED) snr = ADR_SNR_OF_MISSED_UPLINK;
    const uint8_t datarate = adrDatarateForSnr(snr);
    lastSnr = snr;
    const int32_t previous = count;
    // Integer running average over the entries held before this one. Example: average 60, count 3,
    // new 90 gives 60 - 20 + 30 = 70. Duplicates also move it.
    averageSnr = previous == 0 ? snr : averageSnr - averageSnr / previous + snr / previous;

    if (count != 0) {
        if (sequence == newestSequence) {
            // The same uplink again: the entry keeps the poorer reception,
            // while the histogram keeps counting the uplink where its first
            // copy put it, and takes it back from there when it leaves.
            uint8_t& newest = datarates[slot(count - 1u)];
            if (datarate < newest) newest = datarate;
            NRV_LOG_DEBUG("ADR|DUP|SNR: %d AVG: %d DR: %d SEQ: %d", static_cast<int>(snr),
                          static_cast<int>(averageSnr), datarate, static_cast<int>(sequence));
            return;
        }
        const uint32_t expected = newestSequence + 1;
        if (sequence != expected) {
            // The difference is unsigned, so a sequence below the expected one is also treated as
            // a large gap. Example: newest 10 and new 13 add missed entries for 11 and 12, then
            // 13.
            if (sequence - expected >= DEFAULT_WINDOW) {
                clear();
            } else {
                const uint8_t missedDatarate = adrDatarateForSnr(ADR_SNR_OF_MISSED_UPLINK);
                // Each filled entry can evict the oldest one, just like a real uplink.
                for (uint32_t missed = expected; missed != sequence; ++missed) append(missedDatarate, missed);
            }
        }
    }
    append(datarate, sequence);
    NRV_LOG_DEBUG("ADR|SNR: %d AVG: %d DR: %d SEQ: %d", static_cast<int>(snr), static_cast<int>(averageSnr),
                  datarate, static_cast<int>(sequence));
}

void AdrHistory::append(uint8_t datarate, uint32_t sequence) {
    if (count == DEFAULT_WINDOW) {
        // The evicted entry gives back the datarate it was counted at, not a value that a
        // duplicate later lowered.
        uncount(countedDatarates[first]);
        first = static_cast<uint8_t>(slot(1));
        --count;
    }
    datarates[slot(count)] = datarate;
    // Both arrays get the same value here. Only datarates is later lowered by duplicates, which
    // keeps the histogram consistent with countedDatarates.
    countedDatarates[slot(count)] = datarate;
    ++count;
    newestSequence = sequence;
    // The modulo keeps any datarate inside the histogram.
    ++histogram[datarate % DATARATES];
}

void AdrHistory::uncount(uint8_t datarate) {
    uint8_t& kept = histogram[datarate % DATARATES];
    // A count already at zero stays at zero instead of wrapping.
    if (kept > 0) --kept;
}

void AdrHistory::clear() {
    // averageSnr and newestSequence are kept. The append that follows a clear sets newestSequence
    // again.
    first = 0;
    count = 0;
    histogram.fill(0);
}

std::vector<AdrHistory::Entry> AdrHistory::getEntries() const {
    std::vector<Entry> kept;
    for (uint8_t age = 0; age < count; ++age) {
        // Sequences are found by counting back from the newest, which holds because add fills
        // every gap.
        const uint32_t sequence = newestSequence - (count - 1u - age);
        kept.push_back(Entry{sequence, datarates[slot(age)], countedDatarates[slot(age)]});
    }
    return kept;
}

uint8_t AdrHistory::selectDatarate() const {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr || plan->getMaxDatarate() <= 0) return 0;
    // Starts at the plan's highest datarate (within the histogram) and walks down, adding counts,
    // until more than half the window lies at or above top. Example: with a window of 20 the
    // threshold is 11, so 8 entries at 5 and 4 at 4 give 4.
    std::size_t top = std::min<std::size_t>(static_cast<std::size_t>(plan->getMaxDatarate()), DATARATES - 1);
    const uint32_t threshold = DEFAULT_WINDOW / 2u + 1u;
    uint32_t sum = histogram[top];
    while (sum < threshold) {
        // If the threshold is still unmet at datarate 1, the answer is 0, whatever histogram[0]
        // holds.
        if (top == 1) return 0;
        --top;
        sum += histogram[top];
    }
    return static_cast<uint8_t>(top);
}

uint8_t AdrHistory::countAt(uint8_t datarate) const {
    return histogram[datarate % DATARATES];
}
