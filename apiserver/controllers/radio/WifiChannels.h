#pragma once
// The access point's channel setting: "AUTO" or a channel of the table.
#include <json/json.h>

namespace NRV {
namespace GWX {
namespace WifiChannels {

// True for the text "AUTO" and for an integer that names a channel of
// WifiKeys::CHANNELS; false for anything else (other texts, numbers in
// text form, reals, channels outside the table).
bool isValidChannel(const Json::Value& channel);

}  // namespace WifiChannels
}  // namespace GWX
}  // namespace NRV
