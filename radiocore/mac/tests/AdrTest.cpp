// Adaptive data rate: the SNR history, the datarate it supports, and when
// and what LinkADRReq the controller asks for.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <vector>

#include "Lora/AdaptiveDataRateController.h"
#include "Lora/AdrHistory.h"
#include "Lora/RegionalChannelPlans.h"
#include "Util/NetworkServerConfig.h"

namespace {
namespace AdrCases {

// SNRs (0.1 dB) that map to a datarate with ADRStep 30 and offset 200.
constexpr int32_t SNR_DR0 = -200;
constexpr int32_t SNR_DR4 = -80;
constexpr int32_t SNR_DR5 = 100;  // 10 before the clamp to 5
constexpr int32_t GOOD_SNR_DR5 = 40;

class AdrTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedConfig = networkServerConfig();
        m_savedPlan = Lora::currentChannelPlan;
        configure(R"({"lora": {"ADRStep": 30, "minDatarate": 0, "maxDatarate": 5, "frequencyBand": "EU868"}})");
        m_plan = std::make_unique<Lora::ChannelPlan_EU868>(Lora::ChannelPlanSettings{});
        Lora::currentChannelPlan = m_plan.get();
    }
    void TearDown() override {
        Lora::currentChannelPlan = m_savedPlan;
        networkServerConfig() = m_savedConfig;
    }

    static void configure(const std::string& text) {
        std::istringstream stream(text);
        Json::Value config;
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &config, &errors)) << errors;
        networkServerConfig() = config;
        loadAdrSettings();
    }

    // `count` uplinks in sequence from `first`.
    static void addUplinks(AdrHistory& history, uint32_t first, int count, int32_t snr) {
        for (int i = 0; i < count; ++i) history.add(first + static_cast<uint32_t>(i), snr);
    }

    static std::vector<uint32_t> sequences(const AdrHistory& history) {
        std::vector<uint32_t> result;
        for (const AdrHistory::Entry& entry : history.getEntries()) result.push_back(entry.sequence);
        return result;
    }

    std::unique_ptr<Lora::ChannelPlan> m_plan;

private:
    Json::Value m_savedConfig;
    Lora::ChannelPlan* m_savedPlan = nullptr;
};

TEST_F(AdrTest, SnrMapsToDatarateWithinTheConfiguredLimits) {
    const struct {
        const char* config;
        int32_t snr;
        int datarate;
    } cases[] = {
        // +10.0 dB: (100 + 200) / 30 = 10 before the clamp.
        {R"({"lora": {"ADRStep": 30, "minDatarate": 0, "maxDatarate": 5}})", 100, 5},
        {R"({"lora": {"ADRStep": 30, "minDatarate": 0, "maxDatarate": 5}})", -80, 4},
        {R"({"lora": {"ADRStep": 30, "minDatarate": 0, "maxDatarate": 5}})", -110, 3},
        // -20.0 dB: the configured minimum.
        {R"({"lora": {"ADRStep": 30, "minDatarate": 0, "maxDatarate": 5}})", -200, 0},
        {R"({"lora": {"ADRStep": 30, "minDatarate": 2, "maxDatarate": 5}})", -200, 2},
        {R"({"lora": {"ADRStep": 20, "minDatarate": 0, "maxDatarate": 5}})", -110, 4},
        // The US plan starts its steps 5 dB lower.
        {R"({"lora": {"ADRStep": 30, "minDatarate": 0, "maxDatarate": 4, "frequencyBand": "US915"}})", -60, 3},
        // A missing step does not divide by zero.
        {R"({"lora": {"minDatarate": 0, "maxDatarate": 5}})", -80, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config + std::string(" snr ") + std::to_string(c.snr));
        configure(c.config);
        EXPECT_EQ(c.datarate, adrDatarateForSnr(c.snr));
    }
}

TEST_F(AdrTest, TheConfiguredMaximumIsLoweredToThePlansForGood) {
    configure(R"({"lora": {"ADRStep": 30, "minDatarate": 0, "maxDatarate": 7}})");
    EXPECT_EQ(7, adrMaxDatarate());
    EXPECT_EQ(5, adrDatarateForSnr(300));
    EXPECT_EQ(5, adrMaxDatarate());
    // A plan with a higher maximum does not raise it again until the next
    // history reads the configuration.
    Lora::ChannelPlanSettings wide;
    wide.maxDatarate = 7;
    Lora::ChannelPlan_EU868 widePlan(wide);
    Lora::currentChannelPlan = &widePlan;
    EXPECT_EQ(5, adrDatarateForSnr(300));
    AdrHistory fresh;
    EXPECT_EQ(7, adrDatarateForSnr(300));
    Lora::currentChannelPlan = m_plan.get();
}

TEST_F(AdrTest, TheSelectedDatarateIsTheHighestThatMoreThanHalfTheUplinksSupport) {
    const struct {
        const char* name;
        int atDr5;
        int atDr4;
        int atDr0;
        int selected;
    } cases[] = {
        {"six at 5, five at 0", 6, 0, 5, 5},
        {"five at 5, six at 0", 5, 0, 6, 0},
        {"three at 5, three at 4, five at 0", 3, 3, 5, 4},
        {"eleven at 0", 0, 0, 11, 0},
        {"two at 5 only", 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdrHistory history;
        uint32_t sequence = 100;
        addUplinks(history, sequence, c.atDr0, SNR_DR0);
        sequence += static_cast<uint32_t>(c.atDr0);
        addUplinks(history, sequence, c.atDr4, SNR_DR4);
        sequence += static_cast<uint32_t>(c.atDr4);
        addUplinks(history, sequence, c.atDr5, SNR_DR5);
        EXPECT_EQ(c.selected, history.selectDatarate());
    }
}

TEST_F(AdrTest, TheHistoryKeepsItsWindowAndFillsGapsWithMissedUplinks) {
    AdrHistory history;
    addUplinks(history, 1, 13, SNR_DR5);
    EXPECT_EQ(11u, history.getEntries().size());
    EXPECT_EQ(3u, history.getEntries().front().sequence);
    EXPECT_EQ(11, history.countAt(5));

    // Sequences 14 to 16 were missed: they count as -25.0 dB uplinks.
    history.add(17, SNR_DR5);
    EXPECT_EQ((std::vector<uint32_t>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}), sequences(history));
    EXPECT_EQ(3, history.countAt(adrDatarateForSnr(ADR_SNR_OF_MISSED_UPLINK)));
    EXPECT_EQ(8, history.countAt(5));

    // Eleven missed uplinks, as many as the window holds, start afresh.
    history.add(29, SNR_DR4);
    EXPECT_EQ(std::vector<uint32_t>{29}, sequences(history));
    EXPECT_EQ(0, history.countAt(5));
    EXPECT_EQ(1, history.countAt(4));

    // So does an older sequence: its unsigned gap is huge.
    history.add(28, SNR_DR5);
    EXPECT_EQ(std::vector<uint32_t>{28}, sequences(history));
    EXPECT_EQ(0, history.countAt(4));
}

TEST_F(AdrTest, ARepeatedSequenceKeepsThePoorerReception) {
    AdrHistory history;
    history.add(5, SNR_DR4);
    history.add(5, SNR_DR5);
    ASSERT_EQ(1u, history.getEntries().size());
    EXPECT_EQ(4, history.getEntries().back().datarate);
    EXPECT_EQ(1, history.countAt(4));

    // A poorer copy lowers the entry; the histogram keeps its count where
    // the first copy put it.
    history.add(5, SNR_DR0);
    EXPECT_EQ(0, history.getEntries().back().datarate);
    EXPECT_EQ(1, history.countAt(4));
    EXPECT_EQ(0, history.countAt(0));
    EXPECT_EQ(SNR_DR0, history.getLastSnr());

    // Once the entry leaves the window its count leaves with it.
    addUplinks(history, 6, 11, SNR_DR5);
    EXPECT_EQ(0, history.countAt(4));
    EXPECT_EQ(0, history.countAt(0));
    EXPECT_EQ(11, history.countAt(5));
}

TEST_F(AdrTest, TheAverageFollowsTheUplinksAndAnUnmeasuredSnrCountsAsVeryPoor) {
    AdrHistory history;
    history.add(1, 100);
    EXPECT_EQ(100, history.getAverageSnr());
    history.add(2, 40);  // 100 - 100/1 + 40/1
    EXPECT_EQ(40, history.getAverageSnr());
    history.add(3, 100);  // 40 - 40/2 + 100/2
    EXPECT_EQ(70, history.getAverageSnr());
    history.add(4, ADR_SNR_NOT_MEASURED);
    EXPECT_EQ(ADR_SNR_OF_MISSED_UPLINK, history.getLastSnr());
}

TEST_F(AdrTest, ARequestRaisesTheDatarateOnceEveryFourTransmitOpportunities) {
    AdaptiveDataRateController adr;
    for (uint16_t counter = 1; counter <= 6; ++counter) adr.recordUplink(counter, true, 0, SNR_DR5);
    // No request was built yet: it is due at once.
    ASSERT_TRUE(adr.shouldSendLinkAdrReq());
    adr.buildCommand();
    const OptionController::CommandRecord& command = adr.getCommand();
    ASSERT_EQ(5, command.length);
    EXPECT_EQ(0x03, command.data[0]);
    // DR5, and the target is the upper datarate with a good margin: the
    // power goes one step down from full (20 dBm) to 14 dBm, index 1.
    EXPECT_EQ(0x51, command.data[1]);
    EXPECT_EQ(14, adr.getTxPower());
    EXPECT_EQ(0x07, command.data[2]);
    EXPECT_EQ(0x00, command.data[3]);
    EXPECT_EQ(1, command.data[4] & 0x0F);

    for (int opportunity = 1; opportunity <= 3; ++opportunity) {
        adr.countTransmitOpportunity();
        EXPECT_FALSE(adr.shouldSendLinkAdrReq()) << opportunity;
    }
    adr.countTransmitOpportunity();
    EXPECT_TRUE(adr.shouldSendLinkAdrReq());

    // Without the device's ADR bit nothing is asked.
    adr.recordUplink(7, false, 0, SNR_DR5);
    EXPECT_FALSE(adr.shouldSendLinkAdrReq());
}

TEST_F(AdrTest, AtTheUpperDatarateWithAGoodMarginEachRequestLowersThePowerOneStep) {
    AdaptiveDataRateController adr;
    for (uint16_t counter = 1; counter <= 8; ++counter) adr.recordUplink(counter, true, 5, GOOD_SNR_DR5);
    EXPECT_EQ(5, adr.getUpperDatarate());
    EXPECT_EQ(14, adr.getTxPower());
    ASSERT_TRUE(adr.shouldSendLinkAdrReq());

    const struct {
        int power;
        uint8_t datarateTxPower;
    } steps[] = {{11, 0x52}, {8, 0x53}, {5, 0x54}, {2, 0x55}};
    for (const auto& step : steps) {
        adr.setParameter(1);
        EXPECT_EQ(step.power, adr.getTxPower());
        EXPECT_EQ(step.datarateTxPower, adr.getCommand().data[1]);
    }
    // At the device's minimum power nothing is left to ask for.
    for (int i = 0; i < 4; ++i) adr.countTransmitOpportunity();
    EXPECT_FALSE(adr.shouldSendLinkAdrReq());

    // An uplink below the upper datarate brings full power back.
    adr.recordUplink(9, true, 3, GOOD_SNR_DR5);
    EXPECT_EQ(20, adr.getTxPower());
}

TEST_F(AdrTest, TheParameterCarriesNbTransAndMayReplaceTheChannelMask) {
    AdaptiveDataRateController adr;
    adr.recordUplink(1, true, 2, SNR_DR4);
    adr.setParameter(0xA55A0003u);
    const OptionController::CommandRecord& command = adr.getCommand();
    EXPECT_EQ(0x5A, command.data[2]);
    EXPECT_EQ(0xA5, command.data[3]);
    EXPECT_EQ(3, command.data[4] & 0x0F);
}

TEST_F(AdrTest, AnFskUplinkCountsAsAClearLink) {
    AdaptiveDataRateController adr;
    adr.recordUplink(1, true, 7, -150);
    EXPECT_EQ(200, adr.getHistory().getLastSnr());
}

TEST_F(AdrTest, AReadyMadeSequenceReplacesTheComputedRequest) {
    AdaptiveDataRateController adr;
    const uint8_t sequence[] = {0x03, 0x51, 0xFF, 0x00, 0x01, 0x03, 0x51, 0x00, 0x00, 0x71};
    adr.setCommandSequence(sequence, sizeof sequence);
    EXPECT_TRUE(adr.shouldSendLinkAdrReq());
    adr.buildCommand();
    EXPECT_EQ(sizeof sequence, adr.getCommand().length);
    EXPECT_EQ(0x71, adr.getCommand().data[9]);
}

}  // namespace AdrCases
}  // namespace
