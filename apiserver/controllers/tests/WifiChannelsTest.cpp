// The access point's channel setting against the channel table.
#include <gtest/gtest.h>

#include <json/json.h>

#include "controllers/radio/WifiChannels.h"
#include "controllers/radio/WifiKeys.h"

using NRV::GWX::WifiChannels::isValidChannel;

namespace {

TEST(WifiChannels, TheTableHoldsTheTwoPointFourAndFiveGigahertzChannelsEachMappedToItself) {
    const int channels[] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10,  11,  12,  13,  14,
                            34, 36, 40, 44, 48, 52, 56,  60,  64,  100, 104, 108, 112, 116, 120,
                            124, 128, 132, 136, 140, 149, 153, 157, 161, 165, 184, 188, 192, 196};
    EXPECT_EQ(44u, NRV::GWX::WifiKeys::CHANNELS.size());
    for (const int channel : channels) {
        const auto entry = NRV::GWX::WifiKeys::CHANNELS.find(static_cast<uint16_t>(channel));
        ASSERT_NE(NRV::GWX::WifiKeys::CHANNELS.end(), entry) << channel;
        EXPECT_EQ(channel, entry->second);
        EXPECT_TRUE(isValidChannel(Json::Value(channel))) << channel;
        EXPECT_TRUE(isValidChannel(Json::Value(static_cast<Json::UInt>(channel)))) << channel;
    }
}

TEST(WifiChannels, OnlyAutoAndIntegersOfTheTablePass) {
    const struct {
        Json::Value channel;
        bool valid;
    } cases[] = {
        {Json::Value("AUTO"), true},
        {Json::Value("auto"), false},
        {Json::Value("36"), false},
        {Json::Value(""), false},
        {Json::Value(15), false},
        {Json::Value(33), false},
        {Json::Value(35), false},
        {Json::Value(165), true},
        {Json::Value(166), false},
        {Json::Value(197), false},
        {Json::Value(-1), false},
        // 65536 + 36 must not wrap to channel 36.
        {Json::Value(65572), false},
        {Json::Value(Json::Int64(4294967296LL + 36)), false},
        {Json::Value(36.0), false},
        {Json::Value(true), false},
        {Json::Value(), false},
        {Json::Value(Json::arrayValue), false},
    };
    for (const auto& row : cases) EXPECT_EQ(row.valid, isValidChannel(row.channel)) << row.channel.toStyledString();
}

}  // namespace
