#pragma once
// LinkADRReq: the datarate, transmit power and channel mask the network asks
// a device to use.
//
// Besides the computed request the controller can hold a ready-made
// sequence of LinkADRReq commands (the initial channel-mask sequence sent
// after a join on the 64-channel plans), which then replaces the computed
// one until the device answers.
//
// The inherited pending flag holds the ADR bit of the device's latest
// uplink. The SNR history of the recent uplinks picks the datarate to ask
// for; once the device sits at the upper datarate with a good margin, each
// request lowers its power one step.
#include <cstddef>
#include <cstdint>

#include "Lora/AdrHistory.h"
#include "Lora/OptionController.h"

class AdaptiveDataRateController : public OptionController {
public:
    static constexpr uint8_t CID = 0x03;
    static constexpr uint16_t LENGTH = 5;
    static constexpr std::size_t SEQUENCE_CAPACITY = 25;
    // "No request built yet": not counted further.
    static constexpr uint16_t NO_REQUEST_YET = 0xFFFF;

    AdaptiveDataRateController() : OptionController(CID, LENGTH) {}

    // One received uplink of the device: its 16-bit frame counter, ADR bit,
    // datarate index and SNR (0.1 dB).
    void recordUplink(uint16_t frameCounter, bool adrBit, uint8_t datarate, int16_t snr);
    // A LinkADRReq is due: the history supports a higher datarate, or the
    // power can still go down, and at least four transmit opportunities
    // passed since the last request.
    bool shouldSendLinkAdrReq() const;
    // The device looked for a frame to send: one more opportunity since the
    // last request.
    void countTransmitOpportunity();

    bool isPending() const override;
    void buildCommand() override;
    // Bits 3..0: NbTrans; non-zero bits 31..16 replace the ChMask bytes
    // (bits 23..16 first).
    void setParameter(uint32_t value) override;

    int16_t getTxPower() const { return txPower; }
    int8_t getUpperDatarate() const { return upperDatarate; }
    uint16_t getUplinksSinceRequest() const { return uplinksSinceRequest; }
    const AdrHistory& getHistory() const { return history; }
    // The device's LinkADRAns acknowledged everything.
    void setLinkAdrAnsValue(int16_t value) { linkAdrAnsValue = static_cast<int16_t>(value * 10); }
    int16_t getLinkAdrAnsValue() const { return linkAdrAnsValue; }

    // The initial channel-mask sequence; cut at SEQUENCE_CAPACITY bytes.
    void setCommandSequence(const uint8_t* bytes, std::size_t count);
    void clearCommandSequence() { customCommandSet = 0; }
    bool hasCommandSequence() const { return customCommandSet != 0; }
    const uint8_t* commandSequence() const { return customCommand; }
    std::size_t commandSequenceLength() const { return customCommandLength; }

private:
    int8_t upperDatarate = -1;
    int16_t txPower = 14;
    uint8_t uplinkDatarate = 0;
    AdrHistory history;
    uint16_t uplinksSinceRequest = NO_REQUEST_YET;
    int16_t linkAdrAnsValue = INT16_MIN;
    uint8_t customCommandSet = 0;
    uint8_t customCommand[SEQUENCE_CAPACITY] = {};
    uint8_t customCommandLength = SEQUENCE_CAPACITY;
};
