#pragma once
// Readers of the Bluetooth board tools' text output: the local adapter from
// "hciconfig hci0 name", the adapter address from "hcitool dev" and the
// devices of an LE scan ("/etc/init.d/wireless-conf ble-scan").
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

// {"interface": "hci0", "address", "name"} from the lines up to the first
// empty one: the third word of the "Address:" line, the second word of the
// "Name:" line without its enclosing quotes.
Json::Value parseHciconfigName(const std::string& output);

// The address field of the first adapter line of "hcitool dev" (the second
// line, "\thci0\t<address>"); empty when there is none.
std::string parseHcitoolDevAddress(const std::string& output);

// What an LE scan found, in the order of the output.
struct BleScanResult {
    enum Outcome {
        FORMAT_ERROR,  // the first line is not "LE Scan ..."; the list is not replaced
        COMPLETE,      // every line was read
        ENDED_EARLY,   // a line that is no device line ended the scan
    };
    Outcome outcome = COMPLETE;
    Json::Value devices{Json::arrayValue};  // [{"name", "address"}]
    std::string offendingLine;              // the first line, or the line that ended the scan
};

// Reads a scan's output. The first line for an address wins; a name
// "(unknown)" takes the name `previous` (the last list) has for the address.
BleScanResult parseBleScan(const std::string& output, const Json::Value& previous);

}  // namespace GWX
}  // namespace NRV
