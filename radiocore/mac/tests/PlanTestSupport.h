/*
 * Gives the channel-plan tests a PlanDevice whose every answer is a public field they can set or
 * read back, plus helpers for comparing channel lists. decodeChannels reads hex text in
 * 10-character records: a channel index, a three-byte little-endian frequency and a datarate-range
 * byte. loraChannels builds the expected list from plain frequencies, and Channel's operator== and
 * operator<< let gtest compare and print both.
 */
#pragma once
// Shared pieces of the channel-plan tests: a device stand-in and a reader of
// channel-list texts.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Lora/ChannelPlan.h"
#include "Lora/PlanDevice.h"

namespace PlanTest {

class FakeDevice : public Lora::PlanDevice {
public:
    uint32_t devAddr = 0x26011BDA;
    uint8_t rx1Offset = 0;
    uint8_t rx2Datarate = 3;
    uint32_t rx2Frequency = 869525000;
    uint8_t pingDatarate = 4;
    uint32_t pingFrequency = 869100000;
    uint32_t downlinkFrequency = 0;  // answered for every uplink channel
    bool hasProfile = false;
    std::string regParamsRevision;
    int txParamSetupRequests = 0;

    uint32_t getDevAddr() const override { return devAddr; }
    uint8_t getRx1DatarateOffset() const override { return rx1Offset; }
    uint8_t getRx2DatarateIndex() const override { return rx2Datarate; }
    uint32_t getRx2FrequencyHz() const override { return rx2Frequency; }
    uint8_t getPingSlotDatarate() const override { return pingDatarate; }
    uint32_t getPingSlotFrequencyHz() const override { return pingFrequency; }
    void setPingSlotFrequencyHz(uint32_t frequency) override { pingFrequency = frequency; }
    // The same frequency is answered whatever channel and datarate are asked for.
    uint32_t findDownlinkFrequency(uint32_t, uint8_t) const override { return downlinkFrequency; }
    // The revision is written out even when hasProfile is false; the return value alone says
    // whether a profile exists.
    bool getRegParamsRevision(std::string& revision) const override {
        revision = regParamsRevision;
        return hasProfile;
    }
    // Only counts the requests, so a test can check how many a plan made.
    void requestTxParamSetup() override { ++txParamSetupRequests; }
};

struct Channel {
    int index;
    double mhz;
    int datarateRange;
    // Frequencies are compared after rounding to 0.0001 MHz (100 Hz). This way 868.1 and a decoded
    // 868.09999999 both become 8681000 and count as equal.
    bool operator==(const Channel& other) const {
        return index == other.index && static_cast<long long>(mhz * 10000 + 0.5) ==
                                           static_cast<long long>(other.mhz * 10000 + 0.5) &&
               datarateRange == other.datarateRange;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Channel& channel) {
    return out << "{" << channel.index << ", " << channel.mhz << " MHz, 0x" << std::hex << channel.datarateRange
               << std::dec << "}";
}

// Decodes a channel-list text; `unitHz` is 100, or 200 for 2.4 GHz.
inline std::vector<Channel> decodeChannels(const std::string& text, double unitHz = 100) {
    std::vector<Channel> channels;
    // Characters after the last whole 10-character record are ignored. A non-hex pair makes
    // std::stoi throw.
    for (std::size_t at = 0; at + 10 <= text.size(); at += 10) {
        auto byteAt = [&](std::size_t i) { return std::stoi(text.substr(at + 2 * i, 2), nullptr, 16); };
        const long units = byteAt(1) | (byteAt(2) << 8) | (byteAt(3) << 16);
        // For example, "03184f8450" becomes index 3, 0x844f18 = 8671000 units, times 100 Hz =
        // 867.1 MHz, and range 0x50.
        channels.push_back({byteAt(0), units * unitHz / 1e6, byteAt(4)});
    }
    return channels;
}

// LoRa channels at the given frequencies, numbered from 0.
inline std::vector<Channel> loraChannels(const std::vector<double>& mhz) {
    std::vector<Channel> channels;
    // Every channel gets the range byte 0x50.
    for (std::size_t i = 0; i < mhz.size(); ++i) channels.push_back({static_cast<int>(i), mhz[i], 0x50});
    return channels;
}

}  // namespace PlanTest
