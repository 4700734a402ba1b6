#pragma once
// The regional channel plan: every region-dependent answer of the MAC layer
// (datarates, powers, receive windows, payload limits, CFLists, channel
// masks, duty-cycle bands, beacons). One plan exists per process; it is
// built and configured at start-up and read by every thread without a lock.
//
// Units: frequencies in Hz unless said otherwise; channel-list frequencies in
// 100 Hz (2.4 GHz plan: 200 Hz); SNR in tenths of a dB; powers in dBm;
// bandwidths in kHz.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Lora/ChannelPlanSettings.h"
#include "Lora/DatarateSpec.h"
#include "Lora/PlanDevice.h"

namespace Lora {

// Receive windows.
constexpr int8_t WINDOW_RX1 = 1;
constexpr int8_t WINDOW_RX2 = 2;
constexpr int8_t WINDOW_PING_SLOT = 3;
constexpr int8_t WINDOW_RX2_CLASS_C = 4;

struct RxWindowParameters {
    int8_t window = 0;
    uint32_t frequency = 0;         // Hz
    uint32_t bandwidth = 125;       // kHz
    uint32_t spreadingFactor = 12;
};

// Datarate range bytes of channel-list records (maximum in the high nibble).
constexpr uint8_t DR_RANGE_LORA = 0x50;
constexpr uint8_t DR_RANGE_LORA_250 = 0x66;
constexpr uint8_t DR_RANGE_FSK = 0x77;

// Characters of one channel-list record and the offset of the CFList in a
// join-accept buffer (which must hold at least JOIN_ACCEPT_BUFFER_SIZE bytes).
constexpr std::size_t CHANNEL_RECORD_CHARS = 10;
constexpr std::size_t CFLIST_OFFSET = 13;
constexpr std::size_t CFLIST_SIZE = 16;
constexpr std::size_t JOIN_ACCEPT_BUFFER_SIZE = 32;

class ChannelPlan {
public:
    virtual ~ChannelPlan();
    ChannelPlan(const ChannelPlan&) = delete;
    ChannelPlan& operator=(const ChannelPlan&) = delete;

    // ChMask (least significant byte first) and Redundancy of a LinkADRReq.
    virtual void getLinkAdrChannelMask(uint8_t output[3]) const = 0;
    // The next lower power step, not below the device minimum.
    virtual int8_t getLowerTxPower(int8_t power) const = 0;
    virtual uint8_t getDatarateForSnr(int32_t snr) const;
    // Highest gateway transmit power at a frequency.
    virtual int8_t getMaxTxPower(uint32_t frequency) const = 0;
    // Stores the channel mask of a configuration or console text. False,
    // with the reason logged and the mask unchanged, when the text is not
    // hexadecimal.
    virtual bool setChannelMask(const std::string& text);
    virtual uint32_t getChannelMask(uint32_t block) const;
    // TXPower field of a LinkADRReq.
    virtual uint8_t getTxPowerIndex(int8_t power) const = 0;
    virtual uint32_t getRx1Frequency(uint32_t uplinkFrequency) const = 0;
    // True when the region sends downlinks on `frequency` (Hz): one of the
    // fixed downlink channels, or for the list-based plans, which answer on
    // the uplink's own channel, a frequency within the region's band.
    virtual bool isDownlinkFrequency(uint32_t frequency) const;
    // Duty-cycle band 0..3.
    virtual uint8_t getDutyCycleBand(uint32_t frequency) const = 0;
    virtual DatarateSpec getDatarateParameters(uint8_t datarate) const = 0;
    // 0 when the pair is not in the region's table.
    virtual uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const = 0;
    // Encrypted part of a join accept: 16 bytes, or 32 with a CFList.
    virtual uint8_t getJoinAcceptLength() const = 0;
    // `device` may be null.
    virtual RxWindowParameters getRxWindowParameters(PlanDevice* device, bool forJoin, uint32_t uplinkFrequency,
                                                     uint8_t uplinkDatarate, int8_t window) const = 0;
    virtual uint8_t getDefaultRx2Datarate() const = 0;
    // Largest PHY payload at a datarate; 0 when it is not usable.
    virtual uint8_t getMaxPayloadSize(uint8_t datarate) const;
    // Writes the CFList at CFLIST_OFFSET of a join-accept buffer; true when
    // one was written.
    virtual bool buildCfList(uint8_t* joinAccept) const;
    // The channel list text (empty for the plans without a list). The
    // list-based plans build it once, when they are made.
    virtual std::string loadChannelConfig() const;
    // The channel list after its first eight channels.
    virtual std::string getAdditionalChannelList() const;
    // The CFList as 32 hex digits; empty when the plan sends none.
    virtual std::string getCfListHex() const;
    // Writes a channel-mask CFList (type 1); true when one was written.
    virtual bool getLinkAdrChannelMaskBlocks(uint8_t* joinAccept) const;
    virtual uint32_t getPingSlotFrequency() const;
    // Moves the device's ping-slot frequency for the beacon period of
    // `gpsTime` (0 = now) on the plans that hop; answers the new frequency,
    // 0 when nothing changed.
    virtual uint32_t getPingSlotHopFrequency(PlanDevice* device, uint32_t gpsTime) const;
    // A channel frequency (100 Hz units) snapped to the region's raster.
    virtual uint32_t alignFrequency(uint32_t frequency) const = 0;
    // Enables one sub-band's channels (64-channel plans only).
    virtual void selectSubBand(uint8_t subBand);

    // The default channels, and the CFList channels too when asked.
    std::string getChannelListText(bool withCfList) const;

    int8_t getMinDatarate() const { return minDatarate; }
    void setMinDatarate(int8_t value) { minDatarate = value; }
    int8_t getMaxDatarate() const { return maxDatarate; }
    void setMaxDatarate(int8_t value) { maxDatarate = value; }
    int8_t getDeviceMinTxPower() const { return deviceMinTxPower; }
    void setDeviceMinTxPower(int8_t value) { deviceMinTxPower = value; }
    int8_t getDeviceMaxTxPower() const { return deviceMaxTxPower; }
    void setDeviceMaxTxPower(int8_t value) { deviceMaxTxPower = value; }
    int8_t getMinDownlinkDatarate() const { return minDownlinkDatarate; }
    void setMinDownlinkDatarate(int8_t value) { minDownlinkDatarate = value; }
    int8_t getMaxDownlinkDatarate() const { return maxDownlinkDatarate; }
    void setMaxDownlinkDatarate(int8_t value) { maxDownlinkDatarate = value; }
    int8_t getMaxRx1DatarateOffset() const { return maxRx1DatarateOffset; }
    void setMaxRx1DatarateOffset(int8_t value) { maxRx1DatarateOffset = value; }
    uint8_t getFrequencySubBand() const { return frequencySubBand; }
    void setFrequencySubBand(uint8_t value) { frequencySubBand = value; }
    uint16_t getSnrStep() const { return snrStep; }
    void setSnrStep(uint16_t value) { snrStep = value; }
    bool isCfListSupported() const { return cfListSupported != 0; }
    bool isDutyCycleEnabled() const { return dutyCycleEnabled != 0; }
    bool hasFrequencyHopping() const { return frequencyHopping != 0; }
    uint8_t getBeaconDatarate() const { return beaconDatarate; }
    uint8_t getBeaconFrequencyCount() const { return beaconFrequencyCount; }
    uint8_t getBeaconPayloadLength() const { return beaconPayloadLength; }
    uint8_t getDefaultChannelCount() const { return defaultChannelCount; }
    uint8_t getCfListChannelCount() const { return cfListChannelCount; }
    const ChannelPlanSettings& getSettings() const { return settings; }

protected:
    explicit ChannelPlan(const ChannelPlanSettings& settings);

    // Candidate channels at -400, -200, 0, +200 ... kHz around each radio
    // centre (Hz; 0 = unused), snapped by alignFrequency and merged behind
    // the defaults up to each radio's limit. In 100 Hz units.
    std::vector<uint32_t> buildChannelFrequencies(const std::vector<uint32_t>& defaults, uint32_t centreA,
                                                  uint32_t centreB, uint32_t countA, std::size_t limitA,
                                                  uint32_t countB, std::size_t limitB) const;
    static std::vector<uint32_t> mergeChannelFrequencies(std::vector<uint32_t> list,
                                                         const std::vector<uint32_t>& candidates, std::size_t limit);
    // Stores the LoRa channels (100 Hz units, or 200 Hz for 2.4 GHz) as the
    // channel list, enables them in the mask and counts the CFList channels.
    void setLoraChannels(const std::vector<uint32_t>& frequencies);
    // Appends one channel (DR6 or FSK) behind the LoRa channels.
    void appendChannel(uint32_t frequency, uint8_t datarateRange);

    // RX1 datarate offset of the device, or of the configuration.
    uint8_t rx1DatarateOffset(const PlanDevice* device) const;
    // up - offset within [floor, maxDownlinkDatarate]; the smaller limit
    // when the offset exceeds the uplink datarate.
    uint8_t offsetDatarate(int up, int offset, int floor) const;
    // An RX1 window of a list-based region: the device's DlChannelReq
    // frequency for the uplink channel, else the uplink frequency.
    RxWindowParameters listRx1Window(const PlanDevice* device, uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                     uint8_t datarate) const;
    // RX2, class C and ping-slot windows of the list-based regions, and the
    // error answer for an unknown window.
    RxWindowParameters listOtherWindow(const PlanDevice* device, bool forJoin, int8_t window,
                                       uint8_t joinRx2Datarate, uint32_t joinRx2Frequency) const;
    RxWindowParameters makeWindow(int8_t window, uint32_t frequency, uint8_t datarate) const;
    static RxWindowParameters invalidWindow(int8_t window);

    // A frequency moved by a signed offset (Hz).
    static uint32_t shiftHz(uint32_t frequency, int64_t offset) {
        return static_cast<uint32_t>(static_cast<int64_t>(frequency) + offset);
    }
    // Lowers a region's power to the configured limit.
    int8_t limitToConfiguredPower(int power) const;

    // Parses a hex text of at most 16 digits; false (logged) otherwise.
    static bool parseMaskText(const std::string& text, std::string& digits);

    int8_t deviceMinTxPower = 0;
    int8_t deviceMaxTxPower = 0;
    int8_t minDatarate = 0;
    int8_t maxDatarate = 0;
    int8_t minDownlinkDatarate = 0;
    int8_t maxDownlinkDatarate = 0;
    int8_t maxRx1DatarateOffset = 5;
    uint8_t frequencySubBand = 0;
    uint16_t snrStep = 30;
    int32_t snrOffset = 200;
    uint8_t cfListSupported = 0;
    uint8_t dutyCycleEnabled = 0;
    uint8_t frequencyHopping = 0;
    const uint8_t* maxPayloadTable = nullptr;
    uint32_t channelMask = 7;
    uint8_t beaconDatarate = 0;
    uint32_t beaconFrequency = 0;
    uint8_t beaconFrequencyCount = 0;
    uint8_t beaconPayloadLength = 0;
    uint8_t defaultChannelCount = 3;
    uint8_t cfListChannelCount = 5;
    std::string channelList;

    const ChannelPlanSettings settings;

private:
    uint8_t nextChannelIndex() const;
    void appendRecord(uint8_t index, uint32_t frequency, uint8_t datarateRange);
};

// The process's plan, set once at start-up before the worker threads run.
extern ChannelPlan* currentChannelPlan;

}  // namespace Lora
