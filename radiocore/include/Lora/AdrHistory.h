#pragma once
// The SNR history behind adaptive data rate: the datarate each of a device's
// recent uplinks could have used, and the highest datarate that most of them
// support.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The SNR (0.1 dB) that stands for an uplink that was not measured or not
// received at all.
constexpr int32_t ADR_SNR_NOT_MEASURED = -32768;
constexpr int32_t ADR_SNR_OF_MISSED_UPLINK = -250;

// The datarate an uplink of this SNR (0.1 dB) supports, within the
// configured ADR limits ("lora": ADRStep, minDatarate, maxDatarate). The
// configured maximum is lowered for good to the plan's maximum.
uint8_t adrDatarateForSnr(int32_t snr);

// Reads the ADR limits of the configuration into the process-wide settings.
void loadAdrSettings();
// The configured maximum datarate (as lowered by adrDatarateForSnr).
uint8_t adrMaxDatarate();

// Every device keeps one, so the window lives in a fixed ring inside it. The
// kept uplinks always have consecutive sequences (gaps are filled, jumps
// start afresh), so only the newest sequence is stored.
class AdrHistory {
public:
    static constexpr uint16_t DEFAULT_WINDOW = 11;
    static constexpr std::size_t DATARATES = 16;

    struct Entry {
        uint32_t sequence;
        uint8_t datarate;
        // The datarate the histogram counts the entry at: that of its first
        // copy, which a poorer repeat does not change.
        uint8_t countedDatarate;
    };

    // Loads the process-wide ADR settings from the configuration.
    AdrHistory();

    // Records an uplink (or, for the same sequence again, its better or
    // worse copy: a worse one lowers the entry's datarate but not the
    // histogram); missed sequences in between count as very poor uplinks,
    // and a jump of `window` or more (backwards too) starts afresh.
    void add(uint32_t sequence, int32_t snr);
    // The highest datarate that more than half the kept uplinks support.
    uint8_t selectDatarate() const;
    // The low byte of the number of kept uplinks at the datarate.
    uint8_t countAt(uint8_t datarate) const;

    int32_t getAverageSnr() const { return averageSnr; }
    int32_t getLastSnr() const { return lastSnr; }
    uint16_t getWindow() const { return DEFAULT_WINDOW; }
    // The kept uplinks, oldest first.
    std::vector<Entry> getEntries() const;

private:
    void append(uint8_t datarate, uint32_t sequence);
    void uncount(uint8_t datarate);
    std::size_t slot(std::size_t age) const { return (first + age) % DEFAULT_WINDOW; }
    void clear();

    int32_t averageSnr = 0;
    int32_t lastSnr = 0;
    uint32_t newestSequence = 0;
    std::array<uint8_t, DEFAULT_WINDOW> datarates{};
    std::array<uint8_t, DEFAULT_WINDOW> countedDatarates{};
    uint8_t first = 0;  // slot of the oldest kept uplink
    uint8_t count = 0;
    // Kept uplinks per datarate; never more than the window.
    std::array<uint8_t, DATARATES> histogram{};
};
