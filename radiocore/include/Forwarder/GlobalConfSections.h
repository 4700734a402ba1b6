#pragma once
// Pieces of global_conf.json shared by the writers, and the section builders
// of the array layout (SX1301_array_conf) of the second-generation card.
// They read the server configuration and the current channel plan directly;
// like the writers, they run on the start-up thread before any worker.
#include <json/json.h>

#include <cstdint>
#include <string>

// 915 for "US915", "AU915", the AS923 family and "KR920"; 868 for "EU868",
// "IN865", "RU864"; 2400 for "ISM2400"; 0 otherwise.
unsigned bandForPlan(const std::string& planName);

// What a writer knows of one concentrator before its channels are built.
// Frequencies in Hz.
struct RadioPlan {
    std::string planName;
    uint8_t subBand = 0;  // 1..8 for US915/AU915; repaired to 1 when out of range
    uint32_t radio0Freq = 0;
    uint32_t radio1Freq = 0;
    uint32_t txFreqMin = 0;
    uint32_t txFreqMax = 0;
    // Centre frequencies asked for in the configuration.
    uint32_t frequencyEU = 0;
    uint32_t frequencyAS = 0;
    uint32_t frequencyIN = 0;
    uint32_t frequencyKR = 0;
    uint32_t frequencyRU = 0;
};

// How many chips buildChipChannels has built in this process: the first call
// builds chip 0, the next chip 1, and several regions treat them apart.
unsigned& chipIndex();

// rx and tx on, with the plan's transmit range.
void setRadioTxRange(Json::Value& radio, const RadioPlan& plan);
// `gateway_conf` (with `beacon_conf`) and `gps_conf` of the array layout.
void buildGatewayConf(Json::Value& document, const std::string& gatewayEui);
// Fills one chip object for chipIndex() and sets the plan's radio centres and
// transmit range; raises chipIndex().
void buildChipChannels(Json::Value& chip, RadioPlan& plan);
// Replaces the configuration's `packetForwarders` by the 20 receive channels
// of the two chips.
void publishChannelTable(const Json::Value& firstChip, const Json::Value& secondChip);
// Listen-before-talk over the 16 multi-SF channels of the two chips.
void buildLbtConf(Json::Value& lbt, const Json::Value& firstChip, const Json::Value& secondChip);
// The board keys of SX1301_array_conf[0], from its two chips.
void buildArrayBoardConf(Json::Value& document, const std::string& planName);
