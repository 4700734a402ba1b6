#pragma once
// Everything a channel plan reads from outside: the keys of the "lora"
// section (and network.public), the values start-up derives from them, and
// the LoRa hardware found on the board. Read and checked once, when the plan
// is made.
#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Lora {

struct RadioHardware {
    // Hardware version of the LoRa card (an older card caps EU868 power).
    std::string cardHwVersion;
    // A second concentrator: two cards of one band, a 16-channel gateway or
    // a PXBD-LORA-2.1 card.
    bool secondConcentrator = false;
    // The card is a PXBD-LORA-2.1.
    bool cardIsLora21 = false;
};

struct ChannelPlanSettings {
    static constexpr uint32_t ISM2400_DEFAULTS[3] = {2403000000u, 2425000000u, 2479000000u};

    int8_t minDatarate = 0;
    int8_t maxDatarate = 5;
    std::optional<bool> dutyCycleEnabled;
    uint8_t rx1DatarateOffset = 0;
    uint8_t rx2Datarate = 0;
    uint32_t rx2Frequency = 0;
    uint8_t pingSlotDatarate = 0;
    uint32_t pingSlotFrequency = 0;
    bool pingSlotFreqHop = false;
    uint32_t beaconInterval = 0;  // s
    int32_t maxTxPower = 14;      // dBm, the limit of every plan
    uint8_t frequencySubBand = 1;
    std::optional<uint8_t> frequencySubBand2;

    // AS923
    int64_t dwelltimeUp = 0;
    std::optional<int64_t> dwelltimeDown;
    bool lbtEnabled = false;
    std::optional<int32_t> maxEIRP;
    std::string country;

    // Radio centre frequencies (Hz; 0 = not configured).
    uint32_t frequencyEU = 0, frequencyEU2 = 0;
    uint32_t frequencyKR = 0, frequencyKR2 = 0;
    uint32_t frequencyAS = 0, frequencyAS2 = 0;
    uint32_t frequencyRU = 0, frequencyRU2 = 0;
    uint32_t frequencyIN = 0;
    uint32_t frequencyISM2400[3] = {ISM2400_DEFAULTS[0], ISM2400_DEFAULTS[1], ISM2400_DEFAULTS[2]};
    uint32_t frequencyISM2400Second[3] = {ISM2400_DEFAULTS[0], ISM2400_DEFAULTS[1], ISM2400_DEFAULTS[2]};

    // network.public: a public LoRaWAN network.
    bool publicNetwork = true;

    // Values that start-up derives for the process (Hz).
    int32_t as923Offset = 0;
    int32_t frequencyOffsetDR6 = -200000;
    int32_t frequencyOffsetDR7 = 300000;

    RadioHardware hardware;

    // Reads the keys from the configuration root. Values of the wrong type
    // or out of range are logged and replaced by the defaults above. The
    // derived values and the hardware are left for the caller to fill.
    static ChannelPlanSettings fromConfig(const Json::Value& root);

    // Writes the 2.4 GHz channel keys that the "lora" section lacks, with
    // their defaults, so the radio configuration sees the same channels.
    static void storeIsm2400Defaults(Json::Value& lora);
};

}  // namespace Lora
