/*
 * Validates the GPS settings and decides the receiver chip. doValidate checks the "client",
 * "nmea", "server" and "coordinates" objects in that order and stops at the first failure. Each
 * object must exist as an object before its own validate method reads its members. getChipType
 * decides the chip once from the device record and keeps the answer; detectChip makes the same
 * decision for any record passed in. NMEA tag length errors go through complainAboutNmea, so their
 * text reads "[nmea][<member>] …".
 */
#include "controllers/radio/Gps.h"

#include <algorithm>
#include <cctype>

#include "controllers/radio/GpsKeys.h"
#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

using namespace GpsKeys;

namespace {

// The NMEA tag texts may hold 20 characters although the message says "less than".
const size_t MAX_NMEA_TAG_LENGTH = 20;
const char* const TOO_LONG = "] must be less than 20 characters in length.";

// The cast to unsigned char keeps std::toupper defined for bytes above 127. It makes the protocol
// check case-insensitive, so "udp" and "Tcp" pass.
std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

Gps::Gps() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

Gps::Gps(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data).resolveDefaults()) {}

Gps::~Gps() = default;

const std::string& Gps::getChipType() {
    // A function-local static is built once and thread-safely on the first call, so later calls
    // reuse the answer even if the device record changes.
    static const std::string chip = detectChip(System());
    return chip;
}

std::string Gps::detectChip(const System& system) {
    // Without the GPS capability the answer is "unknown". Three listed hardware versions give
    // "venus". Every other version, including a missing or non-string one, gives "u-blox".
    if (!system.hasCapability(SystemRecord::CAPABILITY_GPS)) return CHIP_UNKNOWN;
    const Json::Value& version = system[SystemRecord::KEY_HARDWARE_VERSION];
    const std::string hardware = version.isString() ? version.asString() : std::string();
    if (hardware == "GWXV1-0.0" || hardware == "GWX-0.0" || hardware == "GWX-0.1") return CHIP_VENUS;
    return CHIP_UBLOX;
}

bool Gps::doValidate() {
    if (!validateObject(KEY_CLIENT) || !validateClient((*this)[KEY_CLIENT])) return false;
    if (!validateObject(KEY_NMEA) || !validateNmea((*this)[KEY_NMEA])) return false;
    if (!validateObject(KEY_SERVER) || !validateServer((*this)[KEY_SERVER])) return false;
    return validateObject(KEY_COORDINATES) && validateCoordinates((*this)[KEY_COORDINATES]);
}

bool Gps::validateClient(const Json::Value& client) {
    // The protocol is first checked as a string within the length limit, so upperCase only ever
    // sees a string.
    if (!validateStringIn(client, KEY_PROTOCOL, MAX_STRING_LENGTH)) return false;
    const std::string protocol = upperCase(client[KEY_PROTOCOL].asString());
    if (protocol != "UDP" && protocol != "TCP") return fail("gps client protocol must be UDP or TCP", 400);
    return validateIpOrDomainIn(client, KEY_REMOTE_HOST) &&
           validateStringIn(client, KEY_PASSWORD, MAX_STRING_LENGTH) && validateBoolIn(client, KEY_ENABLED) &&
           validateUIntIn(client, KEY_PORT);
}

bool Gps::validateNmea(const Json::Value& nmea) {
    if (!validateStringIn(nmea, KEY_ID_PREFIX, MAX_STRING_LENGTH)) return false;
    // The length is counted in bytes. A 20-byte prefix passes; 21 bytes gives "[nmea][idPrefix]
    // must be less than 20 characters in length." with code 400.
    if (nmea[KEY_ID_PREFIX].asString().size() > MAX_NMEA_TAG_LENGTH) return complainAboutNmea(KEY_ID_PREFIX, TOO_LONG);
    if (!validateBoolIn(nmea, KEY_ENABLED) || !validateBoolIn(nmea, KEY_GLL) || !validateBoolIn(nmea, KEY_VTG) ||
        !validateBoolIn(nmea, KEY_GSV) || !validateUIntIn(nmea, KEY_INTERVAL))
        return false;
    // Checked whether or not NMEA output is on; without an interval the
    // sentence switches below are not looked at.
    if (nmea[KEY_INTERVAL].asUInt() == 0) return complainAboutNmea(KEY_INTERVAL, "] must be at least 1 second.");
    if (!validateBoolIn(nmea, KEY_GSA) || !validateBoolIn(nmea, KEY_RMC) || !validateBoolIn(nmea, KEY_GGA) ||
        !validateStringIn(nmea, KEY_ID, MAX_STRING_LENGTH))
        return false;
    if (nmea[KEY_ID].asString().size() > MAX_NMEA_TAG_LENGTH) return complainAboutNmea(KEY_ID, TOO_LONG);
    return true;
}

bool Gps::validateServer(const Json::Value& server) {
    return validateBoolIn(server, KEY_DUMP_SERIAL_PORT) && validateStringIn(server, KEY_PASSWORD, MAX_STRING_LENGTH) &&
           validateBoolIn(server, KEY_ENABLED) && validateUIntIn(server, KEY_PORT);
}

bool Gps::validateCoordinates(const Json::Value& coordinates) {
    return validateDoubleIn(coordinates, KEY_LONGITUDE) && validateDoubleIn(coordinates, KEY_LATITUDE) &&
           validateDoubleIn(coordinates, KEY_ALTITUDE) && validateDoubleIn(coordinates, KEY_TIMESTAMP) &&
           validateUIntIn(coordinates, KEY_NUM_SATELLITES) && validateUIntIn(coordinates, KEY_FIX_STATUS);
}

bool Gps::complainAboutNmea(const std::string& member, const std::string& text) {
    // Appends to errorText rather than replacing it, so any text already recorded stays in front.
    errorText += "[" + KEY_NMEA + "][" + member + text;
    errorCode = 400;
    return false;
}

}  // namespace GWX
}  // namespace NRV
