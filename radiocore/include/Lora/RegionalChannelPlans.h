/*
 * ListChannelPlan takes over from ChannelPlan what every list-based region shares: the LinkADR
 * channel mask, the mask setting, RX1 on the uplink frequency, the band check of downlink
 * frequencies and the join-accept length. The band limits are given to its constructor. Each final
 * region class adds its own transmit power rules, duty-cycle bands, datarate tables,
 * receive-window parameters, default RX2 datarate and frequency alignment, and keeps a private
 * builder for its channel list. Two regions go further: AS923 writes its own CFList into the join
 * accept, and RU864 keeps a ping-slot frequency of its own.
 */
#pragma once
// The regions whose channels are a list built from the radio centre
// frequencies: EU868, KR920, IN865, AS923, RU864 and the 2.4 GHz band.
#include "Lora/ChannelPlan.h"

namespace Lora {

// What the list-based regions have in common.
class ListChannelPlan : public ChannelPlan {
public:
    // ChMask from the low 16 channel bits, ChMaskCntl 0, NbTrans 1.
    void getLinkAdrChannelMask(uint8_t output[3]) const override;
    // An empty text keeps the mask; otherwise a 16-bit hex value.
    bool setChannelMask(const std::string& text) override;
    // RX1 is on the uplink frequency.
    uint32_t getRx1Frequency(uint32_t uplinkFrequency) const override;
    // Within the region's band: an uplink heard outside it would otherwise
    // be answered on its own frequency, which the region does not allow.
    bool isDownlinkFrequency(uint32_t frequency) const override;
    // No region below overrides this, so every list-based region gives the same join-accept
    // length.
    uint8_t getJoinAcceptLength() const override;

protected:
    // The region's band, both ends included (Hz).
    struct FrequencyBand {
        uint32_t lowHz;
        uint32_t highHz;
    };

    // Protected, so only a region class can make one; each region passes the band its downlink
    // frequencies are checked against.
    ListChannelPlan(const ChannelPlanSettings& settings, FrequencyBand band);

private:
    // Private and with no setter, so a plan's band never changes after construction.
    FrequencyBand m_band;
};

// EU868, KR920 and ISM2400 override the same set of members; only their tables and rules differ.
class ChannelPlan_EU868 final : public ListChannelPlan {
public:
    explicit ChannelPlan_EU868(const ChannelPlanSettings& settings);

    int8_t getLowerTxPower(int8_t power) const override;
    int8_t getMaxTxPower(uint32_t frequency) const override;
    uint8_t getTxPowerIndex(int8_t power) const override;
    uint8_t getDutyCycleBand(uint32_t frequency) const override;
    // The transmission parameters of a datarate index; getDatarate below maps bandwidth and
    // spreading factor back to an index.
    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    // `uplink` tells which direction's table the bandwidth and spreading factor are looked up in.
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
    // `device` is the PlanDevice view of the device record, through which the plan reads the
    // device's RX settings and DlChannelReq frequencies. `forJoin` marks the answer to a join
    // request.
    RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                             uint8_t uplinkDatarate, int8_t window) const override;
    uint8_t getDefaultRx2Datarate() const override;
    // Every region has its own alignment, so a frequency aligned by one plan need not be aligned
    // for another.
    uint32_t alignFrequency(uint32_t frequency) const override;

private:
    // Private and not virtual, so only this region's own members can build its list.
    void buildChannelList();
};

class ChannelPlan_KR920 final : public ListChannelPlan {
public:
    explicit ChannelPlan_KR920(const ChannelPlanSettings& settings);

    int8_t getLowerTxPower(int8_t power) const override;
    int8_t getMaxTxPower(uint32_t frequency) const override;
    uint8_t getTxPowerIndex(int8_t power) const override;
    uint8_t getDutyCycleBand(uint32_t frequency) const override;
    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
    RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                             uint8_t uplinkDatarate, int8_t window) const override;
    uint8_t getDefaultRx2Datarate() const override;
    uint32_t alignFrequency(uint32_t frequency) const override;

private:
    void buildChannelList();
};

// Of the list-based regions, IN865 alone replaces the base class's SNR-to-datarate choice.
class ChannelPlan_IN865 final : public ListChannelPlan {
public:
    explicit ChannelPlan_IN865(const ChannelPlanSettings& settings);

    int8_t getLowerTxPower(int8_t power) const override;
    uint8_t getDatarateForSnr(int32_t snr) const override;
    int8_t getMaxTxPower(uint32_t frequency) const override;
    uint8_t getTxPowerIndex(int8_t power) const override;
    uint8_t getDutyCycleBand(uint32_t frequency) const override;
    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
    RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                             uint8_t uplinkDatarate, int8_t window) const override;
    uint8_t getDefaultRx2Datarate() const override;
    uint32_t alignFrequency(uint32_t frequency) const override;

private:
    void buildChannelList();
};

// AS923 alone among these writes its own CFList and tells frequencies apart with a private Israel
// test.
class ChannelPlan_AS923 final : public ListChannelPlan {
public:
    explicit ChannelPlan_AS923(const ChannelPlanSettings& settings);

    int8_t getLowerTxPower(int8_t power) const override;
    int8_t getMaxTxPower(uint32_t frequency) const override;
    uint8_t getTxPowerIndex(int8_t power) const override;
    uint8_t getDutyCycleBand(uint32_t frequency) const override;
    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
    RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                             uint8_t uplinkDatarate, int8_t window) const override;
    uint8_t getDefaultRx2Datarate() const override;
    // The other list-based regions leave the CFList to the base class; the bool result comes back
    // to the join-accept building.
    bool buildCfList(uint8_t* joinAccept) const override;
    uint32_t alignFrequency(uint32_t frequency) const override;

private:
    void buildChannelList();
    // Private, so only AS923's own members can use it.
    bool isIsraelFrequency(uint32_t frequency) const;
};

// RU864 alone among these answers getPingSlotFrequency from a field of its own rather than from
// the base class.
class ChannelPlan_RU864 final : public ListChannelPlan {
public:
    explicit ChannelPlan_RU864(const ChannelPlanSettings& settings);

    int8_t getLowerTxPower(int8_t power) const override;
    int8_t getMaxTxPower(uint32_t frequency) const override;
    uint8_t getTxPowerIndex(int8_t power) const override;
    uint8_t getDutyCycleBand(uint32_t frequency) const override;
    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
    RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                             uint8_t uplinkDatarate, int8_t window) const override;
    uint8_t getDefaultRx2Datarate() const override;
    uint32_t getPingSlotFrequency() const override;
    uint32_t alignFrequency(uint32_t frequency) const override;

private:
    void buildChannelList();

    // In Hz: 868.9 MHz until one of RU864's own members changes it, since the field is private.
    uint32_t pingSlotFrequency = 868900000;
};

// The 2.4 GHz band uses the same shared mask, RX1 and band-check logic as the sub-GHz list
// regions.
class ChannelPlan_ISM2400 final : public ListChannelPlan {
public:
    explicit ChannelPlan_ISM2400(const ChannelPlanSettings& settings);

    int8_t getLowerTxPower(int8_t power) const override;
    int8_t getMaxTxPower(uint32_t frequency) const override;
    uint8_t getTxPowerIndex(int8_t power) const override;
    uint8_t getDutyCycleBand(uint32_t frequency) const override;
    DatarateSpec getDatarateParameters(uint8_t datarate) const override;
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override;
    RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                             uint8_t uplinkDatarate, int8_t window) const override;
    uint8_t getDefaultRx2Datarate() const override;
    uint32_t alignFrequency(uint32_t frequency) const override;

private:
    void buildChannelList();
};

}  // namespace Lora
