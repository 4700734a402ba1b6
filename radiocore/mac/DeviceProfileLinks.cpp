/*
 * Links a device to a network or device profile by id and, when asked, stores the profile's row id
 * in the device's database row. Each setter first reads the profile already linked and returns at
 * once when its id already matches. Otherwise it sets the new id on the device, looks the profile
 * up again and stores that profile's row id. Profile fields are read under the profile's own
 * mutex. protocolVersion reads the MAC version text the same way and gives "1.0" when no device
 * profile is found.
 */
#include "Device/DeviceProfileLinks.h"

#include <mutex>

#include "Database/LoraDatabase.h"
#include "Device/Device.h"

namespace {

// The profile's row id and whether the profile is `id`, read under its lock.
template <typename Profile, typename IdMember>
bool readProfile(const std::shared_ptr<Profile>& profile, IdMember idMember, const std::string& id, int32_t& rowId) {
    std::lock_guard<std::mutex> guard(profile->mutex());
    // The row id is written whether or not the ids match, so a caller gets it even on a mismatch.
    rowId = profile->id;
    return (*profile).*idMember == id;
}

void storeLink(const Device& device, const char* column, int32_t rowId) {
    // With no current database nothing is written and no error is reported.
    if (ILoraDatabase* database = currentDatabase())
        database->updateDeviceFrequency(device.getDevAddr(), column, std::to_string(rowId));
}

}  // namespace

void setNetworkProfile(Device& device, const std::string& id, bool store) {
    int32_t rowId = -1;
    std::shared_ptr<NetworkProfile> linked = device.findNetworkProfile();
    // A device already linked to this id keeps its link and causes no database write.
    if (linked && readProfile(linked, &NetworkProfileFields::network_profile_id, id, rowId)) return;
    device.setNetworkProfileId(id);
    std::shared_ptr<NetworkProfile> profile = device.findNetworkProfile();
    // An id that names no known profile is still set on the device, but nothing is stored.
    if (!profile || !store) return;
    // Read again from the newly found profile, so the stored row id is its own and not that of the
    // profile linked before.
    readProfile(profile, &NetworkProfileFields::network_profile_id, id, rowId);
    storeLink(device, "network_profile_id", rowId);
}

void setDeviceProfile(Device& device, const std::string& id, bool store) {
    int32_t rowId = -1;
    std::shared_ptr<DeviceProfile> linked = device.findDeviceProfile();
    if (linked && readProfile(linked, &DeviceProfileFields::device_profile_id, id, rowId)) return;
    device.setDeviceProfileId(id);
    std::shared_ptr<DeviceProfile> profile = device.findDeviceProfile();
    if (!profile || !store) return;
    readProfile(profile, &DeviceProfileFields::device_profile_id, id, rowId);
    storeLink(device, "device_profile_id", rowId);
}

std::string protocolVersion(const Device& device) {
    std::shared_ptr<DeviceProfile> profile = device.findDeviceProfile();
    if (!profile) return "1.0";
    std::lock_guard<std::mutex> guard(profile->mutex());
    return profile->mac_version;
}
