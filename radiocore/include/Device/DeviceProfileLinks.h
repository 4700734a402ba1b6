#pragma once
// Linking a device to its network and device profile by id, and what the
// events report of the linked device profile.
#include <string>

class Device;

// Makes `id` the device's network profile link unless its linked profile
// already has that id. With `store`, a link to a listed profile is written
// to the device's end_devices row (the profile's row id).
void setNetworkProfile(Device& device, const std::string& id, bool store);
// The same for the device profile.
void setDeviceProfile(Device& device, const std::string& id, bool store);
// The MAC version of the device's profile, "1.0" without a profile; the
// "protocol_version" of the events.
std::string protocolVersion(const Device& device);
