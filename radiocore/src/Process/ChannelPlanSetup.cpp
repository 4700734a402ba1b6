/*
 * Fills in the "lora" section of the network server config with region defaults, then builds the
 * matching channel plan and publishes it through Lora::currentChannelPlan. setUpChannelPlan first
 * normalises the band name and rejects unsupported bands. It then writes defaults into the config
 * in place and stores AS923, DR6 and DR7 offsets in the shared regionOffsets(). Last, it calls
 * installChannelPlan, which reads the completed config and those offsets into one
 * ChannelPlanSettings, makes the plan and keeps it alive in a function-local owner.
 * applyConfiguredChannelMask only acts on an installed plan, so it must run after installation.
 */
#include "Process/ChannelPlanSetup.h"

#include <memory>
#include <string>

#include "Lora/ChannelPlan.h"
#include "Lora/ChannelPlanSettings.h"
#include "Lora/RegionalChannelPlans.h"
#include "Lora/SubBandChannelPlans.h"
#include "Process/ConfigJson.h"
#include "Process/HardwareFlags.h"
#include "Process/ProcessIdentity.h"
#include "Util/NetworkServerConfig.h"
#include "Util/TextUtil.h"
#include "nrv/Logger.h"

using ConfigJson::has;
using ConfigJson::member;

namespace {

// Plan names that `channelPlan` may carry, in the order they are checked.
const char* const PLAN_NAMES[] = {"ISM2400", "EU868", "US915", "AU915", "KR920",  "IN865",
                                  "AS923",   "AS923-1", "AS923-2", "AS923-3", "AS923-4", "RU864"};

// DR6 and DR7 offsets outside plus or minus 500000 are refused with a warning, and the value
// already in regionOffsets() is kept.
const int32_t DR_OFFSET_LIMIT = 500000;

// Sole owner of the installed plan, while Lora::currentChannelPlan holds a raw pointer to the same
// object.
std::unique_ptr<Lora::ChannelPlan>& ownedPlan() {
    static std::unique_ptr<Lora::ChannelPlan> plan;
    return plan;
}

// Returns null for any band not listed. Every AS923 variant gets the same class and is told apart
// only by settings.as923Offset.
std::unique_ptr<Lora::ChannelPlan> makePlan(const std::string& band, const Lora::ChannelPlanSettings& settings) {
    if (band == "ISM2400") return std::make_unique<Lora::ChannelPlan_ISM2400>(settings);
    if (band == "EU868") return std::make_unique<Lora::ChannelPlan_EU868>(settings);
    if (band == "US915") return std::make_unique<Lora::ChannelPlan_US915>(settings);
    if (band == "RU864") return std::make_unique<Lora::ChannelPlan_RU864>(settings);
    if (band == "AU915") return std::make_unique<Lora::ChannelPlan_AU915>(settings);
    if (band == "KR920") return std::make_unique<Lora::ChannelPlan_KR920>(settings);
    if (band == "IN865") return std::make_unique<Lora::ChannelPlan_IN865>(settings);
    if (isAs923Plan(band)) return std::make_unique<Lora::ChannelPlan_AS923>(settings);
    return nullptr;
}

// Must accept the same bands as makePlan. setUpChannelPlan checks it before completing the config,
// so installChannelPlan's own null check is only reached when it is called on its own.
bool isSupportedBand(const std::string& band) {
    return band == "ISM2400" || band == "EU868" || band == "US915" || band == "RU864" || band == "AU915" ||
           band == "KR920" || band == "IN865" || isAs923Plan(band);
}

// A named plan decides the band; the legacy band names are spelled out.
void normaliseBandName(Json::Value& lora) {
    // The channel plan name is read here but only used when the key is present. A name not in
    // PLAN_NAMES falls through to the legacy frequencyBand handling below.
    const std::string plan = ConfigJson::text(member(lora, "channelPlan"));
    if (has(lora, "channelPlan")) {
        for (const char* name : PLAN_NAMES) {
            if (plan == name) {
                // "AS923-1" is stored as plain "AS923", while the other variants keep their
                // suffix. For example, channelPlan "AS923-3" gives frequencyBand "AS923-3", which
                // isAs923Plan then routes to the offset handling.
                lora["frequencyBand"] = plan == "AS923-1" ? std::string("AS923") : plan;
                return;
            }
        }
    }
    const std::string band = ConfigJson::text(member(lora, "frequencyBand"));
    // Only the bare numbers "915" and "868" are rewritten; any other frequencyBand text is left
    // for isSupportedBand to judge.
    if (band == "915") lora["frequencyBand"] = "US915";
    else if (band == "868") lora["frequencyBand"] = "EU868";
}

// True for any value jsoncpp can return as a 64-bit integer, so every "is it set" test in this
// file uses this one rule.
bool isInteger(const Json::Value& value) { return value.isInt64(); }

void setAs923Offset(const Json::Value& lora, const std::string& band) {
    int32_t& offset = regionOffsets().as923;
    // Variant offsets in Hz. For "AS923" and "AS923-1", the offset keeps whatever regionOffsets()
    // already holds. An integer frequencyAS_Offset in the config overrides either case.
    if (band == "AS923-2") offset = -1800000;
    else if (band == "AS923-3") offset = -6600000;
    else if (band == "AS923-4") offset = -5900000;
    const Json::Value& configured = member(lora, "frequencyAS_Offset");
    if (configured.isInt()) offset = configured.asInt();
}

// An uplink dwell-time limit rules out the datarates below 2.
void applyAs923DwellTime(Json::Value& lora) {
    const Json::Value& dwellTimeUp = member(lora, "dwelltimeUp");
    // Only a dwelltimeUp equal to exactly 1 applies the limit; any other value or type leaves the
    // section untouched.
    if (!(isInteger(dwellTimeUp) && dwellTimeUp.asInt64() == 1)) return;
    for (const char* key : {"maxDatarate", "minDatarate"}) {
        const Json::Value& value = member(lora, key);
        // A missing or integer value below 2 becomes 2, so minDatarate 0 turns into 2. A non-null
        // non-integer value is left as it is.
        if (value.isNull() || (isInteger(value) && value.asInt64() < 2)) lora[key] = 2;
    }
    // These defaults are written before readDatarateOffset runs, so under a dwell limit they
    // become the DR6 and DR7 offsets unless the config gave integers.
    if (!isInteger(member(lora, "frequencyOffsetDR6"))) lora["frequencyOffsetDR6"] = -200000;
    if (!isInteger(member(lora, "frequencyOffsetDR7"))) lora["frequencyOffsetDR7"] = 0;
}

void limitIn865Datarates(Json::Value& lora) {
    for (const char* key : {"maxDatarate", "minDatarate"}) {
        const Json::Value& value = member(lora, key);
        // A present value that is not unsigned, or that equals 6, becomes 5. For example, 6
        // becomes 5 and "6" as text becomes 5, but 7 is kept.
        if (!value.isNull() && (!value.isUInt() || value.asUInt() == 6)) lora[key] = 5;
    }
}

uint32_t defaultRx2Frequency(const Json::Value& root, const std::string& band) {
    if (band == "ISM2400") return 2423000000u;
    if (band == "US915" || band == "AU915") {
        const Json::Value& publicMode = member(member(root, "network"), "public");
        // Public unless network.public is the unsigned value 0.
        const bool isPublic = !(publicMode.isUInt() && publicMode.asUInt() == 0);
        if (isPublic) return 923300000u;
        // Computed as the board does, unsigned 32-bit: sub-band 0 wraps to
        // one channel below the first.
        const uint32_t subBand = static_cast<uint32_t>(ConfigJson::unsignedOr(member(member(root, "lora"), "frequencySubBand"), 0));
        // For example, sub-band 2 gives 923300000 + 600000 = 923900000, and sub-band 8 gives
        // 927500000.
        return 923300000u + 600000u * (subBand - 1u);
    }
    if (band == "EU868") return 869525000u;
    if (band == "AS923") return 923200000u;
    // The other AS923 variants shift 923.2 MHz by the offset set in setAs923Offset, which must run
    // first. AS923-2 with its default -1800000 gives 921400000.
    if (isAs923Plan(band)) return static_cast<uint32_t>(923200000LL + regionOffsets().as923);
    if (band == "KR920") return 921900000u;
    if (band == "IN865") return 866550000u;
    if (band == "RU864") return 869100000u;
    return 0;
}

void completeRx2Frequency(Json::Value& root, const std::string& band) {
    Json::Value& lora = root["lora"];
    const Json::Value& configured = member(lora, "rx2Frequency");
    // A nonzero unsigned value from the config is kept; a missing, zero or non-unsigned value is
    // replaced by the band default.
    if (configured.isUInt() && configured.asUInt() != 0) return;
    lora["rx2Frequency"] = defaultRx2Frequency(root, band);
}

void readDatarateOffset(const Json::Value& lora, const char* key, int32_t& offset, const char* warning) {
    const Json::Value& value = member(lora, key);
    // A missing or non-integer key leaves the offset as it was, with no warning.
    if (!isInteger(value)) return;
    const int64_t configured = value.asInt64();
    if (configured >= -DR_OFFSET_LIMIT && configured <= DR_OFFSET_LIMIT) {
        offset = static_cast<int32_t>(configured);
    } else {
        // The warning reports the offset that stays in use, not the rejected value.
        NRV_LOG_WARNING(warning, static_cast<long>(offset));
    }
}

void completeListenBeforeTalk(Json::Value& lora, const std::string& band) {
    // LBT is off unless the config gives a boolean.
    if (!member(lora, "lbtEnabled").isBool()) lora["lbtEnabled"] = false;

    const std::string country = ConfigJson::text(member(lora, "country"));
    // For JAPAN2, an explicit lbtRssiTarget is never replaced. This line only fills the value when
    // the key is absent entirely.
    if (has(lora, "country") && !has(lora, "lbtRssiTarget") && country == "JAPAN2") lora["lbtRssiTarget"] = -80;
    if (!isInteger(member(lora, "lbtRssiTarget"))) {
        if (band == "KR920") lora["lbtRssiTarget"] = -65;
        else if (band == "AS923") lora["lbtRssiTarget"] = -80;
        // The country rule runs after the band rule, so KR920 with country JAPAN1 and no integer
        // target ends up at -80, not -65.
        if (country == "JAPAN1" || country == "JAPAN2") lora["lbtRssiTarget"] = -80;
    }

    if (!isInteger(member(lora, "lbtScanTime"))) lora["lbtScanTime"] = country == "JAPAN2" ? 128 : 5000;
}

void completeRssiOffsets(Json::Value& root) {
    const HardwareFlags& hardware = hardwareFlags();
    // SX1303 cards and accessPoint3 hardware share one set of defaults (30 and -215); all other
    // hardware gets -4 and -162.
    const bool newerRadio = hardware.sx1303Card || hardware.accessPoint3;
    Json::Value& lora = root["lora"];
    if (!isInteger(member(lora, "lbtRssiOffset"))) lora["lbtRssiOffset"] = newerRadio ? 30 : -4;
    if (!isInteger(member(lora, "sxOffset"))) lora["sxOffset"] = newerRadio ? -215 : -162;
    Json::Value& forwarder = ConfigJson::section(root, "packetForwarder");
    // The packet forwarder's sxOffset is defaulted on its own, independent of any lora.sxOffset
    // the config sets.
    if (!isInteger(member(forwarder, "sxOffset"))) forwarder["sxOffset"] = newerRadio ? -215 : -162;
}

}  // namespace

// Written during setUpChannelPlan and read by installChannelPlan. Calling installChannelPlan alone
// reuses whatever offsets the last setup left.
RegionOffsets& regionOffsets() {
    static RegionOffsets offsets;
    return offsets;
}

bool setUpChannelPlan() {
    Json::Value& root = networkServerConfig();
    // With neither key present, it fails before anything in the config is changed.
    if (!has(member(root, "lora"), "frequencyBand") && !has(member(root, "lora"), "channelPlan")) {
        NRV_LOG_ERROR("Must supply region frequency band and channel plan.");
        return false;
    }
    Json::Value& lora = root["lora"];
    normaliseBandName(lora);
    const std::string band = ConfigJson::text(member(lora, "frequencyBand"));
    // By this point normaliseBandName may already have rewritten frequencyBand, even though setup
    // fails.
    if (!isSupportedBand(band)) {
        NRV_LOG_ERROR("Unsupported channel plan %s.", band.c_str());
        return false;
    }

    // Every key the plan reads is completed before it is built: the plans
    // take their settings once, when they are made.
    if (isAs923Plan(band)) {
        setAs923Offset(lora, band);
        applyAs923DwellTime(lora);
    }
    if (band == "IN865") limitIn865Datarates(lora);
    if (band == "ISM2400") Lora::ChannelPlanSettings::storeIsm2400Defaults(lora);
    completeRx2Frequency(root, band);
    // Must follow applyAs923DwellTime, which may have just filled frequencyOffsetDR6 and
    // frequencyOffsetDR7.
    readDatarateOffset(lora, "frequencyOffsetDR6", regionOffsets().dr6, "Invalid DR6 offset, using default %ld");
    readDatarateOffset(lora, "frequencyOffsetDR7", regionOffsets().dr7, "Invalid DR7 offset, using default %ld");
    completeListenBeforeTalk(lora, band);
    completeRssiOffsets(root);
    // The plan is built only after every default above has been written into the config.
    return installChannelPlan();
}

bool installChannelPlan() {
    const Json::Value& root = networkServerConfig();
    const Json::Value& lora = member(root, "lora");
    const std::string band = ConfigJson::text(member(lora, "frequencyBand"));

    // Settings come from the config as it stands; installChannelPlan completes no defaults itself.
    Lora::ChannelPlanSettings settings = Lora::ChannelPlanSettings::fromConfig(root);
    settings.as923Offset = regionOffsets().as923;
    settings.frequencyOffsetDR6 = regionOffsets().dr6;
    settings.frequencyOffsetDR7 = regionOffsets().dr7;
    settings.hardware.cardHwVersion = ConfigJson::text(member(processIdentity().card1Info, "hwVersion"));
    settings.hardware.secondConcentrator = hardwareFlags().sixteenChannel;
    settings.hardware.cardIsLora21 = hardwareFlags().v2Card;

    std::unique_ptr<Lora::ChannelPlan> plan = makePlan(band, settings);
    if (!plan) {
        NRV_LOG_ERROR("Unsupported channel plan %s.", band.c_str());
        return false;
    }
    // Only the US915 and AU915 plans get a sub-band, defaulting to 0 when the key is absent.
    if (band == "US915" || band == "AU915") {
        plan->setFrequencySubBand(static_cast<uint8_t>(ConfigJson::unsignedOr(member(lora, "frequencySubBand"), 0)));
    }
    // The pointer is switched to the new plan first. The move assignment below then destroys the
    // previously installed plan.
    Lora::currentChannelPlan = plan.get();
    ownedPlan() = std::move(plan);
    return true;
}

void applyConfiguredChannelMask() {
    // Does nothing until installChannelPlan has succeeded.
    if (Lora::currentChannelPlan == nullptr) return;
    const Json::Value& mask = member(member(networkServerConfig(), "lora"), "channelMask");
    // A missing, non-text or empty channelMask is passed as an empty string.
    Lora::currentChannelPlan->setChannelMask(ConfigJson::isNonEmptyString(mask) ? mask.asString() : std::string());
}
