/*
 * Derives a device's profile settings from the ids it holds. A lookup finds the shared profile in
 * the process-wide list under the list's mutex. The settings are then copied under the profile's
 * own mutex, and each getter reads from that copy. When no profile is found, the getter falls back
 * to a default: class "A", the device's default MAC version, or the built-in acknowledgement
 * time-outs.
 */
#include <mutex>

#include "Device/Device.h"
#include "Device/ProfileLists.h"
#include "ConfigValues.h"

namespace {

constexpr uint32_t MS_PER_SECOND = 1000;
constexpr uint32_t DEFAULT_CLASS_B_ACK_TIMEOUT_MS = 5000;
constexpr uint32_t DEFAULT_CLASS_C_ACK_TIMEOUT_MS = 5000;

// The list lock is held only for the lookup; the profile's fields are read afterwards under its
// own mutex.
template <typename List>
auto findProfile(List& list, const std::string& id) {
    std::lock_guard<std::mutex> guard(list.mutex());
    return list.list().find(id);
}

}  // namespace

// The id is not checked against the list. An unknown id only makes later lookups find nothing, so
// the getters' defaults apply.
bool Device::setNetworkProfileId(const std::string& id) {
    m_networkProfileId = id;
    return true;
}

bool Device::setDeviceProfileId(const std::string& id) {
    m_deviceProfileId = id;
    return true;
}

std::shared_ptr<NetworkProfile> Device::findNetworkProfile() const {
    return findProfile(networkProfileList(), m_networkProfileId);
}

std::shared_ptr<DeviceProfile> Device::findDeviceProfile() const {
    return findProfile(deviceProfileList(), m_deviceProfileId);
}

// Profiles change under their own lock (cloud and console updates); the
// settings are copied under it so that no text is read while it changes.
std::optional<NetworkProfileFields> Device::networkProfileSettings() const {
    std::shared_ptr<NetworkProfile> profile = findNetworkProfile();
    if (!profile) return std::nullopt;
    std::lock_guard<std::mutex> guard(profile->mutex());
    return static_cast<const NetworkProfileFields&>(*profile);
}

std::optional<DeviceProfileFields> Device::deviceProfileSettings() const {
    std::shared_ptr<DeviceProfile> profile = findDeviceProfile();
    if (!profile) return std::nullopt;
    std::lock_guard<std::mutex> guard(profile->mutex());
    return static_cast<const DeviceProfileFields&>(*profile);
}

// The profile's text must match exactly. For example, "1.0.3" gives MAC_1_0_3, while "1.0.1" or a
// missing device profile gives m_defaultMacVersion.
int Device::getMacVersion() const {
    static const struct {
        const char* text;
        int version;
    } VERSIONS[] = {{"1.0", MAC_1_0},   {"1.0.2", MAC_1_0_2}, {"1.0.3", MAC_1_0_3},
                    {"1.0.4", MAC_1_0_4}, {"1.1", MAC_1_1},     {"1.1.1", MAC_1_1_1}};
    const std::optional<DeviceProfileFields> profile = deviceProfileSettings();
    if (!profile) return m_defaultMacVersion;
    for (const auto& entry : VERSIONS)
        if (profile->mac_version == entry.text) return entry.version;
    return m_defaultMacVersion;
}

// When there is no device profile this returns false and leaves revision unchanged.
bool Device::getRegParamsRevision(std::string& revision) const {
    const std::optional<DeviceProfileFields> profile = deviceProfileSettings();
    if (!profile) return false;
    revision = profile->reg_params_revision;
    return true;
}

std::string Device::getDeviceClass() const {
    const std::optional<NetworkProfileFields> profile = networkProfileSettings();
    return profile ? profile->device_class : std::string("A");
}

// "B" gives 1 and "C" gives 2. "A", any other text or a missing network profile gives 0.
int Device::getDeviceClassNumber() const {
    const std::string deviceClass = getDeviceClass();
    if (deviceClass == "B") return 1;
    if (deviceClass == "C") return 2;
    return 0;
}

bool Device::isClassA() const {
    const std::optional<NetworkProfileFields> profile = networkProfileSettings();
    return !profile || profile->device_class == "A";
}

bool Device::isClassBDevice() const {
    // A session with multicast 1 counts as class B whatever the profile says; multicast 2 does the
    // same for class C.
    if (m_session.multicast == 1) return true;
    const std::optional<NetworkProfileFields> profile = networkProfileSettings();
    return profile && profile->device_class == "B";
}

bool Device::isClassCDevice() const {
    if (m_session.multicast == 2) return true;
    const std::optional<NetworkProfileFields> profile = networkProfileSettings();
    return profile && profile->device_class == "C";
}

// The network profile's time-out wins over the device profile's.
uint32_t Device::getClassBAckTimeout() const {
    // Profile values are in seconds. For example, a device profile of 3 and a network profile of 8
    // give 8000 ms; with neither set the result is 5000.
    uint32_t timeout = DEFAULT_CLASS_B_ACK_TIMEOUT_MS;
    if (const auto device = deviceProfileSettings(); device && !device->class_b_timeout.isNull())
        timeout = device->class_b_timeout.value() * MS_PER_SECOND;
    if (const auto network = networkProfileSettings(); network && !network->class_b_timeout.isNull())
        timeout = network->class_b_timeout.value() * MS_PER_SECOND;
    return timeout;
}

uint32_t Device::getClassCAckTimeout() const {
    // A configured value is taken directly as milliseconds and replaces the default. Profile
    // values, converted from seconds, then override it in the same order as for class B.
    uint64_t configured = DEFAULT_CLASS_C_ACK_TIMEOUT_MS;
    ConfigValues::readUnsigned("lora", "classCAckTimeout", configured);
    uint32_t timeout = static_cast<uint32_t>(configured);
    if (const auto device = deviceProfileSettings(); device && !device->class_c_timeout.isNull())
        timeout = device->class_c_timeout.value() * MS_PER_SECOND;
    if (const auto network = networkProfileSettings(); network && !network->class_c_timeout.isNull())
        timeout = network->class_c_timeout.value() * MS_PER_SECOND;
    return timeout;
}
