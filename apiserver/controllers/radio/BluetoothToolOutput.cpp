/*
 * Parsers for the text printed by the board's Bluetooth tools; they take captured output and run
 * no commands. Each reader picks fields by position in lines split on spaces or tabs, and falls
 * back to empty values when a line or field is missing. The LE scan reader also carries names from
 * the previous list across scans. It reports how the scan ended so the scanner can decide whether
 * to keep its old list.
 */
#include "controllers/radio/BluetoothToolOutput.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const SCAN_HEADER = "LE Scan ...";
const char* const UNKNOWN_NAME = "(unknown)";
// A device line holds an address, whose six groups bring five colons.
const std::ptrdiff_t DEVICE_LINE_COLONS = 5;

// Splits on newlines; a last line without a newline is still kept, and a "\r" stays part of its
// line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) result.push_back(line);
    return result;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
    std::string::size_type first = 0;
    while (first < text.size() && isBlank(text[first])) ++first;
    std::string::size_type end = text.size();
    while (end > first && isBlank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

// The name the last list gives `address`, else `name` itself.
std::string knownName(const std::string& name, const std::string& address, const Json::Value& previous) {
    // Only the exact text "(unknown)" is replaced, and if the previous list holds the address more
    // than once, the last match wins.
    if (name != UNKNOWN_NAME || !previous.isArray()) return name;
    std::string result = name;
    for (const Json::Value& entry : previous) {
        if (entry.isObject() && entry["address"].isString() && entry["address"].asString() == address &&
            entry["name"].isString()) {
            result = entry["name"].asString();
        }
    }
    return result;
}

// Used to drop repeats, so the first line for an address keeps its place and name.
bool listed(const Json::Value& devices, const std::string& address) {
    for (const Json::Value& entry : devices) {
        if (entry["address"].asString() == address) return true;
    }
    return false;
}

}  // namespace

Json::Value parseHciconfigName(const std::string& output) {
    Json::Value device(Json::objectValue);
    device["interface"] = "hci0";
    device["address"] = "";
    device["name"] = "";
    for (const std::string& line : lines(output)) {
        // Reading stops at the first empty line, so only the first adapter block counts.
        if (line.empty()) break;
        if (line.find("Address:") != std::string::npos) {
            const std::vector<std::string> fields = Text::split(line, ' ');
            // The third word is taken as the address without checking its form.
            if (fields.size() >= 3) device["address"] = fields[2];
        } else if (line.find("Name:") != std::string::npos) {
            const std::vector<std::string> fields = Text::split(line, ' ');
            if (fields.size() >= 2) {
                const std::string& quoted = fields[1];
                // The first and last characters are dropped as quotes, so 'gw' gives gw, and a
                // word shorter than two characters gives an empty name.
                device["name"] = quoted.size() < 2 ? std::string() : quoted.substr(1, quoted.size() - 2);
            }
        }
    }
    return device;
}

std::string parseHcitoolDevAddress(const std::string& output) {
    const std::vector<std::string> outputLines = Text::split(output, '\n');
    if (outputLines.size() < 2) return std::string();
    // For the second line "\thci0\t<address>", the tab split gives "", "hci0" and the address,
    // hence the third field.
    const std::vector<std::string> fields = Text::split(outputLines[1], '\t');
    return fields.size() >= 3 ? fields[2] : std::string();
}

BleScanResult parseBleScan(const std::string& output, const Json::Value& previous) {
    BleScanResult result;
    // Empty output counts as a complete scan with no devices, so the scanner replaces its list
    // with an empty one.
    if (output.empty()) return result;
    const std::vector<std::string> outputLines = lines(output);
    // The first line must equal the header exactly; any extra character on it, such as "\r", gives
    // FORMAT_ERROR.
    if (outputLines.front() != SCAN_HEADER) {
        result.outcome = BleScanResult::FORMAT_ERROR;
        result.offendingLine = outputLines.front();
        return result;
    }
    for (std::size_t i = 1; i < outputLines.size(); ++i) {
        const std::string& line = outputLines[i];
        if (line.empty()) continue;
        // A line with fewer than five colons, such as a message from the tool, ends the scan; the
        // devices parsed so far are kept.
        if (std::count(line.begin(), line.end(), ':') < DEVICE_LINE_COLONS) {
            result.outcome = BleScanResult::ENDED_EARLY;
            result.offendingLine = line;
            return result;
        }
        std::string::size_type start = 0;
        while (start < line.size() && isBlank(line[start])) ++start;
        std::string::size_type end = start;
        while (end < line.size() && !isBlank(line[end])) ++end;
        const std::string address = line.substr(start, end - start);
        // The name follows the address and one separator.
        const std::string name = end + 1 < line.size() ? trimmed(line.substr(end + 1)) : std::string();
        // Lines with enough colons but an invalid first word are skipped without ending the scan.
        if (!NRV::API::isValidMacAddress(address)) {
            NRV_LOG_DEBUG("[BTLESCANNER] BT Device had invalid mac address [%s] [%s]",
                          NRV::Text::forLog(address).c_str(), NRV::Text::forLog(name).c_str());
            continue;
        }
        if (listed(result.devices, address)) continue;
        Json::Value device(Json::objectValue);
        device["name"] = knownName(name, address, previous);
        device["address"] = address;
        result.devices.append(device);
        NRV_LOG_DEBUG("[BTLESCANNER] Found BT device [%s][%s]", device["name"].asCString(),
                      NRV::Text::forLog(address).c_str());
    }
    return result;
}

}  // namespace GWX
}  // namespace NRV
