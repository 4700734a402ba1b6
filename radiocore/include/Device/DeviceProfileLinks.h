#pragma once
// Linking a device to its network and device profile by id.
#include <string>

class Device;

// Makes `id` the device's network profile link unless its linked profile
// already has that id. With `store`, a link to a listed profile is written
// to the device's end_devices row (the profile's row id).
void setNetworkProfile(Device& device, const std::string& id, bool store);
// The same for the device profile.
void setDeviceProfile(Device& device, const std::string& id, bool store);
