#pragma once
// The plans with 64 fixed 125 kHz uplink channels, 8 fixed 500 kHz uplink
// channels and 8 downlink channels, of which a gateway serves one sub-band
// of eight (two with a second concentrator): US915 and AU915.
#include "Lora/ChannelPlan.h"

namespace Lora {

class SubBandChannelPlan : public ChannelPlan {
public:
    void getLinkAdrChannelMask(uint8_t output[3]) const override;
    int8_t getLowerTxPower(int8_t power) const override;
    int8_t getMaxTxPower(uint32_t frequency) const override;
    // Fewer than 20 characters select the configured sub-band; otherwise 20
    // hex digits, most significant first: 8 ignored bits, the 500 kHz
    // channels 71..64 and the 125 kHz channels 63..0.
    bool setChannelMask(const std::string& text) override;
    uint32_t getChannelMask(uint32_t block) const override;
    uint8_t getTxPowerIndex(int8_t power) const override;
    uint32_t getRx1Frequency(uint32_t uplinkFrequency) const override;
    bool isDownlinkFrequency(uint32_t frequency) const override;
    uint8_t getDutyCycleBand(uint32_t frequency) const override;
    uint8_t getJoinAcceptLength() const override;
    RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                             uint8_t uplinkDatarate, int8_t window) const override;
    uint8_t getDefaultRx2Datarate() const override;
    bool getLinkAdrChannelMaskBlocks(uint8_t* joinAccept) const override;
    uint32_t getPingSlotHopFrequency(PlanDevice* device, uint32_t gpsTime) const override;
    uint32_t alignFrequency(uint32_t frequency) const override;
    void selectSubBand(uint8_t subBand) override;

protected:
    // What tells the two regions apart besides their datarate tables.
    struct Region {
        uint32_t first125kHzChannel;  // Hz
        uint32_t first500kHzChannel;  // Hz
        int maxGatewayPower;          // dBm
        int minGatewayPower;          // dBm
        uint8_t rx1DatarateShift;     // RX1 datarate = uplink datarate + this - offset
    };

    SubBandChannelPlan(const ChannelPlanSettings& settings, const Region& region);

    // Downlink channel k at 923.3 MHz + 600 kHz * k.
    static uint32_t downlinkChannelFrequency(uint32_t channel);

    uint16_t channelMask500 = 1;
    uint32_t channelMaskHigh = 0;
    uint32_t channelMaskLow = 0xFF;

private:
    void addSubBand(int subBand);

    const Region region;
};

class ChannelPlan_US915 final : public SubBandChannelPlan {
public:
    explicit ChannelPlan_US915(const ChannelPlanSettings& settings);

    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
};

class ChannelPlan_AU915 final : public SubBandChannelPlan {
public:
    explicit ChannelPlan_AU915(const ChannelPlanSettings& settings);

    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
};

}  // namespace Lora
