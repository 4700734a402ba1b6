// The MAC address of the Wi-Fi interface, read from the interface tool.
#include <sstream>

#include "controllers/radio/RadioModels.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"
#include "nrv/System.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NO_MAC_ADDRESS = "00:00:00:00:00:00";

// The word after `label` in a tool's output, when it is a MAC address.
std::string macAfter(const std::string& output, const std::string& label) {
    const std::string::size_type found = output.find(label);
    if (found == std::string::npos) return std::string();
    std::istringstream rest(output.substr(found + label.size()));
    std::string word;
    rest >> word;
    return NRV::API::isValidMacAddress(word) ? word : std::string();
}

}  // namespace

std::string Wifi::getMacAddress() const {
    std::string output;
    System::execute("ifconfig", {"wlan0"}, output);
    const std::string address = macAfter(output, "HWaddr");
    return address.empty() ? NO_MAC_ADDRESS : address;
}

}  // namespace GWX
}  // namespace NRV
