// The MAC settings of a session: configuration and channel-plan defaults,
// the profile targets, and the comparison that tells when MAC commands have
// to bring the device in line.
#include <cmath>

#include "Device/Device.h"
#include "Lora/ChannelPlan.h"
#include "ConfigValues.h"

namespace {

// These defaults apply when the "lora" configuration lacks the key.
constexpr uint8_t DEFAULT_RX1_DELAY = 1;
constexpr uint8_t DEFAULT_REDUNDANCY = 1;
constexpr uint8_t DEFAULT_ADR_ACK_LIMIT = 64;
constexpr uint8_t DEFAULT_ADR_ACK_DELAY = 32;
// Without a plan there is no regional limit: the top of the MaxEIRP table.
constexpr uint8_t UNLIMITED_MAX_EIRP = 36;
// Frequencies differing by less than these count as the same.
constexpr double RX2_FREQUENCY_TOLERANCE_MHZ = 0.01;
// 0.001 MHz is 1 kHz, and the RX2 tolerance of 0.01 MHz is 10 kHz.
constexpr double PING_SLOT_FREQUENCY_TOLERANCE_MHZ = 0.001;
// Beacon frequencies are compared in Hz, so this 1000 Hz equals the ping-slot tolerance given in
// MHz.
constexpr uint32_t BEACON_FREQUENCY_TOLERANCE_HZ = 1000;

// May be null, and every helper below checks it before use.
const Lora::ChannelPlan* plan() { return Lora::currentChannelPlan; }

// "lora" settings, read when needed; a missing or unusable value gives the
// fallback. Byte settings keep the low 8 bits.
uint8_t loraByte(const char* key, uint8_t fallback) {
    uint64_t value = 0;
    // Only the low 8 bits are kept: a configured 300 becomes 44.
    return ConfigValues::readUnsigned("lora", key, value) ? static_cast<uint8_t>(value) : fallback;
}

uint64_t loraUnsigned(const char* key, uint64_t fallback) {
    uint64_t value = 0;
    // Keeps the full 64-bit value.
    return ConfigValues::readUnsigned("lora", key, value) ? value : fallback;
}

bool loraFlag(const char* key) { return ConfigValues::isTrue("lora", key); }

// The session stores frequencies in MHz as float, and these wrappers convert through
// DeviceSession's own helpers.
float toMhz(uint64_t hz) { return DeviceSession::hzToMhz(hz); }
uint32_t toHz(float mhz) { return DeviceSession::mhzToHz(mhz); }

// The difference is taken in double. A difference exactly equal to the tolerance counts as the
// same frequency.
bool differ(float a, float b, double tolerance) {
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) > tolerance;
}

uint8_t planMaxEirp() {
    // The plan's device maximum transmit power becomes the MaxEIRP value, cast to a byte.
    return plan() != nullptr ? static_cast<uint8_t>(plan()->getDeviceMaxTxPower()) : UNLIMITED_MAX_EIRP;
}

uint8_t planBeaconDatarate() { return plan() != nullptr ? plan()->getBeaconDatarate() : 0; }

// A hopping plan's ping slots and beacons have no fixed frequency (0)
// unless the configuration asks for the fixed one.
uint32_t planPingSlotFrequencyHz() {
    if (plan() == nullptr) return 0;
    // A plan with frequency hopping gives 0 unless the "pingSlotFreqHop" flag is set.
    if (!loraFlag("pingSlotFreqHop") && plan()->hasFrequencyHopping()) return 0;
    return plan()->getPingSlotFrequency();
}

uint32_t planBeaconFrequencyHz() {
    if (plan() == nullptr) return 0;
    if (!loraFlag("beaconFreqHop") && plan()->hasFrequencyHopping()) return 0;
    // The qualified call runs ChannelPlan's own getPingSlotFrequency, not any override in the
    // current plan.
    return plan()->ChannelPlan::getPingSlotFrequency();
}

// The beacon frequency the server transmits on.
uint32_t serverBeaconFrequencyHz() {
    // A configured "beaconFrequency" takes precedence over the plan's value. The 64-bit
    // configuration value is cast to 32 bits.
    const uint64_t fromPlan = plan() != nullptr ? plan()->ChannelPlan::getPingSlotFrequency() : 0;
    return static_cast<uint32_t>(loraUnsigned("beaconFrequency", fromPlan));
}

template <typename T>
T settingOr(const Nullable<T>& field, T fallback) {
    // A null field gives the fallback.
    return field.isNull() ? fallback : field.value();
}

}  // namespace

// Returns every MAC setting of the session to its configuration or plan default. The channel texts
// are cleared, but the channel tables are not; resetChannels and resetDownlinkFrequencies handle
// those. Keys and counters are untouched.
void Device::resetSessionMacSettings() {
    DeviceSession& s = m_session;
    s.rx1_delay = loraByte("rx1Delay", DEFAULT_RX1_DELAY);
    s.rx1_datarate_offset = loraByte("rx1DatarateOffset", 0);
    s.rx2_datarate_index = loraByte("rx2Datarate", 0);
    s.rx2_frequency = toMhz(loraUnsigned("rx2Frequency", 0));
    s.channel_mask.clear();
    s.uplink_channels.clear();
    s.downlink_channels.clear();
    s.redundancy = loraByte("adrNBTrans", DEFAULT_REDUNDANCY);
    s.max_duty_cycle = 0;
    // Dwell times start at 1, while the profile dwell getters fall back to 0. So without a
    // configured or profile value, the dwell comparisons report a change.
    s.downlink_dwell_time = 1;
    s.uplink_dwell_time = 1;
    s.adr_ack_limit = DEFAULT_ADR_ACK_LIMIT;
    s.adr_ack_delay = DEFAULT_ADR_ACK_DELAY;
    s.ping_slot_periodicity = 0;
    s.is_class_b = 0;
    s.multicast = 0;
    s.max_eirp = planMaxEirp();
    s.ping_slot_datarate = planBeaconDatarate();
    s.ping_slot_frequency = toMhz(planPingSlotFrequencyHz());
    s.beacon_frequency = toMhz(planBeaconFrequencyHz());
    s.beacon_datarate = planBeaconDatarate();
}

// The order matters: defaults come first, then the plan's channels, then the device profile's
// overrides. Factory presets overwrite plan-loaded slots that share an index. Without a device
// profile, m_profilePending is set so that reapplyPendingProfile retries later. Redundancy is then
// taken from the network profile or configuration in every case and returned.
uint8_t Device::applyProfileSettings(int extraChannels) {
    resetSessionMacSettings();
    resetChannels(extraChannels);
    resetDownlinkFrequencies();

    const std::optional<DeviceProfileFields> profile = deviceProfileSettings();
    if (!profile) {
        m_profilePending = true;
    } else {
        DeviceSession& s = m_session;
        // A device that cannot join was set up by hand with these.
        if (!profile->supports_join) {
            // Only devices that cannot join take the RX settings from the device profile.
            s.rx1_delay = settingOr(profile->rx1_delay, s.rx1_delay);
            s.rx1_datarate_offset = settingOr(profile->rx1_datarate_offset, s.rx1_datarate_offset);
            s.rx2_datarate_index = settingOr(profile->rx2_datarate_index, s.rx2_datarate_index);
            s.rx2_frequency = settingOr(profile->rx2_frequency, s.rx2_frequency);
        }
        // Factory presets are used only when the plan supports CFList.
        if (!profile->factory_preset_freqs.empty() && plan() != nullptr && plan()->isCfListSupported())
            applyFactoryPresetChannels(profile->factory_preset_freqs);
        s.max_duty_cycle = settingOr(profile->max_duty_cycle, s.max_duty_cycle);
        s.max_eirp = settingOr(profile->max_eirp, s.max_eirp);
        // Ping-slot values are taken only for class B profiles.
        if (profile->supports_class_b) {
            s.ping_slot_periodicity = settingOr(profile->ping_slot_periodicity, s.ping_slot_periodicity);
            s.ping_slot_datarate = settingOr(profile->ping_slot_datarate, s.ping_slot_datarate);
            s.ping_slot_frequency = settingOr(profile->ping_slot_frequency, s.ping_slot_frequency);
        }
        m_profilePending = false;
    }
    m_session.redundancy = getProfileRedundancy();
    return m_session.redundancy;
}

void Device::reapplyPendingProfile() {
    // The pending profile is retried only before the first counted uplink and only once the device
    // profile is found. periodicCheck runs on every call either way.
    if (m_profilePending && findDeviceProfile() && m_session.up_counter == 0) applyProfileSettings(0);
    // The expiry walk visits live sessions here: their downlink upkeep.
    m_transmit.periodicCheck();
}

bool Device::checkProfileChanges() {
    // The flag is sticky: once true, it is returned without further checks. Without a network
    // profile, the flag is returned unchanged.
    if (m_settingsChanged || !findNetworkProfile()) return m_settingsChanged;
    m_settingsChanged = isRx1DelayChanged() || isRx1DatarateOffsetChanged() || isRx2FrequencyChanged() ||
                        isMaxDutyCycleChanged() || isMaxEirpChanged() || isPingSlotDatarateChanged() ||
                        isPingSlotFrequencyChanged() || isBeaconFrequencyChanged() || isAdrAckLimitChanged() ||
                        isAdrAckDelayChanged();
    // Dwell times and EIRP are commanded only where the region has them.
    const std::string channelPlan = ConfigValues::text("lora", "channelPlan");
    // AS923 plans, and AU915 when the device's MAC version is above 1.0.2, count as dwell regions.
    const bool dwellRegion = channelPlan.find("AS923") != std::string::npos ||
                             (channelPlan == "AU915" && getMacVersion() > MAC_1_0_2);
    // The dwell checks run only if nothing else has changed already.
    if (dwellRegion && !m_settingsChanged)
        m_settingsChanged = isUplinkDwellTimeChanged() || isDownlinkDwellTimeChanged() || isMaxEirpChanged();
    return m_settingsChanged;
}

// Every getter below follows the same pattern: the network profile's field when present and
// non-null, otherwise the configured value or its built-in default.
uint8_t Device::getProfileRx1Delay() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("rx1Delay", DEFAULT_RX1_DELAY);
    return profile ? settingOr(profile->rx1_delay, configured) : configured;
}

uint8_t Device::getProfileRx1DatarateOffset() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("rx1DatarateOffset", 0);
    return profile ? settingOr(profile->rx1_datarate_offset, configured) : configured;
}

uint8_t Device::getProfileRx2Datarate() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("rx2Datarate", 0);
    return profile ? settingOr(profile->rx2_datarate_index, configured) : configured;
}

float Device::getProfileRx2Frequency() const {
    const auto profile = networkProfileSettings();
    const float configured = toMhz(loraUnsigned("rx2Frequency", 0));
    return profile ? settingOr(profile->rx2_frequency, configured) : configured;
}

// Converts the profile's MHz value when present. Otherwise it returns the configured Hz value
// directly, with no float round trip.
uint32_t Device::getProfileRx2FrequencyHz() const {
    const auto profile = networkProfileSettings();
    if (profile && !profile->rx2_frequency.isNull()) return toHz(profile->rx2_frequency.value());
    return static_cast<uint32_t>(loraUnsigned("rx2Frequency", 0));
}

uint8_t Device::getProfileRedundancy() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("adrNBTrans", DEFAULT_REDUNDANCY);
    return profile ? settingOr(profile->redundancy, configured) : configured;
}

uint8_t Device::getProfileMaxDutyCycle() const {
    const auto profile = networkProfileSettings();
    // There is no configuration key for this setting, so the fallback is 0.
    return profile ? settingOr<uint8_t>(profile->max_duty_cycle, 0) : 0;
}

uint8_t Device::getProfileMaxEirp() const {
    const auto profile = networkProfileSettings();
    // The fallback chain runs from the profile to the "maxEIRP" setting, then to the plan's device
    // maximum power, and without a plan to 36.
    const uint8_t configured = loraByte("maxEIRP", planMaxEirp());
    return profile ? settingOr(profile->max_eirp, configured) : configured;
}

uint8_t Device::getProfileDownlinkDwellTime() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("dwelltimeDown", 0);
    return profile ? settingOr(profile->downlink_dwell_time, configured) : configured;
}

uint8_t Device::getProfileUplinkDwellTime() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("dwelltimeUp", 0);
    return profile ? settingOr(profile->uplink_dwell_time, configured) : configured;
}

uint8_t Device::getProfilePingSlotPeriodicity() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("pingSlotPeriodicity", 0);
    return profile ? settingOr(profile->ping_slot_periodicity, configured) : configured;
}

uint8_t Device::getProfilePingSlotDatarate() const {
    const auto profile = networkProfileSettings();
    // Without a configured value, the ping-slot datarate falls back to the plan's beacon datarate.
    const uint8_t configured = loraByte("pingSlotDatarate", planBeaconDatarate());
    return profile ? settingOr(profile->ping_slot_datarate, configured) : configured;
}

float Device::getProfilePingSlotFrequency() const {
    const auto profile = networkProfileSettings();
    // The fallback is the plan's ping-slot frequency, which is 0 for a hopping plan unless
    // "pingSlotFreqHop" is set.
    const float configured = toMhz(loraUnsigned("pingSlotFrequency", planPingSlotFrequencyHz()));
    return profile ? settingOr(profile->ping_slot_frequency, configured) : configured;
}

uint32_t Device::getProfilePingSlotFrequencyHz() const {
    const auto profile = networkProfileSettings();
    if (profile && !profile->ping_slot_frequency.isNull()) return toHz(profile->ping_slot_frequency.value());
    return static_cast<uint32_t>(loraUnsigned("pingSlotFrequency", planPingSlotFrequencyHz()));
}

uint8_t Device::getProfileAdrAckLimit() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("ADRAckLimit", DEFAULT_ADR_ACK_LIMIT);
    return profile ? settingOr(profile->adr_ack_limit, configured) : configured;
}

uint8_t Device::getProfileAdrAckDelay() const {
    const auto profile = networkProfileSettings();
    const uint8_t configured = loraByte("ADRAckDelay", DEFAULT_ADR_ACK_DELAY);
    return profile ? settingOr(profile->adr_ack_delay, configured) : configured;
}

bool Device::isRx1DelayChanged() const { return m_session.rx1_delay != getProfileRx1Delay(); }

bool Device::isRx1DatarateOffsetChanged() const {
    return m_session.rx1_datarate_offset != getProfileRx1DatarateOffset();
}

bool Device::isRx2DatarateChanged() const { return m_session.rx2_datarate_index != getProfileRx2Datarate(); }

// Frequencies within 0.01 MHz of each other are not a change.
bool Device::isRx2FrequencyChanged() const {
    return differ(m_session.rx2_frequency, getProfileRx2Frequency(), RX2_FREQUENCY_TOLERANCE_MHZ);
}

bool Device::isMaxDutyCycleChanged() const { return m_session.max_duty_cycle != getProfileMaxDutyCycle(); }

bool Device::isMaxEirpChanged() const { return m_session.max_eirp != getProfileMaxEirp(); }

bool Device::isDownlinkDwellTimeChanged() const {
    return m_session.downlink_dwell_time != getProfileDownlinkDwellTime();
}

bool Device::isUplinkDwellTimeChanged() const { return m_session.uplink_dwell_time != getProfileUplinkDwellTime(); }

bool Device::isPingSlotPeriodicityChanged() const {
    return m_session.ping_slot_periodicity != getProfilePingSlotPeriodicity();
}

bool Device::isPingSlotDatarateChanged() const {
    return m_session.ping_slot_datarate != getProfilePingSlotDatarate();
}

bool Device::isPingSlotFrequencyChanged() const {
    return differ(m_session.ping_slot_frequency, getProfilePingSlotFrequency(), PING_SLOT_FREQUENCY_TOLERANCE_MHZ);
}

bool Device::isAdrAckLimitChanged() const { return m_session.adr_ack_limit != getProfileAdrAckLimit(); }

bool Device::isAdrAckDelayChanged() const { return m_session.adr_ack_delay != getProfileAdrAckDelay(); }

// Compares against the server's beacon frequency, not the network profile. For example, 869525000
// Hz against 869526500 Hz differ by 1500 Hz, which exceeds 1000 Hz and counts as a change.
bool Device::isBeaconFrequencyChanged() const {
    const uint32_t session = getBeaconFrequencyHz();
    const uint32_t server = serverBeaconFrequencyHz();
    const uint32_t difference = session > server ? session - server : server - session;
    return difference > BEACON_FREQUENCY_TOLERANCE_HZ;
}
