#pragma once
// Shared pieces of the window-booking tests: a channel plan whose receive
// windows and payload limits each test sets, on top of the EU868 radio
// tables, and readers of the transmit schedule.
#include <vector>

#include "Lora/RegionalChannelPlans.h"
#include "Lora/TransmitSchedule.h"

namespace SchedulingTest {

class WindowPlan : public Lora::ListChannelPlan {
public:
    static constexpr uint32_t RX1_FREQUENCY = 868100000;
    static constexpr uint32_t RX2_FREQUENCY = 869525000;

    // The band is the radio's, below.
    WindowPlan() : ListChannelPlan(Lora::ChannelPlanSettings{}, {0, 0}), m_radio(Lora::ChannelPlanSettings{}) {
        maxDatarate = 7;
        maxDownlinkDatarate = 7;
    }

    uint8_t rx1Datarate = 5;
    uint8_t rx2Datarate = 0;
    // Largest payload at the RX1 and at the RX2 datarate (RX1's when both
    // windows use the same datarate).
    uint8_t rx1Limit = 255;
    uint8_t rx2Limit = 255;

    Lora::RxWindowParameters getRxWindowParameters(Lora::PlanDevice*, bool, uint32_t, uint8_t,
                                                   int8_t window) const override {
        if (window == Lora::WINDOW_RX1) return makeWindow(window, RX1_FREQUENCY, rx1Datarate);
        return makeWindow(window, RX2_FREQUENCY, rx2Datarate);
    }
    uint8_t getMaxPayloadSize(uint8_t datarate) const override {
        if (datarate == rx1Datarate) return rx1Limit;
        return datarate == rx2Datarate ? rx2Limit : 0;
    }

    int8_t getLowerTxPower(int8_t power) const override { return m_radio.getLowerTxPower(power); }
    int8_t getMaxTxPower(uint32_t frequency) const override { return m_radio.getMaxTxPower(frequency); }
    uint8_t getTxPowerIndex(int8_t power) const override { return m_radio.getTxPowerIndex(power); }
    bool isDownlinkFrequency(uint32_t frequency) const override { return m_radio.isDownlinkFrequency(frequency); }
    uint8_t getDutyCycleBand(uint32_t frequency) const override { return m_radio.getDutyCycleBand(frequency); }
    Lora::DatarateSpec getDatarateParameters(uint8_t datarate) const override {
        return m_radio.getDatarateParameters(datarate);
    }
    uint8_t getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const override {
        return m_radio.getDatarate(bandwidth, spreadingFactor, uplink);
    }
    uint8_t getDefaultRx2Datarate() const override { return rx2Datarate; }
    uint32_t alignFrequency(uint32_t frequency) const override { return frequency; }

private:
    Lora::ChannelPlan_EU868 m_radio;
};

// The active windows of the schedule, in order.
inline std::vector<Lora::TransmitWindow> bookedWindows() {
    std::vector<Lora::TransmitWindow> active;
    for (const Lora::TransmitWindow& window : Lora::transmitSchedule().snapshot())
        if (window.isActive()) active.push_back(window);
    return active;
}

}  // namespace SchedulingTest
