// The writer of the two-chip array card.
#include "Forwarder/GlobalConf.h"
#include "Forwarder/GlobalConfSections.h"
#include "GlobalConfCommon.h"
#include "Process/ConfigJson.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

using namespace GlobalConf;

namespace {

// Returns a reference to a static null value when `array` is not an array or `index` is past its
// end, so lookups can be chained through a missing board or chip without checks.
const Json::Value& element(const Json::Value& array, unsigned index) {
    static const Json::Value none;
    return array.isArray() && index < array.size() ? array[index] : none;
}

// True only when the network-server configuration's "lora" object has the key; the reads below
// skip absent keys, so those fields keep the RadioPlan's own defaults.
bool present(const char* key) { return ConfigJson::has(ConfigJson::member(networkServerConfig(), "lora"), key); }

// The plan of one chip from its row of keys ("" for the first chip, "2" for
// the second).
RadioPlan radioPlanFor(const std::string& planName, const std::string& suffix) {
    RadioPlan plan;
    plan.planName = planName;
    // Appends the suffix to the key, e.g. "frequencyEU" with suffix "2" reads "frequencyEU2"; an
    // absent key leaves the field untouched.
    const auto read = [&](const char* key, uint32_t& field) {
        const std::string name = key + suffix;
        if (present(name.c_str())) field = unsignedOf(loraKey(name.c_str()));
    };
    uint32_t subBand = 0;
    read("frequencySubBand", subBand);
    // The sub-band is read as 32 bits and narrowed to its low byte.
    plan.subBand = static_cast<uint8_t>(subBand);
    read("frequencyEU", plan.frequencyEU);
    read("frequencyAS", plan.frequencyAS);
    read("frequencyKR", plan.frequencyKR);
    read("frequencyIN", plan.frequencyIN);
    read("frequencyRU", plan.frequencyRU);
    return plan;
}

}  // namespace

bool WriteGlobalConfV2(const std::string& loraPath, const std::string& card1Eui, const std::string&,
                       const std::string& planName) {
    Json::Value document;
    loadStartingDocument(document, true);
    NRV_LOG_INFO("Setup for global_conf.json for %s", planName.c_str());
    // Diversity needs the key to be both present and true; otherwise each chip gets its own plan.
    const bool diversity = present("diversity") && truthOf(loraKey("diversity"));

    // `oldBoard` refers into the document's array that is replaced further down, so the templates
    // and the board key are copied by value before that happens.
    const Json::Value& oldBoard = element(ConfigJson::member(document, "SX1301_array_conf"), 0);
    const Json::Value chipTemplate = element(ConfigJson::member(oldBoard, "SX1301_conf"), 0);
    const Json::Value chainTemplate = element(ConfigJson::member(oldBoard, "rf_chain_conf"), 0);
    // The board's fine-timestamp key stays with the board.
    const Json::Value boardKey = ConfigJson::member(oldBoard, "aes_key");

    // A fresh board with empty chip and chain arrays; of the old board, only its aes_key is
    // carried over.
    Json::Value board(Json::objectValue);
    board["SX1301_conf"] = Json::Value(Json::arrayValue);
    board["rf_chain_conf"] = Json::Value(Json::arrayValue);
    if (!boardKey.isNull()) board["aes_key"] = boardKey;
    document["SX1301_array_conf"] = Json::Value(Json::arrayValue);
    document["SX1301_array_conf"].append(board);
    Json::Value& chips = document["SX1301_array_conf"][0]["SX1301_conf"];

    Json::Value chip0 = chipTemplate;
    Json::Value chain0 = chainTemplate;
    RadioPlan firstPlan = radioPlanFor(planName, "");
    buildChipChannels(chip0, firstPlan);
    // A single RF chain is written, with the TX range taken from the first chip's plan.
    const RadioPlan chainPlan = firstPlan;
    setRadioTxRange(chain0, chainPlan);
    chips.append(chip0);
    document["SX1301_array_conf"][0]["rf_chain_conf"].append(chain0);

    // Without diversity, the second chip's plan comes from the keys suffixed "2".
    if (!diversity) {
        Json::Value chip1 = chipTemplate;
        RadioPlan secondPlan = radioPlanFor(planName, "2");
        buildChipChannels(chip1, secondPlan);
        publishChannelTable(chip0, chip1);
        chips.append(chip1);
    } else {
        // Both chips listen on the same channels: the second build of the
        // first chip's plan.
        buildChipChannels(chip0, firstPlan);
        publishChannelTable(chip0, chip0);
        chips.append(chip0);
    }

    // LBT is configured only when enabled and when two chips were appended, which each branch
    // above leaves in place.
    if (present("lbtEnabled") && truthOf(loraKey("lbtEnabled")) && chips.size() == 2) {
        Json::Value lbt;
        buildLbtConf(lbt, chips[0], chips[1]);
        document["SX1301_array_conf"][0]["lbt_conf"].append(lbt);
    }
    // Board and gateway sections are filled only after the chip array is complete, and the gateway
    // section takes the first card's EUI.
    buildArrayBoardConf(document, planName);
    buildGatewayConf(document, card1Eui);

    NRV_LOG_INFO("Write global_conf.json");
    return writeCardFile(loraPath, 1, document);
}
