// The MAC addresses of the Wi-Fi interface and the Bluetooth adapter, read
// from the board's tools.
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

// The first adapter address in "hcitool dev" output ("\thci0\t<mac>" lines).
std::string firstAdapterAddress(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, address;
        if (words >> name >> address && NRV::API::isValidMacAddress(address)) return address;
    }
    return std::string();
}

bool isTrue(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isBool() && member->asBool();
}

}  // namespace

std::string Wifi::getMacAddress() const {
    std::string output;
    System::execute("ifconfig", {"wlan0"}, output);
    const std::string address = macAfter(output, "HWaddr");
    return address.empty() ? NO_MAC_ADDRESS : address;
}

std::string Bluetooth::getMacAddress() const {
    const Json::Value* stored = NRV::API::findMember(*this, "mac");
    if (stored != nullptr && stored->isString() && !stored->asString().empty()) return stored->asString();
    if (!isTrue(*this, "enabled")) return NO_MAC_ADDRESS;
    std::string output;
    System::execute("hcitool", {"dev"}, output);
    const std::string address = firstAdapterAddress(output);
    return address.empty() ? NO_MAC_ADDRESS : address;
}

}  // namespace GWX
}  // namespace NRV
