// The writer shared by the first-generation (SX1301) and SX1302/SX1303
// cards: one concentrator with two radios per card, one or two cards. The
// two layouts differ in the section names, the listen-before-talk radio and
// how the card devices are named.
#include <cmath>
#include <cstdint>

#include "Forwarder/GlobalConf.h"
#include "Forwarder/GlobalConfSections.h"
#include "GlobalConfCommon.h"
#include "Lora/ChannelPlan.h"
#include "Process/ChannelPlanSetup.h"
#include "Process/ConfigJson.h"
#include "Process/HardwareFlags.h"
#include "Process/ProcessIdentity.h"
#include "Util/NetworkServerConfig.h"
#include "Util/TextUtil.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

using namespace GlobalConf;

namespace {

// Selects the layout of the document. SX1301 writes `SX1301_conf`, an `lbt_cfg` block and a single
// `spi_device`. SX130X writes `SX130x_conf`, an `sx1261_conf` block, fine timestamping and
// `com_path`.
enum class ChipLayout { SX1301, SX130X };

// Logged at error level for EU868, AS923 and KR920, and at warning level otherwise (see
// reportUnusableRadio1).
const char* const RADIO1_UNUSABLE = "Invalid frequency for radio 1, only radio 0 will be enabled";
// Compared against the whole first line of each board's hw-version file. Both boards must match
// before the band-based single-card choice is made.
const char* const DUAL_BAND_CARD = "PXBD-LORA-1.5";

enum class Region { US915, AU915, EU868, AS923, KR920, IN865, RU864, OTHER };

// Exact plan names map to one region each, but any name accepted by isAs923Plan maps to AS923.
// Only the exact name "AS923" takes the DR6/DR7 placement in buildStandardAndFskChannels; other
// AS923 names take the generic path.
Region regionOf(const std::string& planName) {
    if (planName == "US915") return Region::US915;
    if (planName == "AU915") return Region::AU915;
    if (planName == "EU868") return Region::EU868;
    if (isAs923Plan(planName)) return Region::AS923;
    if (planName == "KR920") return Region::KR920;
    if (planName == "IN865") return Region::IN865;
    if (planName == "RU864") return Region::RU864;
    return Region::OTHER;
}

// The configured centre of a region's radio 1; a missing key gets the
// region's default, stored back when `storeDefault` says so.
uint32_t configuredCentre(const char* key, uint32_t fallback, bool storeDefault) {
    // Only the presence of the key in the `lora` section is tested, not its type. A present but
    // non-numeric value therefore reads as 0 rather than the fallback.
    if (ConfigJson::has(ConfigJson::member(networkServerConfig(), "lora"), key)) return unsignedOf(loraKey(key));
    if (storeDefault) loraSection()[key] = fallback;
    return fallback;
}

// Whether radio 1 can be used at `centre` in the region; EU868 centres in the
// upper sub-band move to 869.4 MHz.
bool radio1Usable(Region region, uint32_t& centre, int32_t as923Offset) {
    // Regions without a case (US915, AU915, OTHER) always accept the centre. Bounds are inclusive,
    // compared as 64-bit values.
    switch (region) {
        case Region::EU868:
            if (within(centre, 863500000, 867500000)) return true;
            // Example: the EU default 869500000 falls in this band and becomes 869400000.
            // fillEu868Channels then uses the upper sub-band arrangement.
            if (within(centre, 869100000, 869500000)) {
                centre = 869400000;
                return true;
            }
            return false;
        case Region::AS923:
            // The AS923 offset moves the inner edges of both ranges. With offset 0, usable centres
            // are 915.5 to 922.6 MHz and 924.1 to 927.5 MHz, so the default 922600000 is accepted.
            return within(centre, 915500000, 922600000LL + as923Offset) ||
                   within(centre, 924100000LL + as923Offset, 927500000);
        case Region::KR920:
            // The KR920 default 922900000 is accepted only through the exact-match branch.
            return within(centre, 921300000, 921500000) || centre == 922900000;
        case Region::IN865:
            return within(centre, 866000000, 867000000);
        case Region::RU864:
            return within(centre, 864500000, 869500000);
        default:
            return true;
    }
}

// `text` stays empty when the file could not be read.
struct FileLine {
    bool opened = false;
    std::string text;
};

// The first line of a board file, and whether the file could be read.
FileLine readFirstLine(const std::string& boardPath) {
    FileLine line;
    std::string content;
    line.opened = NRV::System::readFile(NRV::Paths::map(boardPath), content);
    std::size_t offset = 0;
    // Only the first line is kept, read from the start of the content.
    if (line.opened) NRV::Text::getLine(content, offset, line.text);
    return line;
}

// Text shorter than three characters gives an empty string, which matches neither "868" nor "915"
// in placeFirstGenerationCards.
std::string lastThree(const std::string& text) { return text.size() >= 3 ? text.substr(text.size() - 3) : std::string(); }

class SingleChipWriter {
public:
    // The region and the AS923 offset are fixed at construction. Every later step reads them, so
    // one writer serves exactly one plan.
    SingleChipWriter(ChipLayout layout, const std::string& loraPath, const std::string& card1Eui,
                     const std::string& card2Eui, const std::string& planName)
        : m_layout(layout), m_loraPath(loraPath), m_card1Eui(card1Eui), m_card2Eui(card2Eui), m_planName(planName),
          m_region(regionOf(planName)), m_as923Offset(regionOffsets().as923) {}

    // The order matters. The LBT template and list must exist before the channel builders append
    // scan entries. The notch removal in buildStandardAndFskChannels must run before it is
    // re-added here. Card 1 is written before writeSecondCard edits the same document for card 2.
    bool run() {
        loadStartingDocument(m_document, false);
        const Json::Value& lbt = loraKey("lbtEnabled");
        // Only a boolean true enables listen-before-talk. A number or string reads as off.
        m_lbt = lbt.isBool() && lbt.asBool();
        NRV_LOG_INFO("Setup for global_conf.json for %s", m_planName.c_str());
        Json::Value& table = networkServerConfig()["packetForwarders"];
        // The `packetForwarders` table of the server configuration is rebuilt from scratch on
        // every run. Entry 0 records card 1's channels, and entry 1 is added only when a second
        // card is written.
        table = Json::Value(Json::arrayValue);
        table[0]["channels"] = Json::Value(Json::arrayValue);

        setUpListenBeforeTalk();
        buildFirstCardRadios();
        buildStandardAndFskChannels();
        // buildStandardAndFskChannels removes any `tx_notch_freq` from radio 0. It is put back
        // here only for these three plans, so other plans never carry one from the starting
        // document.
        if (m_planName == "EU868" || m_planName == "IN865" || m_planName == "RU864") radio(0)["tx_notch_freq"] = 129000;
        setRadios();
        table[0]["channels"] = channelRecord(m_radio0, m_radio1);
        setGatewayKeys();
        const bool secondCardWanted = placeCards();

        NRV_LOG_INFO("Write global_conf.json card 1");
        bool written = writeCardFile(m_loraPath, 1, m_document);
        // The second card is attempted even when card 1 failed, because writeSecondCard() is
        // evaluated before `written`. The result is true only if both files were written.
        if (secondCardWanted) written = writeSecondCard() && written;
        return written;
    }

private:
    // Each accessor goes through objectMember, so a section is replaced by an empty object if the
    // starting document holds a non-object there.
    Json::Value& chipConf() { return objectMember(m_document, m_layout == ChipLayout::SX1301 ? "SX1301_conf" : "SX130x_conf"); }
    Json::Value& gatewayConf() { return objectMember(m_document, "gateway_conf"); }
    Json::Value& channel(unsigned index) { return objectMember(chipConf(), multiSfName(index)); }
    Json::Value& radio(unsigned index) { return objectMember(chipConf(), "radio_" + std::to_string(index)); }
    Json::Value& standardChannel() { return objectMember(chipConf(), "chan_Lora_std"); }
    Json::Value& fskChannel() { return objectMember(chipConf(), "chan_FSK"); }

    // The scan list lives in a different place per layout: `lbt_cfg.chan_cfg` for SX1301,
    // `sx1261_conf.lbt.channels` otherwise.
    Json::Value& lbtList() {
        if (m_layout == ChipLayout::SX1301) return objectMember(chipConf(), "lbt_cfg")["chan_cfg"];
        return objectMember(objectMember(chipConf(), "sx1261_conf"), "lbt")["channels"];
    }

    // Resets the scan list to empty and builds `m_lbtTemplate`, which addLbtEntry and putRx2Entry
    // copy for each scanned frequency. The three `lora` values are cut to 32-bit Json::Int;
    // missing ones become 0.
    void setUpListenBeforeTalk() {
        const Json::Value rssiOffset = Json::Int(integerOf(loraKey("lbtRssiOffset")));
        const Json::Value rssiTarget = Json::Int(integerOf(loraKey("lbtRssiTarget")));
        const Json::Value scanTime = Json::Int(integerOf(loraKey("lbtScanTime")));
        m_lbtTemplate = Json::Value(Json::objectValue);
        m_lbtTemplate["freq_hz"] = 0;
        if (m_layout == ChipLayout::SX1301) {
            Json::Value& lbt = objectMember(chipConf(), "lbt_cfg");
            lbt["sx127x_rssi_offset"] = rssiOffset;
            lbt["chan_cfg"] = Json::Value(Json::arrayValue);
            lbt["rssi_target"] = rssiTarget;
            lbt["enable"] = m_lbt;
            m_lbtTemplate["scan_time_us"] = scanTime;
            return;
        }
        Json::Value& sx1261 = objectMember(chipConf(), "sx1261_conf");
        sx1261["rssi_offset"] = rssiOffset;
        objectMember(sx1261, "spectral_scan")["enable"] = false;
        Json::Value& lbt = objectMember(sx1261, "lbt");
        lbt["enable"] = m_lbt;
        lbt["channels"] = Json::Value(Json::arrayValue);
        lbt["rssi_target"] = rssiTarget;

        // Fine timestamping is off with mode "all_sf" unless `fineTimestampEnable` is a boolean. A
        // string `fineTimestampMode` is used only when timestamping ends up enabled.
        Json::Value fineTimestamp(Json::objectValue);
        fineTimestamp["enable"] = false;
        fineTimestamp["mode"] = "all_sf";
        const Json::Value& enable = loraKey("fineTimestampEnable");
        if (enable.isBool()) fineTimestamp["enable"] = enable.asBool();
        const Json::Value& mode = loraKey("fineTimestampMode");
        if (fineTimestamp["enable"].asBool() && mode.isString()) fineTimestamp["mode"] = mode.asString();
        chipConf()["fine_timestamp"] = fineTimestamp;

        m_lbtTemplate["bandwidth"] = 125000;
        m_lbtTemplate["scan_time_us"] = scanTime;
        // A `dwelltimeDown` of exactly 1 gives 400 ms. Any other value, including a missing one,
        // gives 4000 ms.
        m_lbtTemplate["transmit_time_ms"] = integerOf(loraKey("dwelltimeDown")) == 1 ? 400 : 4000;
    }

    void addLbtEntry(uint32_t frequency) {
        // With LBT off, no entries are added and the list stays as setUpListenBeforeTalk left it:
        // empty.
        if (!m_lbt) return;
        Json::Value entry = m_lbtTemplate;
        entry["freq_hz"] = frequency;
        lbtList().append(entry);
    }

    // The RX2 channel at `index` (appended when the list is that long).
    void putRx2Entry(unsigned index) {
        if (!m_lbt) return;
        Json::Value entry = m_lbtTemplate;
        entry["freq_hz"] = unsignedOf(loraKey("rx2Frequency"));
        Json::Value& list = lbtList();
        // An index past the end becomes an append. With 3 entries and index 7, the RX2 entry lands
        // at position 3. Within range, it overwrites the entry that was there.
        if (index > list.size()) index = list.size();
        list[index] = entry;
    }

    void setChannel(unsigned index, bool enable, int ifOffset, unsigned radioIndex) {
        Json::Value& chan = channel(index);
        chan["enable"] = enable;
        chan["if"] = ifOffset;
        chan["radio"] = radioIndex;
    }

    // Scans a channel where it is received: the centre of its radio plus its
    // IF. A radio without a centre has no channels to scan.
    void addLbtEntryFor(unsigned index, uint32_t radio0, uint32_t radio1) {
        const Json::Value& chan = channel(index);
        // Any radio value other than 1 counts as radio 0. Example: EU868 channel 0 on radio 0 at
        // 868500000 with IF -400000 is scanned at 868100000.
        const uint32_t centre = integerOf(chan["radio"]) == 1 ? radio1 : radio0;
        if (centre != 0) addLbtEntry(shifted(centre, integerOf(chan["if"])));
    }

    void reportUnusableRadio1(bool secondCard) {
        // In these regions an unusable radio 1 is logged as an error even for the second card,
        // without the "Card 2" prefix.
        if (m_region == Region::EU868 || m_region == Region::AS923 || m_region == Region::KR920) {
            NRV_LOG_ERROR("%s", RADIO1_UNUSABLE);
        } else if (secondCard) {
            NRV_LOG_WARNING("Card 2 : %s", RADIO1_UNUSABLE);
        } else {
            NRV_LOG_WARNING("%s", RADIO1_UNUSABLE);
        }
    }

    // Radio 1 at `centre`, checked for the region (and reported when
    // unusable).
    bool checkRadio1(uint32_t& centre, bool secondCard) {
        const bool usable = radio1Usable(m_region, centre, m_as923Offset);
        if (!usable) reportUnusableRadio1(secondCard);
        return usable;
    }

    // Falls back to sub-band 1 when the key is missing or outside 1 to 8, and stores 1 back into
    // the `lora` section. A valid value is returned without being written back.
    uint8_t subBand() {
        const Json::Value& configured = loraKey("frequencySubBand");
        const uint8_t subBand = static_cast<uint8_t>(unsignedOf(configured));
        if (configured.isNull()) {
            NRV_LOG_WARNING("Setting ['%s']['%s'] not found in config, using sub-band %d", "lora", "frequencySubBand", 1);
        } else if (subBand == 0 || subBand > 8) {
            NRV_LOG_WARNING("Invalid ['%s']['%s'] setting %d, using sub-band %d", "lora", "frequencySubBand", subBand, 1);
        } else {
            return subBand;
        }
        loraSection()["frequencySubBand"] = 1;
        return 1;
    }

    void fillEu868Channels(uint32_t radio0, uint32_t radio1, bool usable) {
        // Radio 0 carries channels 0 to 2 at IF -400000, -200000 and 0. Channels 3 to 7 on radio 1
        // get IF -1000000 + 200000 * i, which runs from -400000 (i = 3) to 400000 (i = 7). These
        // channels are enabled only when radio 1 is usable.
        for (unsigned i = 0; i < 3; ++i) setChannel(i, true, -400000 + 200000 * static_cast<int>(i), 0);
        if (!usable || within(radio1, 863500000, 867500000)) {
            for (unsigned i = 3; i < MULTI_SF_CHANNELS; ++i) setChannel(i, usable, -1000000 + 200000 * static_cast<int>(i), 1);
        } else {
            // Radio 1 at 869.4 MHz serves the channels of the upper sub-band.
            for (unsigned i = 3; i < MULTI_SF_CHANNELS; ++i) {
                channel(i)["enable"] = true;
                channel(i)["radio"] = 1;
            }
            // With radio 1 at 869400000 this gives channel 3 at 868800000 on radio 0, channels 4,
            // 5 and 6 at 869000000, 869525000 and 869800000 on radio 1, and channel 7 off.
            channel(3)["radio"] = 0;
            channel(3)["if"] = 300000;
            channel(4)["if"] = -400000;
            channel(5)["if"] = 125000;
            channel(6)["if"] = 400000;
            channel(7)["enable"] = false;
        }
        // Channel 3 of the 869.4 MHz arrangement is scanned on radio 0, where
        // it is received.
        for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) addLbtEntryFor(i, radio0, radio1);
        // With radio 1 usable, the RX2 frequency replaces the scan entry at index 7; otherwise it
        // replaces index 3. Both are subject to the append rule in putRx2Entry.
        putRx2Entry(usable ? 7 : 3);
    }

    void fillAs923Channels(uint32_t radio0, uint32_t radio1, bool usable, bool scanUnusableRadio1) {
        for (unsigned i = 0; i < 3; ++i) setChannel(i, true, -400000 + 200000 * static_cast<int>(i), 0);
        for (unsigned i = 3; i < MULTI_SF_CHANNELS; ++i) setChannel(i, usable, -1000000 + 200000 * static_cast<int>(i), 1);
        for (unsigned i = 0; i < 3; ++i) addLbtEntryFor(i, radio0, radio1);
        // Card 1 scans radio 1's channels only when radio 1 is usable. The second card passes
        // true, so it scans them even while they are disabled.
        if (usable || scanUnusableRadio1) {
            for (unsigned i = 3; i < MULTI_SF_CHANNELS; ++i) addLbtEntryFor(i, radio0, radio1);
        }
        // No RX2 entry is added when `rx2Frequency` equals 923200000 plus the AS923 offset.
        if (unsignedOf(loraKey("rx2Frequency")) != shifted(923200000, m_as923Offset)) putRx2Entry(usable ? 7 : 3);
    }

    void fillKr920Channels(uint32_t radio0, uint32_t radio1, bool usable) {
        for (unsigned i = 0; i < 3; ++i) setChannel(i, true, -400000 + 200000 * static_cast<int>(i), 0);
        for (unsigned i = 3; i < MULTI_SF_CHANNELS; ++i) setChannel(i, usable, -1000000 + 200000 * static_cast<int>(i), 1);
        for (unsigned i = 0; i < 3; ++i) addLbtEntryFor(i, radio0, radio1);
        if (usable) {
            for (unsigned i = 3; i < MULTI_SF_CHANNELS; ++i) {
                // With radio 1 at 922900000, channel 3 (IF -400000) falls on 922500000, the same
                // frequency as channel 2 on radio 0 (922500000, IF 0). It is skipped so that
                // frequency is not scanned twice.
                if (i == 3 && radio1 == 922900000) continue;
                addLbtEntryFor(i, radio0, radio1);
            }
        }
        putRx2Entry(usable ? 7 : 3);
    }

    void fillRu864Radio1Channels(bool usable) {
        // Channels 2 to 6 move to radio 1 at IF -800000 + 200000 * i, from -400000 (i = 2) to
        // 400000 (i = 6), overriding channel 2's radio-0 setting. Channel 7 is always off.
        for (unsigned i = 2; i < 7; ++i) setChannel(i, usable, -800000 + 200000 * static_cast<int>(i), 1);
        setChannel(7, false, 0, 0);
    }

    void buildFirstCardRadios() {
        // The SX1303 writer stores every missing regional default, the
        // first-generation writer only its region's.
        const bool storeAll = m_layout == ChipLayout::SX130X;
        // Each region's radio-1 centre is read here, whichever region is active, so that missing
        // defaults can be stored back according to `storeAll`.
        const auto centre = [&](const char* key, uint32_t fallback, Region region) {
            return configuredCentre(key, fallback, storeAll || m_region == region);
        };
        const uint32_t eu = centre("frequencyEU", 869500000, Region::EU868);
        const uint32_t as = centre("frequencyAS", 922600000, Region::AS923);
        const uint32_t kr = centre("frequencyKR", 922900000, Region::KR920);
        const uint32_t in = centre("frequencyIN", 866385000, Region::IN865);

        switch (m_region) {
            case Region::US915:
            case Region::AU915: {
                const uint32_t base = m_region == Region::US915 ? 902700000 : 915600000;
                // Radio 0 steps 1.6 MHz per sub-band and radio 1 sits 800 kHz above it. Example:
                // US915 sub-band 2 gives 904300000 and 905100000.
                m_radio0 = base + 1600000u * (subBand() - 1u);
                m_radio1 = m_radio0 + 800000;
                m_radio1Usable = true;
                m_txMin = m_region == Region::US915 ? 902000000 : 915000000;
                m_txMax = 928000000;
                for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) {
                    // The IF cycles -400000, -200000, 0, 200000 on each radio. Channels 0 to 3 go
                    // to radio 0 and channels 4 to 7 to radio 1.
                    setChannel(i, true, -400000 + 200000 * static_cast<int>(i % 4), i / 4);
                }
                return;
            }
            case Region::EU868:
                m_radio0 = 868500000;
                m_radio1 = eu;
                m_radio1Usable = checkRadio1(m_radio1, false);
                m_txMin = 863000000;
                m_txMax = 870000000;
                fillEu868Channels(m_radio0, m_radio1, m_radio1Usable);
                return;
            case Region::AS923:
                // Radio 0 is 923400000 with `lowerDefaultFrequency` set and 923600000 without,
                // then moved by the AS923 offset.
                m_radio0 = shifted(truthOf(loraKey("lowerDefaultFrequency")) ? 923400000 : 923600000, m_as923Offset);
                m_radio1 = as;
                m_radio1Usable = checkRadio1(m_radio1, false);
                m_txMin = 915000000;
                m_txMax = 928000000;
                fillAs923Channels(m_radio0, m_radio1, m_radio1Usable, false);
                return;
            case Region::KR920:
                m_radio0 = 922500000;
                m_radio1 = kr;
                m_radio1Usable = checkRadio1(m_radio1, false);
                m_txMin = 920900000;
                m_txMax = 923300000;
                fillKr920Channels(m_radio0, m_radio1, m_radio1Usable);
                return;
            case Region::IN865:
                m_radio0 = 865200000;
                m_radio1 = in;
                m_radio1Usable = checkRadio1(m_radio1, false);
                m_txMin = 865000000;
                m_txMax = 867000000;
                // Radio 0 at 865200000 puts these channels at 865062500, 865402500 and 865232500.
                setChannel(0, true, -137500, 0);
                setChannel(1, true, 202500, 0);
                setChannel(2, true, 32500, 0);
                for (unsigned i = 3; i < MULTI_SF_CHANNELS; ++i) {
                    setChannel(i, m_radio1Usable, -1000000 + 200000 * static_cast<int>(i), 1);
                }
                return;
            case Region::RU864:
                m_radio0 = 869100000;
                // There is no default here. A missing `frequencyRU` reads as 0, fails the RU864
                // range check, and leaves radio 1 unusable and disabled in setRadios.
                m_radio1 = unsignedOf(loraKey("frequencyRU"));
                m_radio1Usable = checkRadio1(m_radio1, false);
                m_txMin = 864000000;
                m_txMax = 870000000;
                // Channels 0 and 1 sit at 868900000 and 869100000 on radio 0. Only channels 0 to 6
                // are scanned, because channel 7 is always off.
                setChannel(0, true, -200000, 0);
                setChannel(1, true, 0, 0);
                fillRu864Radio1Channels(m_radio1Usable);
                for (unsigned i = 0; i < 7; ++i) addLbtEntryFor(i, m_radio0, m_radio1);
                return;
            // An unknown plan leaves both centres at 0 and keeps whatever channel settings the
            // starting document held.
            case Region::OTHER:
                return;
        }
    }

    // Puts a channel at `frequency` on whichever radio reaches it; a channel
    // that neither reaches is switched off.
    void place(Json::Value& chan, uint32_t frequency) {
        const auto distance = [](uint32_t centre, uint32_t f) { return std::fabs(double(centre) - double(f)); };
        // Radio 0 is preferred when both are within 400 kHz. Example: radio 0 at 923600000 and a
        // frequency of 923300000 gives radio 0 with IF -300000. A disabled channel keeps its
        // previous radio and IF.
        if (distance(m_radio0, frequency) <= 400000) {
            chan["radio"] = 0;
            chan["if"] = static_cast<int>(int64_t(frequency) - m_radio0);
        } else if (distance(m_radio1, frequency) <= 400000) {
            chan["radio"] = 1;
            chan["if"] = static_cast<int>(int64_t(frequency) - m_radio1);
        } else {
            chan["enable"] = false;
        }
    }

    void placeNearRadio0(Json::Value& chan, const char* key) {
        const uint32_t frequency = unsignedOf(loraKey(key));
        // A frequency more than 10 MHz from radio 0 is ignored, which includes a missing key read
        // as 0. The channel then keeps radio 0 and the IF set earlier.
        if (std::fabs(double(m_radio0) - double(frequency)) <= 10000000) place(chan, frequency);
    }

    void buildStandardAndFskChannels() {
        Json::Value& standard = standardChannel();
        Json::Value& fsk = fskChannel();
        standard["enable"] = true;
        standard["radio"] = 0;
        fsk["radio"] = 0;
        fsk["bandwidth"] = 125000;
        // The DR7 region offset is the FSK IF unless a region case below overrides it.
        fsk["if"] = regionOffsets().dr7;
        radio(0).removeMember("tx_notch_freq");

        const auto setStandard = [&](int spreadingFactor, int ifOffset, int bandwidth) {
            standard["spread_factor"] = spreadingFactor;
            standard["if"] = ifOffset;
            standard["bandwidth"] = bandwidth;
        };
        const auto setFskModulation = [&] {
            fsk["datarate"] = 50000;
            fsk["freq_deviation"] = 25000;
        };
        switch (m_region) {
            case Region::US915:
            case Region::AU915:
                setStandard(8, 300000, 500000);
                fsk["enable"] = false;
                return;
            case Region::KR920:
                // KR920 runs neither a standard LoRa channel nor an FSK channel.
                standard["enable"] = false;
                fsk["enable"] = false;
                return;
            case Region::IN865:
                setStandard(7, 300000, 250000);
                // IN865 still fills the standard channel's modulation but leaves it disabled.
                standard["enable"] = false;
                fsk["enable"] = true;
                setFskModulation();
                return;
            case Region::RU864:
                setStandard(7, -200000, 250000);
                standard["enable"] = true;
                fsk["enable"] = true;
                setFskModulation();
                fsk["if"] = 0;
                return;
            default:
                break;
        }
        // Only the exact plan name "AS923" reaches here. Any other plan that fell through, AS923
        // variants and EU868 included, uses the generic placement below.
        if (m_planName == "AS923") {
            standard["if"] = -200000;
            place(standard, unsignedOf(loraKey("frequencyDR6")));
            standard["spread_factor"] = 7;
            standard["bandwidth"] = 250000;
            fsk["enable"] = true;
            fsk["if"] = 0;
            place(fsk, unsignedOf(loraKey("frequencyDR7")));
            setFskModulation();
            return;
        }
        // The generic path is enabled with SF7 at 250 kHz and the DR6 region offset.
        // placeNearRadio0 may then move it to the configured DR6 frequency.
        setStandard(7, regionOffsets().dr6, 250000);
        placeNearRadio0(standard, "frequencyDR6");
        placeNearRadio0(fsk, "frequencyDR7");
        setFskModulation();
    }

    void setRadios() {
        const Json::Value rssiOffset = Json::Int(integerOf(loraKey("sxOffset")));
        Json::Value& radio0 = radio(0);
        radio0["enable"] = true;
        radio0["freq"] = m_radio0;
        radio0["tx_enable"] = true;
        radio0["tx_freq_min"] = m_txMin;
        radio0["tx_freq_max"] = m_txMax;
        radio0["rssi_offset"] = rssiOffset;
        Json::Value& radio1 = radio(1);
        // Radio 1 is enabled exactly when its centre is non-zero; `m_radio1Usable` is not
        // consulted. Only radio 0 may transmit, within the region's `m_txMin` to `m_txMax`.
        radio1["enable"] = m_radio1 != 0;
        radio1["freq"] = m_radio1;
        radio1["tx_enable"] = false;
        radio1["rssi_offset"] = rssiOffset;
    }

    // A channel on radio 1 while that radio has no centre, or on any radio index other than 0 or
    // 1, gets no `frequency` member.
    Json::Value channelEntry(const Json::Value& chan, uint32_t radio0, uint32_t radio1) {
        Json::Value entry(Json::objectValue);
        entry["enabled"] = truthOf(chan["enable"]);
        const int64_t radioIndex = integerOf(chan["radio"]);
        const int64_t ifOffset = integerOf(chan["if"]);
        if (radioIndex == 0) entry["frequency"] = shifted(radio0, ifOffset);
        else if (radioIndex == 1 && radio1 != 0) entry["frequency"] = shifted(radio1, ifOffset);
        return entry;
    }

    // The receive channels of the document as it stands.
    Json::Value channelRecord(uint32_t radio0, uint32_t radio1) {
        Json::Value channels(Json::arrayValue);
        for (unsigned i = 0; i < MULTI_SF_CHANNELS; ++i) {
            Json::Value entry = channelEntry(channel(i), radio0, radio1);
            entry["bandwidth"] = 125000;
            channels.append(entry);
        }
        const Json::Value& standardChan = standardChannel();
        Json::Value standard = channelEntry(standardChan, radio0, radio1);
        standard["bandwidth"] = Json::Int(integerOf(standardChan["bandwidth"]));
        standard["spread_factor"] = Json::Int(integerOf(standardChan["spread_factor"]));
        channels.append(standard);
        const Json::Value& fskChan = fskChannel();
        Json::Value fsk = channelEntry(fskChan, radio0, radio1);
        fsk["bandwidth"] = Json::Int(integerOf(fskChan["bandwidth"]));
        fsk["spread_factor"] = "FSK";
        channels.append(fsk);
        return channels;
    }

    void setGatewayKeys() {
        Json::Value& chip = chipConf();
        Json::Value& gateway = gatewayConf();
        chip["clksrc"] = 0;
        const Json::Value& antennaGain = loraKey("antennaGain");
        // For SX1301, a non-integer or missing gain leaves whatever the starting document held;
        // SX130X writes 0.
        if (isInteger(antennaGain)) chip["antenna_gain"] = antennaGain.asInt();
        else if (m_layout == ChipLayout::SX130X) chip["antenna_gain"] = 0;
        const Json::Value& maxTxPower = loraKey("maxTxPower");
        if (isInteger(maxTxPower)) gateway["max_tx_power"] = maxTxPower.asInt();
        gateway["gateway_ID"] = normalisedGatewayId(m_card1Eui);

        const bool isPublic = isPublicNetwork();
        chip["lorawan_public"] = isPublic;
        gateway["synch_word"] = isPublic ? 52 : 18;
        const Json::Value& syncWord = loraKey("syncWord");
        // A configured unsigned `syncWord` replaces the public or private choice. A value of 52
        // also sets `network.public` to 1 in the server configuration.
        if (isUnsigned(syncWord)) {
            if (syncWord.asUInt() == 52) ConfigJson::section(networkServerConfig(), "network")["public"] = 1;
            gateway["synch_word"] = syncWord.asUInt();
        }

        // The autoquit default passed in is 60.
        setServerKeys(gateway, 60);
        setDutyCycle(gateway);
        setBeacon(gateway);
        setGps(gateway);
    }

    static void setDutyCycle(Json::Value& gateway) {
        const Json::Value& forwarderMode = loraKey("packetForwarderMode");
        const Json::Value& enabled = loraKey("dutyCycleEnabled");
        // Duty cycling is off when `packetForwarderMode` is the boolean false or
        // `dutyCycleEnabled` is anything but a boolean true. Period and ratio are written only
        // when their types match.
        if ((forwarderMode.isBool() && !forwarderMode.asBool()) || !isTrue(enabled)) {
            gateway["duty_cycle_enabled"] = false;
            return;
        }
        gateway["duty_cycle_enabled"] = true;
        const Json::Value& period = loraKey("dutyCyclePeriod");
        // The period is stored multiplied by 60, so 60 becomes 3600.
        if (isInteger(period)) gateway["duty_cycle_period"] = Json::Int64(period.asInt64() * 60);
        const Json::Value& ratio = loraKey("dutyCycleRatio");
        if (ratio.isDouble()) gateway["duty_cycle_ratio"] = ratio.asDouble();
    }

    static void setBeacon(Json::Value& gateway) {
        // A missing, non-numeric or zero `beaconInterval` writes no beacon keys at all.
        if (unsignedOf(loraKey("beaconInterval")) == 0) return;
        gateway["beacon_period"] = loraKey("beaconInterval");
        gateway["beacon_freq_hz"] = loraKey("beaconFrequency");
        const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
        // The hop count comes from the current channel plan when there is one, otherwise 1. It is
        // used only when `beaconFreqHop` is true.
        const unsigned hops = plan != nullptr ? plan->getBeaconFrequencyCount() : 1;
        gateway["beacon_freq_nb"] = truthOf(loraKey("beaconFreqHop")) ? hops : 1u;
        gateway["beacon_freq_step"] = 600000;
        // The configured antenna gain is subtracted. Example: `beaconPower` 27 with `antennaGain`
        // 3 gives 24.
        gateway["beacon_power"] = Json::Int64(integerOf(loraKey("beaconPower")) - integerOf(loraKey("antennaGain")));
        gateway["beacon_infodesc"] = loraKey("beaconInfoDesc");
        unsigned spreadingFactor = 0;
        unsigned bandwidth = 0;
        beaconModulation(spreadingFactor, bandwidth);
        gateway["beacon_datarate"] = spreadingFactor;
        gateway["beacon_bw_hz"] = bandwidth;
    }

    void setGps(Json::Value& gateway) {
        const Json::Value& capabilities = ConfigJson::member(processIdentity().deviceInfo, "capabilities");
        // GPS is on only when the device capabilities are an object whose `gps` is a boolean true,
        // and `test.disableGPS` is not true.
        const bool hasGps = capabilities.isObject() && isTrue(ConfigJson::member(capabilities, "gps")) &&
                            !truthOf(configKey("test", "disableGPS"));
        if (hasGps) {
            gateway["gps"] = true;
            if (m_layout == ChipLayout::SX130X) gateway["gps_tty_path"] = "/dev/gpspipe";
            gateway["ref_latitude"] = realOf(loraKey("beaconLatitude"));
            gateway["ref_longitude"] = realOf(loraKey("beaconLongitude"));
        } else {
            gateway["gps"] = false;
            gateway["ref_latitude"] = 0;
            gateway["ref_longitude"] = 0;
        }
        gateway["ref_altitude"] = 0;
    }

    static const Json::Value& accessoryCards() {
        return ConfigJson::member(processIdentity().deviceInfo, "accessoryCards");
    }

    // The card devices of the first file; true when a second file is wanted.
    bool placeCards() {
        // Each path returns true when a second file is wanted. A second file also needs a
        // non-empty second-card EUI.
        if (m_layout == ChipLayout::SX1301) return placeFirstGenerationCards() && !m_card2Eui.empty();
        return placeSx1303Cards() && !m_card2Eui.empty();
    }

    void useSx1303Entry(const Json::Value& entry) {
        // Every SX1303 card entry supplies both SPI paths and the `tmp102` value. A missing
        // `tmp102` becomes 0.
        chipConf()["com_path"] = ConfigJson::text(ConfigJson::member(entry, "spiPath"));
        objectMember(chipConf(), "sx1261_conf")["spi_path"] = ConfigJson::text(ConfigJson::member(entry, "spiPath1261"));
        chipConf()["tmp102"] = Json::Int(integerOf(ConfigJson::member(entry, "tmp102")));
    }

    // A pair of cards for different bands runs the one for the plan's band
    // alone.
    bool placeSx1303Cards() {
        const Json::Value& cards = accessoryCards();
        const unsigned count = cards.isArray() ? cards.size() : 0;
        // With no accessory cards, fixed SPI paths are set only on access-point-3 hardware. No
        // second card is wanted either way.
        if (count == 0) {
            if (hardwareFlags().accessPoint3) {
                chipConf()["com_path"] = "/dev/spidev1.0";
                objectMember(chipConf(), "sx1261_conf")["spi_path"] = "/dev/spidev1.1";
            }
            return false;
        }
        useSx1303Entry(cards[0]);
        // Exactly two cards are needed for the band-based choice. Any other count keeps card 0 and
        // wants no second file.
        if (count != 2) return false;
        const std::string first = ConfigJson::text(ConfigJson::member(cards[0], "productId"));
        const std::string second = ConfigJson::text(ConfigJson::member(cards[1], "productId"));
        const unsigned band = bandForPlan(m_planName);
        const auto has = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
        bool useSecond = false;
        bool single = false;
        // Example: card 0 "E00" and card 1 "U00" with a 915 plan selects card 1 and its EUI alone.
        // With an 868 plan, card 0 is kept alone. Any other band keeps card 0 and still wants a
        // second file.
        if (has(first, "E00") && has(second, "U00")) {
            useSecond = band == 915;
            single = band == 915 || band == 868;
        } else if (has(first, "U00") && has(second, "E00")) {
            useSecond = band == 868;
            single = band == 915 || band == 868;
        }
        if (useSecond) {
            gatewayConf()["gateway_ID"] = normalisedGatewayId(m_card2Eui);
            useSx1303Entry(cards[1]);
        }
        return !single;
    }

    bool placeFirstGenerationCards() {
        Json::Value& gateway = gatewayConf();
        // The default device depends on the hardware. A string `spiPath` from card 0, or failing
        // that card 1, replaces it.
        gateway["spi_device"] = hardwareFlags().accessPoint3 ? "/dev/spidev0.0" : "/dev/spidev0.2";
        const Json::Value& cards = accessoryCards();
        const auto spiPathOf = [&](unsigned index) {
            return ConfigJson::member(cards.isArray() && index < cards.size() ? cards[index] : Json::Value(), "spiPath");
        };
        if (cards.isArray() && !cards.empty()) {
            if (spiPathOf(0).isString()) gateway["spi_device"] = spiPathOf(0).asString();
            else if (cards.size() > 1 && spiPathOf(1).isString()) gateway["spi_device"] = spiPathOf(1).asString();
        }

        const std::string io = "/sys/devices/platform/nrv-io/";
        const FileLine hw1 = readFirstLine(io + "ap1/hw-version");
        const FileLine hw2 = readFirstLine(io + "ap2/hw-version");
        const FileLine product1 = readFirstLine(io + "ap1/product-id");
        const FileLine product2 = readFirstLine(io + "ap2/product-id");
        // Unless all four board files read and both boards report the dual-band hardware version,
        // both cards run.
        if (!(hw1.opened && hw2.opened && product1.opened && product2.opened)) return true;
        if (hw1.text != DUAL_BAND_CARD || hw2.text != DUAL_BAND_CARD) return true;
        const std::string first = lastThree(product1.text);
        const std::string second = lastThree(product2.text);
        const unsigned band = bandForPlan(m_planName);
        // Only 915 and 868 plans run a single card; other bands run both.
        if (band != 915 && band != 868) return true;
        bool useSecond = false;
        // The last three characters of each product id name the card's band. Example: "868" on
        // board 1 and "915" on board 2 with a 915 plan selects board 2's SPI path and second-card
        // EUI, and only one file is written.
        if (first == "868" && second == "915") useSecond = band == 915;
        else if (first == "915" && second == "868") useSecond = band == 868;
        else return true;
        gateway["spi_device"] = ConfigJson::text(spiPathOf(useSecond ? 1 : 0));
        if (useSecond) gateway["gateway_ID"] = normalisedGatewayId(m_card2Eui);
        return false;
    }

    bool writeSecondCard() {
        NRV_LOG_INFO("Write global_conf.json card 2");
        // The same document that produced card 1's file is edited in place. Keys not set here or
        // in buildSecondCardRadios are carried over from card 1.
        Json::Value& gateway = gatewayConf();
        const Json::Value& cards = accessoryCards();
        if (m_layout == ChipLayout::SX1301) {
            // For SX1301, a two-card list without a string `spiPath` on card 1 keeps card 1's SPI
            // device. A list of any other size uses a fixed device.
            if (cards.isArray() && cards.size() == 2) {
                const Json::Value& spiPath = ConfigJson::member(cards[1], "spiPath");
                if (spiPath.isString()) gateway["spi_device"] = spiPath.asString();
            } else {
                gateway["spi_device"] = "/dev/spidev1.2";
            }
        } else {
            useSx1303Entry(cards[1]);
        }
        const Json::Value& address = loraKey("serverAddress2");
        gateway["server_address"] = address.isString() ? address.asString() : std::string("127.0.0.1");
        const auto port = [](const char* key, unsigned fallback) {
            const Json::Value& value = loraKey(key);
            // A port that is missing, not an unsigned value or zero takes the fallback, 1782 down
            // and 1780 up.
            return isUnsigned(value) && value.asUInt() != 0 ? value.asUInt() : fallback;
        };
        gateway["serv_port_down"] = port("downstreamPort2", 1782);
        gateway["serv_port_up"] = port("upstreamPort2", 1780);
        gateway["gateway_ID"] = normalisedGatewayId(m_card2Eui);

        uint32_t radio0 = m_radio0;
        uint32_t radio1 = m_radio1;
        // Works on copies of card 1's centres, so `m_radio0` and `m_radio1` stay as card 1's.
        buildSecondCardRadios(radio0, radio1);
        const bool written = writeCardFile(m_loraPath, 2, m_document);
        // Recorded after the file is written, using card 2's centres, as entry 1 of
        // `packetForwarders`.
        networkServerConfig()["packetForwarders"][1]["channels"] = channelRecord(radio0, radio1);
        return written;
    }

    // Radio 1 of the second card; radio 0 stays the first card's unless the
    // sub-band differs. `radio1` ends as the centre the second card's radio 1
    // is configured at.
    void buildSecondCardRadios(uint32_t& radio0, uint32_t& radio1) {
        bool usable = false;
        switch (m_region) {
            case Region::US915:
            case Region::AU915: {
                // The radios move only when `frequencySubBand2` is unsigned and differs from card
                // 1's sub-band. Example: US915 with 3 gives 905900000 and 906700000. Channel IFs
                // and radios stay as card 1 set them.
                const Json::Value& second = loraKey("frequencySubBand2");
                if (isUnsigned(second) && second.asUInt() != unsignedOf(loraKey("frequencySubBand"))) {
                    const uint32_t base = m_region == Region::US915 ? 902700000 : 915600000;
                    radio0 = base + 1600000u * (second.asUInt() - 1u);
                    radio1 = radio0 + 800000;
                    radio(0)["freq"] = radio0;
                    radio(1)["freq"] = radio1;
                }
                return;
            }
            case Region::EU868:
                // No default is applied: a missing `frequencyEU2` reads as 0 and leaves radio 1
                // unusable and disabled.
                radio1 = unsignedOf(loraKey("frequencyEU2"));
                usable = checkRadio1(radio1, true);
                // The scan list is emptied before the channels are refilled, so card 1's scan
                // entries are not carried into card 2's file.
                lbtList() = Json::Value(Json::arrayValue);
                fillEu868Channels(radio0, radio1, usable);
                break;
            case Region::AS923:
                // Unlike EU868 and RU864, missing AS and KR second-card centres take the region
                // default and are stored back.
                radio1 = configuredCentre("frequencyAS2", 922600000, true);
                usable = checkRadio1(radio1, true);
                lbtList() = Json::Value(Json::arrayValue);
                fillAs923Channels(radio0, radio1, usable, true);
                break;
            case Region::KR920:
                radio1 = configuredCentre("frequencyKR2", 922900000, true);
                usable = checkRadio1(radio1, true);
                lbtList() = Json::Value(Json::arrayValue);
                fillKr920Channels(radio0, radio1, usable);
                break;
            case Region::RU864:
                radio1 = unsignedOf(loraKey("frequencyRU2"));
                usable = checkRadio1(radio1, true);
                fillRu864Radio1Channels(usable);
                break;
            // IN865 and the remaining plans write card 2 with card 1's radios and channels
            // unchanged.
            default:
                return;
        }
        radio(0)["freq"] = radio0;
        radio(1)["freq"] = radio1;
        // Radio 1 is enabled by a non-zero centre alone, as in setRadios.
        radio(1)["enable"] = radio1 != 0;
    }

    ChipLayout m_layout;
    std::string m_loraPath;
    std::string m_card1Eui;
    std::string m_card2Eui;
    std::string m_planName;
    Region m_region;
    // AS923 offset in Hz, added to that region's default and range frequencies.
    int32_t m_as923Offset;

    // The one document both card files are written from. It starts as the loaded starting document
    // and is edited in place.
    Json::Value m_document;
    bool m_lbt = false;
    // Scan-entry prototype built by setUpListenBeforeTalk; each entry is a copy with `freq_hz`
    // filled in.
    Json::Value m_lbtTemplate;
    uint32_t m_radio0 = 0;
    uint32_t m_radio1 = 0;
    // Whether radio 1 passed the region check for card 1. It decides which RU864/IN865 channels
    // are enabled and which RX2 index is used.
    bool m_radio1Usable = false;
    // Transmit range for radio 0 in Hz, set per region. It stays 0 for OTHER.
    uint32_t m_txMin = 0;
    uint32_t m_txMax = 0;
};

// A new writer per call, so no state survives between writes.
bool writeSingleChipConfiguration(ChipLayout layout, const std::string& loraPath, const std::string& card1Eui,
                                  const std::string& card2Eui, const std::string& planName) {
    return SingleChipWriter(layout, loraPath, card1Eui, card2Eui, planName).run();
}

}  // namespace

// Writes the first-generation (SX1301) layout; true only when every file attempted was written.
bool WriteGlobalConfV1(const std::string& loraPath, const std::string& card1Eui, const std::string& card2Eui,
                       const std::string& planName) {
    return writeSingleChipConfiguration(ChipLayout::SX1301, loraPath, card1Eui, card2Eui, planName);
}

// Writes the SX1302/SX1303 layout; true only when every file attempted was written.
bool WriteGlobalConf(const std::string& loraPath, const std::string& card1Eui, const std::string& card2Eui,
                     const std::string& planName) {
    return writeSingleChipConfiguration(ChipLayout::SX130X, loraPath, card1Eui, card2Eui, planName);
}
