// The writer of the 2.4 GHz card.
#include "Forwarder/GlobalConf.h"
#include "GlobalConfCommon.h"
#include "Process/ConfigJson.h"
#include "Process/ProcessIdentity.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

using namespace GlobalConf;

namespace {

const char* const CHANNELS[] = {"chan_0", "chan_1", "chan_2"};

// The card's channel frequencies from its keys; a key that is not an
// unsigned number leaves the channel as it is.
void setChannelFrequencies(Json::Value& radioConf, const char* const keys[3]) {
    for (unsigned i = 0; i < 3; ++i) {
        const Json::Value& frequency = loraKey(keys[i]);
        if (isUnsigned(frequency)) objectMember(radioConf, CHANNELS[i])["freq"] = frequency;
    }
}

// Takes the card's tty path from the device's accessoryCards entry at the card index; when the
// list, the entry or its ttyPath is missing, the given device path is used.
void setTtyPath(Json::Value& radioConf, unsigned card, const char* fallback) {
    const Json::Value& cards = ConfigJson::member(processIdentity().deviceInfo, "accessoryCards");
    const Json::Value& entry = cards.isArray() && card < cards.size() ? cards[card] : Json::Value::nullSingleton();
    radioConf["tty_path"] = ConfigJson::has(entry, "ttyPath") ? ConfigJson::text(entry["ttyPath"]) : std::string(fallback);
}

// Summarises the three channels for the network server's packetForwarders table. Enabled,
// bandwidth and spreading factor are fixed; only the frequency comes from radio_conf.
Json::Value channelRecord(Json::Value& radioConf) {
    Json::Value record(Json::objectValue);
    record["channels"] = Json::Value(Json::arrayValue);
    for (const char* name : CHANNELS) {
        Json::Value entry(Json::objectValue);
        entry["frequency"] = ConfigJson::member(objectMember(radioConf, name), "freq");
        entry["enabled"] = true;
        entry["bandwidth"] = 812000;
        entry["spreading_factor"] = 12;
        record["channels"].append(entry);
    }
    return record;
}

}  // namespace

bool WriteGlobalConf2G4(const std::string& loraPath, const std::string& card1Eui, const std::string& card2Eui) {
    Json::Value document;
    // Tries the board copy first and the shipped copy second; passing true logs a missing board
    // copy as a warning.
    loadStartingDocument(document, true);
    Json::Value& gateway = objectMember(document, "gateway_conf");
    Json::Value& radioConf = objectMember(document, "radio_conf");
    gateway["gateway_ID"] = normalisedGatewayId(card1Eui);
    radioConf["lorawan_public"] = isPublicNetwork();
    static const char* const FIRST_CARD_KEYS[3] = {"frequencyISM2400", "frequencyISM2400_2", "frequencyISM2400_3"};
    setChannelFrequencies(radioConf, FIRST_CARD_KEYS);
    setServerKeys(gateway, 10);
    setTtyPath(radioConf, 0, "/dev/ttyACM0");

    NRV_LOG_INFO("Write global_conf.json");
    // Card 1's file is written before the table is touched, and its result is kept so that a
    // successful card 2 write cannot hide a failed card 1 write.
    bool written = writeCardFile(loraPath, 1, document);
    Json::Value& table = networkServerConfig()["packetForwarders"];
    // Replaces any non-array value so that the indexed writes below create the entries.
    if (!table.isArray()) table = Json::Value(Json::arrayValue);
    table[0] = channelRecord(radioConf);
    // Without a second EUI only card 1 is written, and table entry 1 keeps whatever it held.
    if (card2Eui.empty()) return written;

    NRV_LOG_INFO("Write global_conf.json card 2");
    // Card 2 reuses the same document, so only the tty path, gateway ID and channel frequencies
    // change; every other setting is carried over from card 1.
    setTtyPath(radioConf, 1, "/dev/ttyACM1");
    gateway["gateway_ID"] = normalisedGatewayId(card2Eui);
    static const char* const SECOND_CARD_KEYS[3] = {"frequencyISM2400_2_1", "frequencyISM2400_2_2",
                                                    "frequencyISM2400_2_3"};
    setChannelFrequencies(radioConf, SECOND_CARD_KEYS);
    table[1] = channelRecord(radioConf);
    return writeCardFile(loraPath, 2, document) && written;
}
