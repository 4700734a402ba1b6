/*
 * Checks the time synchronisation settings before they are stored. The polling time, enabled flag
 * and server list are checked by type, then each server as an IP address or domain name. The time
 * zone must match a line of the board's zone list, which readTimeZones builds from a file and
 * creates on first need. scalarText turns each server element into text so the model's check can
 * see it.
 */
#include "controllers/system/Sntp.h"

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "sntp";
const char* const COLLECTION = "sntp";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_POLLING_TIME = "pollingTime";
const char* const KEY_SERVERS = "servers";
const char* const KEY_SERVER = "server";
const char* const KEY_TIME_ZONE = "timeZone";
const char* const TIME_ZONES_FILE = "/var/run/config/timezones";

}  // namespace

bool scalarText(const Json::Value& value, std::string& text) {
    if (value.isArray() || value.isObject()) return false;
    if (value.isNull()) text.clear();
    else if (value.isBool()) text = value.asBool() ? "true" : "false";
    else text = NRV::API::Model::numberToString(value);
    return true;
}

Json::Value readTimeZones() {
    const std::string file = NRV::Paths::map(TIME_ZONES_FILE);
    if (!NRV::System::fileExists(file)) {
        // Runs only when the file is absent, so later calls reuse the stored list instead of
        // running the command again.
        NRV::System::runShell(NRV::System::shellCommand("list-timezones", {}) + " > " + NRV::System::shellQuote(file));
    }
    std::string text;
    NRV::System::readFile(file, text);
    Json::Value zones(Json::arrayValue);
    std::size_t start = 0;
    // Example: "UTC\nEurope/Paris\n" gives ["UTC","Europe/Paris"]. The final newline adds no empty
    // entry, because start then equals the size; an empty line between others does become an empty
    // entry.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        zones.append(text.substr(start, end - start));
        start = end + 1;
    }
    return zones;
}

Sntp::Sntp() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

Sntp::~Sntp() = default;

bool Sntp::doValidate() {
    // The type checks come first so the loop below can walk servers as an array.
    if (!validateUInt(KEY_POLLING_TIME) || !validateBool(KEY_ENABLED) || !validateArray(KEY_SERVERS)) return false;
    for (const Json::Value& server : (*this)[KEY_SERVERS]) {
        // Each element is checked as a member "server", which the refusal names.
        Json::Value holder(Json::objectValue);
        std::string text;
        if (!scalarText(server, text)) {
            return fail(std::string("[") + KEY_SERVER + "] is not a valid ip address or domain name");
        }
        holder[KEY_SERVER] = text;
        if (!validateIpOrDomainIn(holder, KEY_SERVER)) return false;
    }
    if (!validateString(KEY_TIME_ZONE, MAX_STRING_LENGTH)) return false;
    const std::string zone = (*this)[KEY_TIME_ZONE].asString();
    // A zone passes only as an exact, case-sensitive match of a whole line. The list is read fresh
    // on each check, so a zone added to the file is accepted at once.
    for (const Json::Value& known : readTimeZones()) {
        if (known.asString() == zone) return true;
    }
    return fail(std::string("[") + KEY_TIME_ZONE + "] invalid timezone value");
}

}  // namespace GWX
}  // namespace NRV
