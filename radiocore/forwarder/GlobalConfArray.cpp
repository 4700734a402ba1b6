// Section builders of the array layout (SX1301_array_conf).
#include <algorithm>
#include <cctype>

#include "Forwarder/GlobalConfSections.h"
#include "GlobalConfCommon.h"
#include "Lora/ChannelPlan.h"
#include "Process/ChannelPlanSetup.h"
#include "Process/ConfigJson.h"
#include "Util/NetworkServerConfig.h"
#include "Util/TextUtil.h"
#include "nrv/Logger.h"

using namespace GlobalConf;

namespace {

// Used when fskSYNC is absent or its text is not 3 to 15 characters long.
const char* const DEFAULT_FSK_SYNC = "C194C1";

// A channel frequency moved onto the region's raster; 0 when the region
// cannot use it.
uint32_t adjusted(uint32_t frequency) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // Without a current channel plan the frequency passes through unaligned.
    if (plan == nullptr) return frequency;
    // Alignment works in units of 100 Hz, so any part below 100 Hz is dropped before aligning and
    // the result is always a multiple of 100.
    return plan->alignFrequency(frequency / 100) * 100;
}

// Builds one chip's channels for its region; `chip` is the chip object.
class ChipBuilder {
public:
    // The index is read from the shared chipIndex counter at construction, and build() advances
    // it. Chips must therefore be built in order, with one builder per chip, because the index
    // chooses each region's limits and whether the standard and FSK channels are kept.
    ChipBuilder(Json::Value& chip, RadioPlan& plan) : m_chip(chip), m_plan(plan), m_index(chipIndex()) {}

    void build() {
        Json::Value& fsk = objectMember(m_chip, "chan_FSK");
        fsk["bandwidth"] = 125000;
        // The FSK defaults are written for every plan first; region builders that do not use FSK
        // remove the object again. An unrecognised plan name keeps them, along with any multi-SF
        // channels the chip already had.
        fsk["chan_rx_freq"] = shifted(868500000, regionOffsets().dr7);
        // The number of multi-SF channels in use, counted from index 0; only IN865 and RU864 can
        // report fewer than all.
        unsigned used = MULTI_SF_CHANNELS;
        const std::string& name = m_plan.planName;
        if (name == "US915") buildSubBandPlan(902000000, 902700000, 903500000, "7-10");
        else if (name == "AU915") buildSubBandPlan(915000000, 915600000, 916400000, "7-12");
        else if (name == "EU868") buildEu868();
        else if (isAs923Plan(name)) buildAs923();
        else if (name == "KR920") buildKr920();
        else if (name == "IN865") used = buildIn865();
        else if (name == "RU864") used = buildRu864();

        // The chip centre is the midpoint of the first and last used channels. For US915 sub-band
        // 1, 902300000 and 903700000 give 903000000.
        const uint32_t first = unsignedOf(ConfigJson::member(ConfigJson::member(m_chip, "chan_multiSF_0"), "chan_rx_freq"));
        const uint32_t last =
            unsignedOf(ConfigJson::member(ConfigJson::member(m_chip, multiSfName(used - 1).c_str()), "chan_rx_freq"));
        m_chip["chip_center_freq"] = static_cast<uint32_t>((first + last) / 2);
        m_chip["chip_enable"] = true;
        m_chip["chip_rf_chain"] = 0;
        // Advances the shared counter so that the next chip built gets the next index.
        ++chipIndex();
    }

private:
    void setTxRange(uint32_t low, uint32_t high) {
        m_plan.txFreqMin = low;
        m_plan.txFreqMax = high;
    }

    void setMultiSf(unsigned index, uint32_t frequency, const char* spreadingFactors) {
        Json::Value& chan = objectMember(m_chip, multiSfName(index));
        chan["chan_rx_freq"] = frequency;
        chan["spread_factor"] = spreadingFactors;
    }

    void removeMultiSf(unsigned index) { m_chip.removeMember(multiSfName(index)); }

    // Eight channels 200 kHz apart around radio 0, on the region's raster;
    // `dropUnusable` leaves out those the region cannot use.
    void setAdjustedChannels(bool dropUnusable) {
        for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) {
            // Before alignment, channel i sits at radio0Freq - 400 kHz + i × 200 kHz. With
            // radio0Freq at 867500000 that spans 867100000 to 868500000.
            const uint32_t frequency = adjusted(m_plan.radio0Freq - 400000 + 200000 * i);
            // Without dropUnusable, a channel the region rejects is still written, with frequency
            // 0.
            if (frequency == 0 && dropUnusable) removeMultiSf(i);
            else setMultiSf(i, frequency, "7-12");
        }
    }

    void setStandard(uint32_t frequency, unsigned bandwidth, unsigned spreadingFactor) {
        Json::Value& chan = objectMember(m_chip, "chan_LoRa_std");
        chan["chan_rx_freq"] = frequency;
        chan["bandwidth"] = bandwidth;
        chan["spread_factor"] = spreadingFactor;
    }

    void setFsk(uint32_t frequency) {
        Json::Value& chan = objectMember(m_chip, "chan_FSK");
        chan["chan_rx_freq"] = frequency;
        chan["bandwidth"] = 125000;
        chan["bit_rate"] = 50000;
    }

    void removeStandardAndFsk() {
        m_chip.removeMember("chan_LoRa_std");
        m_chip.removeMember("chan_FSK");
    }

    // The requested centre when it lies in the range, else the default kept
    // in radio0Freq, with a warning.
    void acceptCentre(uint32_t requested, int64_t low, int64_t high) {
        if (within(requested, low, high)) {
            m_plan.radio0Freq = requested;
        } else {
            NRV_LOG_WARNING("Invalid center frequency, using default frequency %d", static_cast<int>(m_plan.radio0Freq));
        }
    }

    void buildSubBandPlan(uint32_t txLow, uint32_t radio0Base, uint32_t radio1Base, const char* spreadingFactors) {
        // Valid sub-bands are 1–8. An out-of-range value is replaced by 1, and the correction is
        // also written into the lora section of the network-server config under the chip's own
        // key.
        if (m_plan.subBand == 0 || m_plan.subBand > 8) {
            // The second chip's sub-band has a key of its own.
            const char* key = m_index == 0 ? "frequencySubBand" : "frequencySubBand2";
            NRV_LOG_WARNING("Invalid ['%s']['%s'] setting %d, using sub-band %d", "lora", key, m_plan.subBand, 1);
            m_plan.subBand = 1;
            loraSection()[key] = 1;
        }
        // Each sub-band moves both radios up by 1.6 MHz. Sub-band 2 of US915 puts radio 0 at
        // 904300000 and radio 1 at 905100000.
        const uint32_t k = m_plan.subBand - 1u;
        m_plan.radio0Freq = radio0Base + 1600000 * k;
        m_plan.radio1Freq = radio1Base + 1600000 * k;
        setTxRange(txLow, 928000000);
        for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) {
            // Channels 0–3 sit around radio 0 and channels 4–7 around radio 1, each group starting
            // 400 kHz below its centre and rising in 200 kHz steps.
            const uint32_t centre = i < 4 ? m_plan.radio0Freq : m_plan.radio1Freq;
            setMultiSf(i, centre - 400000 + 200000 * (i % 4), spreadingFactors);
        }
        // The 500 kHz standard channel sits 300 kHz above radio 0; for US915 sub-band 1 that is
        // 903000000.
        setStandard(m_plan.radio0Freq + 300000, 500000, 8);
        m_chip.removeMember("chan_FSK");
    }

    void buildEu868() {
        setTxRange(863000000, 870000000);
        m_plan.radio0Freq = 867500000;
        // Radio 1 takes the configured EU frequency without any range check; only the radio 0
        // centre is validated below.
        m_plan.radio1Freq = m_plan.frequencyEU;
        // Chips from index 2 onward get only the tx range and radio frequencies; their existing
        // channels are left as they are.
        if (m_index >= 2) return;
        // The first chip accepts a centre from 867500000 to 868300000, and the second from
        // 863500000 to 868300000.
        acceptCentre(m_plan.frequencyEU, m_index == 0 ? 867500000 : 863500000, 868300000);
        setAdjustedChannels(true);
        if (m_index == 0) {
            // Only the first chip carries the 250 kHz standard channel and the FSK channel, both
            // shifted from 868500000 by the region's dr6 and dr7 offsets.
            setStandard(shifted(868500000, regionOffsets().dr6), 250000, 7);
            setFsk(shifted(868500000, regionOffsets().dr7));
        } else {
            removeStandardAndFsk();
        }
    }

    void buildAs923() {
        // The as923 offset moves the default centre and the upper bound of the first chip's range;
        // chips past the second take frequencyAS unchecked.
        const int64_t offset = regionOffsets().as923;
        setTxRange(915000000, 928000000);
        m_plan.radio0Freq = shifted(923600000, offset);
        if (m_index == 0) acceptCentre(m_plan.frequencyAS, 922400000, 923600000 + offset);
        else if (m_index == 1) acceptCentre(m_plan.frequencyAS, 915500000 + offset, 926800000);
        else m_plan.radio0Freq = m_plan.frequencyAS;
        // AS923 keeps all eight channel objects, even those that alignment rejects.
        setAdjustedChannels(false);
        if (m_index == 0) {
            setStandard(shifted(923600000 + offset, regionOffsets().dr6), 250000, 7);
            setFsk(shifted(923600000 + offset, regionOffsets().dr7));
        } else {
            removeStandardAndFsk();
        }
    }

    void buildKr920() {
        setTxRange(920900000, 923300000);
        m_plan.radio0Freq = 922300000;
        // Chips past the second take frequencyKR unchecked; no KR920 chip gets a standard or FSK
        // channel.
        if (m_index == 0) acceptCentre(m_plan.frequencyKR, 921500000, 922300000);
        else if (m_index == 1) acceptCentre(m_plan.frequencyKR, 921300000, 922300000);
        else m_plan.radio0Freq = m_plan.frequencyKR;
        setAdjustedChannels(false);
        removeStandardAndFsk();
    }

    unsigned buildIn865() {
        setTxRange(865000000, 867000000);
        m_plan.radio0Freq = 865200000;
        // Radio 0 is fixed at 865200000; radio 1 takes frequencyIN only when it lies between
        // 866000000 and 867000000.
        if (within(m_plan.frequencyIN, 866000000, 867000000)) {
            m_plan.radio1Freq = m_plan.frequencyIN;
        } else {
            m_plan.radio1Freq = 866385000;
            NRV_LOG_WARNING("Invalid frequency for radio 1, using default frequency %d", 866385000);
        }
        // The three fixed channels land at 865062500, 865402500 and 865232500.
        setMultiSf(0, m_plan.radio0Freq - 137500, "7-12");
        setMultiSf(1, m_plan.radio0Freq + 202500, "7-12");
        setMultiSf(2, m_plan.radio0Freq + 32500, "7-12");
        // Channels 3–6 run from radio1 - 400 kHz to radio1 + 200 kHz. With the default 866385000
        // that is 865985000 to 866585000, so the chip centre becomes (865062500 + 866585000) / 2 =
        // 865823750.
        for (unsigned i = 3; i <= 6; ++i) setMultiSf(i, m_plan.radio1Freq - 1000000 + 200000 * i, "7-12");
        removeMultiSf(7);
        m_chip.removeMember("chan_LoRa_std");
        // Only the FSK frequency is set here, so the bandwidth written in build() and any other
        // existing FSK members stay.
        objectMember(m_chip, "chan_FSK")["chan_rx_freq"] = shifted(865200000, regionOffsets().dr7);
        return 7;
    }

    unsigned buildRu864() {
        setTxRange(864000000, 870000000);
        m_plan.radio0Freq = 864500000;
        const uint32_t requested = m_plan.frequencyRU;
        unsigned used = MULTI_SF_CHANNELS;
        // Makes the requested frequency radio 0 and spreads all eight channels around it in 200
        // kHz steps, starting 400 kHz below.
        const auto aroundRequested = [&] {
            m_plan.radio0Freq = requested;
            for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) setMultiSf(i, requested - 400000 + 200000 * i, "7-12");
        };
        if (m_index == 0) {
            // For the first chip, a centre from 868100000 to 868900000 spreads eight channels; any
            // other value keeps just two channels, at 868900000 and 869100000, and removes the
            // rest.
            if (within(requested, 868100000, 868900000)) {
                aroundRequested();
            } else {
                NRV_LOG_WARNING("Invalid center frequency, using default channels");
                m_plan.radio0Freq = 868900000;
                setMultiSf(0, 868900000, "7-12");
                setMultiSf(1, 869100000, "7-12");
                for (unsigned i = 2; i < MULTI_SF_CHANNELS; ++i) removeMultiSf(i);
                used = 2;
            }
            // The first chip gets the standard and FSK channels whichever branch ran.
            setStandard(868900000, 250000, 7);
            setFsk(869100000);
            return used;
        }
        // Chips past the second take the request unchecked. The second chip checks it against
        // 864500000–868900000 and otherwise falls back to five channels, from 864100000 to
        // 864900000, which centres the chip at 864500000.
        if (m_index > 1 || within(requested, 864500000, 868900000)) {
            aroundRequested();
        } else {
            NRV_LOG_WARNING("Invalid center frequency 2, using default channels");
            for (unsigned i = 0; i < 5; ++i) setMultiSf(i, 864500000 - 400000 + 200000 * i, "7-12");
            for (unsigned i = 5; i < MULTI_SF_CHANNELS; ++i) removeMultiSf(i);
            used = 5;
        }
        removeStandardAndFsk();
        return used;
    }

    Json::Value& m_chip;
    RadioPlan& m_plan;
    const unsigned m_index;
};

// A missing channel is listed as disabled with frequency 0.
Json::Value tableEntry(const Json::Value& chan, bool present) {
    Json::Value entry(Json::objectValue);
    entry["enabled"] = present;
    entry["frequency"] = present ? unsignedOf(ConfigJson::member(chan, "chan_rx_freq")) : 0u;
    return entry;
}

// Writes ten entries starting at first: the eight multi-SF slots, then the standard channel at
// first + 8 and FSK at first + 9. Absent channels still take their slot, as disabled entries with
// zero bandwidth.
void fillChipTable(Json::Value& channels, unsigned first, const Json::Value& chip) {
    for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) {
        const std::string name = multiSfName(i);
        const bool present = ConfigJson::has(chip, name.c_str());
        Json::Value entry = tableEntry(ConfigJson::member(chip, name.c_str()), present);
        entry["bandwidth"] = present ? 125000 : 0;
        channels[first + i] = entry;
    }
    const Json::Value& standardChan = ConfigJson::member(chip, "chan_LoRa_std");
    const bool hasStandard = ConfigJson::has(chip, "chan_LoRa_std");
    Json::Value standard = tableEntry(standardChan, hasStandard);
    standard["bandwidth"] = hasStandard ? Json::Int(integerOf(ConfigJson::member(standardChan, "bandwidth"))) : 0;
    standard["spread_factor"] = hasStandard ? Json::Int(integerOf(ConfigJson::member(standardChan, "spread_factor"))) : 0;
    channels[first + 8] = standard;
    const Json::Value& fskChan = ConfigJson::member(chip, "chan_FSK");
    const bool hasFsk = ConfigJson::has(chip, "chan_FSK");
    Json::Value fsk = tableEntry(fskChan, hasFsk);
    fsk["bandwidth"] = hasFsk ? Json::Int(integerOf(ConfigJson::member(fskChan, "bandwidth"))) : 0;
    // The FSK entry always carries the text FSK as its spread factor, even when the chip has no
    // FSK channel.
    fsk["spread_factor"] = "FSK";
    channels[first + 9] = fsk;
}

// The board's fine-timestamp key: `lora`.`ftsKey`, else the one the board's
// document carried. There is no built-in key.
std::string fineTimestampKey(const Json::Value& boardDocumentKey) {
    const Json::Value& configured = loraKey("ftsKey");
    std::string key = configured.isString() ? configured.asString() : ConfigJson::text(boardDocumentKey);
    // Whitespace is stripped before the check, so a key written in spaced groups still counts as
    // 32 digits.
    key.erase(std::remove_if(key.begin(), key.end(), [](unsigned char c) { return std::isspace(c) != 0; }), key.end());
    // An invalid or empty key is only warned about; it is still returned and written as it is.
    if (key.size() != 32 || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        NRV_LOG_WARNING("No valid fine-timestamp key (32 hex digits) configured in ['lora']['ftsKey']");
    }
    return key;
}

}  // namespace

// Groups plan names into the 915, 868 and 2400 bands; any unknown name gives 0.
unsigned bandForPlan(const std::string& planName) {
    if (planName == "US915" || planName == "AU915" || isAs923Plan(planName) || planName == "KR920") return 915;
    if (planName == "EU868" || planName == "IN865" || planName == "RU864") return 868;
    if (planName == "ISM2400") return 2400;
    return 0;
}

// The counter shared by every ChipBuilder. Only build() changes it here, adding one per chip
// built.
unsigned& chipIndex() {
    static unsigned index = 0;
    return index;
}

void setRadioTxRange(Json::Value& radio, const RadioPlan& plan) {
    radio["rx_enable"] = true;
    radio["tx_enable"] = true;
    radio["tx_freq_min"] = plan.txFreqMin;
    radio["tx_freq_max"] = plan.txFreqMax;
}

void buildChipChannels(Json::Value& chip, RadioPlan& plan) {
    // A chip value that is not an object is replaced by an empty object before building.
    if (!chip.isObject()) chip = Json::Value(Json::objectValue);
    ChipBuilder(chip, plan).build();
}

// Replaces the whole packetForwarders table with a single forwarder whose 20 channels cover both
// chips: the first at 0–9 and the second at 10–19.
void publishChannelTable(const Json::Value& firstChip, const Json::Value& secondChip) {
    Json::Value table(Json::arrayValue);
    Json::Value channels(Json::arrayValue);
    fillChipTable(channels, 0, firstChip);
    fillChipTable(channels, 10, secondChip);
    table[0]["channels"] = channels;
    networkServerConfig()["packetForwarders"] = table;
}

// Builds one listen-before-talk entry per multi-SF slot of both chips, 16 in all, sharing the
// configured scan time and a fixed 4000 ms transmit time. Slots are appended whether or not the
// chip has that channel.
void buildLbtConf(Json::Value& lbt, const Json::Value& firstChip, const Json::Value& secondChip) {
    lbt["enable"] = true;
    lbt["rssi_target"] = Json::Int(integerOf(loraKey("lbtRssiTarget")));
    lbt["rssi_shift"] = Json::Int(integerOf(loraKey("lbtRssiOffset")));
    lbt["chan_cfg"] = Json::Value(Json::arrayValue);
    Json::Value entry(Json::objectValue);
    entry["scan_time_us"] = Json::Int(integerOf(loraKey("lbtScanTime")));
    entry["transmit_time_ms"] = 4000;
    for (const Json::Value* chip : {&firstChip, &secondChip}) {
        for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) {
            entry["freq_hz"] = ConfigJson::member(ConfigJson::member(*chip, multiSfName(i).c_str()), "chan_rx_freq");
            lbt["chan_cfg"].append(entry);
        }
    }
}

void buildArrayBoardConf(Json::Value& document, const std::string& planName) {
    Json::Value& board = document["SX1301_array_conf"][0];
    const Json::Value& publicMode = configKey("network", "public");
    bool isPublic = publicMode.isBool() && publicMode.asBool();
    // network.public counts as true when it is boolean true or the unsigned number 1.
    if (!isPublic) isPublic = publicMode.isUInt() && publicMode.asUInt() == 1;

    // A setting counts as present only when its key exists in the lora section; otherwise the
    // default on the same line applies.
    const auto present = [](const char* key) { return ConfigJson::has(ConfigJson::member(networkServerConfig(), "lora"), key); };
    const bool matchCrcError = present("ftsMatchCRCError") && truthOf(loraKey("ftsMatchCRCError"));
    // Configured values are narrowed to the int8 and int16 fields by plain casts.
    const int8_t ftsVersion = present("ftsVersion") ? static_cast<int8_t>(integerOf(loraKey("ftsVersion"))) : 1;
    const int8_t dspCount = present("nbDSP") ? static_cast<int8_t>(integerOf(loraKey("nbDSP"))) : 1;
    const int16_t roomTemperature = present("calTempRoom") ? static_cast<int16_t>(integerOf(loraKey("calTempRoom"))) : 22;
    const int16_t temperatureCode = present("calAD9361") ? static_cast<int16_t>(integerOf(loraKey("calAD9361"))) : 77;
    std::string fskSync = DEFAULT_FSK_SYNC;
    if (present("fskSYNC")) {
        const std::string configured = ConfigJson::text(loraKey("fskSYNC"));
        // A sync text of any other length falls back to the default, with a warning.
        if (configured.size() >= 3 && configured.size() <= 15) fskSync = configured;
        else NRV_LOG_WARNING("FSK SYNC invalid. Using the Default value");
    }
    const unsigned statInterval = present("dspStatInterval") ? unsignedOf(loraKey("dspStatInterval")) : 10;

    // The board listens across every multi-SF channel of both chips.
    const Json::Value& chips = ConfigJson::member(board, "SX1301_conf");
    const auto frequencyOf = [](const Json::Value& chip, unsigned index) {
        return unsignedOf(ConfigJson::member(ConfigJson::member(chip, multiSfName(index).c_str()), "chan_rx_freq"));
    };
    // A chip missing from SX1301_conf is read as this null value, which has no channels.
    const Json::Value noChip;
    const Json::Value& chip0 = chips.isArray() && chips.size() > 0 ? chips[0] : noChip;
    const Json::Value& chip1 = chips.isArray() && chips.size() > 1 ? chips[1] : noChip;
    // The range starts from chip 0's channel 0 and widens over every channel present in either
    // chip.
    uint32_t lowest = frequencyOf(chip0, 0);
    uint32_t highest = lowest;
    for (const Json::Value* chip : {&chip0, &chip1}) {
        for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) {
            if (!ConfigJson::has(*chip, multiSfName(i).c_str())) continue;
            lowest = std::min(lowest, frequencyOf(*chip, i));
            highest = std::max(highest, frequencyOf(*chip, i));
        }
    }

    board["board_type"] = "MASTER";
    // EU868 gets a 7 MHz board receive bandwidth; every other plan gets 13 MHz.
    board["board_rx_bw"] = planName == "EU868" ? 7000000 : 13000000;
    // The sum is taken in 64 bits before halving. For example, 867100000 and 868500000 give
    // 867800000.
    board["board_rx_freq"] = static_cast<uint32_t>((uint64_t(lowest) + highest) / 2);
    board["full_duplex"] = false;
    board["loramac_public"] = isPublic;
    board["FSK_sync"] = fskSync;
    board["nb_dsp"] = dspCount;
    // The key from the loaded document is passed in before it is overwritten, so it is the
    // fallback when lora.ftsKey is not a string.
    board["aes_key"] = fineTimestampKey(ConfigJson::member(board, "aes_key"));
    board["calibration_temperature_celsius_room"] = roomTemperature;
    board["calibration_temperature_code_ad9361"] = temperatureCode;
    board["fts_version"] = ftsVersion;
    board["fts_match_crc_error"] = matchCrcError;
    board["dsp_stat_interval"] = statInterval;
}

void buildGatewayConf(Json::Value& document, const std::string& gatewayEui) {
    Json::Value& gateway = objectMember(document, "gateway_conf");
    gateway["gateway_ID"] = normalisedGatewayId(gatewayEui);
    // The array board's autoquit default is 60, where the 2.4 GHz writer uses 10.
    setServerKeys(gateway, 60);
    if (isTrue(loraKey("dutyCycleEnabled"))) {
        gateway["duty_cycle_enabled"] = true;
        // The period and the ratio are copied only when each has a suitable numeric type;
        // otherwise any value already in the document stays.
        if (loraKey("dutyCyclePeriod").isInt64()) gateway["duty_cycle_period"] = loraKey("dutyCyclePeriod");
        if (loraKey("dutyCycleRatio").isDouble()) gateway["duty_cycle_ratio"] = loraKey("dutyCycleRatio").asDouble();
    } else {
        gateway["duty_cycle_enabled"] = false;
    }
    gateway["max_tx_power"] = 25;

    // A beaconInterval that is 0 or missing turns beacons off and removes any beacon_conf from the
    // document.
    if (unsignedOf(loraKey("beaconInterval")) != 0) {
        Json::Value& beacon = objectMember(gateway, "beacon_conf");
        beacon["period"] = loraKey("beaconInterval");
        beacon["freq_hz"] = loraKey("beaconFrequency");
        const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
        // Hopping uses the plan's beacon frequency count, or 1 without a current plan; with
        // beaconFreqHop false the count is 1.
        const unsigned hops = plan != nullptr ? plan->getBeaconFrequencyCount() : 1;
        beacon["freq_nb"] = truthOf(loraKey("beaconFreqHop")) ? hops : 1u;
        beacon["freq_step"] = 600000;
        // The beacon power written is beaconPower minus antennaGain; for example, 27 and 3 give
        // 24.
        beacon["power"] = Json::Int64(integerOf(loraKey("beaconPower")) - integerOf(loraKey("antennaGain")));
        beacon["infodesc"] = loraKey("beaconInfoDesc");
        unsigned spreadingFactor = 0;
        unsigned bandwidth = 0;
        // Both values stay 0 when there is no current channel plan.
        beaconModulation(spreadingFactor, bandwidth);
        beacon["datarate"] = spreadingFactor;
        beacon["bw_hz"] = bandwidth;
    } else {
        gateway.removeMember("beacon_conf");
    }

    Json::Value& gps = objectMember(document, "gps_conf");
    // Read through realOf, so a missing or text value becomes 0.0.
    gps["gw_latitude"] = realOf(loraKey("beaconLatitude"));
    gps["gw_longitude"] = realOf(loraKey("beaconLongitude"));
    gps["gw_altitude"] = 0;
    gps["fixed_altitude"] = false;
}
