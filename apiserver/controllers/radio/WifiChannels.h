#pragma once
// The access point's channel setting: "AUTO" or a channel of the table.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {
namespace WifiChannels {

// True for the text "AUTO" and for an integer that names a channel of
// WifiKeys::CHANNELS; false for anything else (other texts, numbers in
// text form, reals, channels outside the table).
bool isValidChannel(const Json::Value& channel);

// The stored form: true for "AUTO" and for the plain decimal text of a
// channel of the table ("13", "165"); false for anything else ("auto",
// "+13", " 13", "15").
bool isValidChannelText(const std::string& text);

// Every channel of the table in ascending order, each followed by a blank:
// "0 1 2 ... 196 ".
std::string channelList();

}  // namespace WifiChannels
}  // namespace GWX
}  // namespace NRV
