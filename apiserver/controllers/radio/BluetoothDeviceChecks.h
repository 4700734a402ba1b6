#pragma once
// Checks shared by the classic and the Low Energy Bluetooth settings: the
// devices a scan listed and the saved devices.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

// The refusal of a listed device (a "name" text of at most 250 characters
// and an "address" that is a MAC address), or "" when it passes. An index
// of 0 or more puts "[devices][<index>] " in front.
std::string listedDeviceRefusal(const Json::Value& device, int index);

// The refusal of adding `device` to `savedDevices`: a saved device with the
// same "name", else one with the same "address"; "" when neither exists.
std::string savedDeviceConflict(const Json::Value& savedDevices, const Json::Value& device);

}  // namespace GWX
}  // namespace NRV
