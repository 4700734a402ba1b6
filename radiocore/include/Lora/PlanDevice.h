#pragma once
// What a channel plan needs to know about, and may change on, one device
// when it works out its receive windows. The device record implements it.
#include <cstdint>
#include <string>

namespace Lora {

class PlanDevice {
public:
    virtual ~PlanDevice() = default;

    virtual uint32_t getDevAddr() const = 0;
    virtual uint8_t getRx1DatarateOffset() const = 0;
    virtual uint8_t getRx2DatarateIndex() const = 0;
    virtual uint32_t getRx2FrequencyHz() const = 0;
    virtual uint8_t getPingSlotDatarate() const = 0;
    virtual uint32_t getPingSlotFrequencyHz() const = 0;
    virtual void setPingSlotFrequencyHz(uint32_t frequency) = 0;

    // The downlink frequency set by DlChannelReq for the uplink channel
    // within 1000 Hz of `uplinkFrequency` whose datarate range holds
    // `uplinkDatarate`; 0 when there is none.
    virtual uint32_t findDownlinkFrequency(uint32_t uplinkFrequency, uint8_t uplinkDatarate) const = 0;

    // The regional-parameters revision of the device profile; false when
    // the device has no device profile.
    virtual bool getRegParamsRevision(std::string& revision) const = 0;

    // Asks for a TxParamSetupReq in the next downlink.
    virtual void requestTxParamSetup() = 0;
};

}  // namespace Lora
