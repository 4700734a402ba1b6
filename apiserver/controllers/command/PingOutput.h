#pragma once
// Pings as the ping commands see them: the interface words of a request
// turned into Linux interface names, and the ping program's output turned
// into a JSON result.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

// The Linux interface name of a request's interface word ("CELLULAR" gives
// "ppp0", "ANY" gives "" for no interface); a word not in the table is
// passed on unchanged. Case counts.
std::string pingInterfaceName(const std::string& word);
// The bridge an interface belongs to in the stored interface settings, in
// place of the interface itself; the name unchanged when it is in no bridge
// (and "" stays "").
std::string bridgeInterfaceName(const std::string& name);
// The upper-case form of an interface word an SMS command may name
// ("eth0" gives "ETH0"); "" for any other word, "LAN", "WAN" and "ANY"
// included.
std::string filterInterfaceName(const std::string& word);

// The ping program's output as {"address", "pings", "transmitted",
// "received", "lossPercentage", "totalTime", "roundTrip"}; members the output
// lacks are left out. Output without statistics gives {"error": output}.
Json::Value parsePingOutput(const std::string& output);
// The output from its "PING" header line on: what a ping program prints
// before it (warnings, -v diagnostics) would otherwise be read as the header.
// Output without such a line is returned whole.
std::string fromPingHeader(const std::string& output);

// `value` in fixed-point notation with `decimals` digits after the point.
std::string formatFixed(double value, int decimals);

}  // namespace GWX
}  // namespace NRV
