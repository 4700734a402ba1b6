/*
 * Implements the device record model. It is built from the stored "system" collection or from a
 * given record and is always made an object. The cellular radio's two device nodes are written in
 * whenever a bounded product id is present. Readers go through findMember, so a missing or
 * mistyped member reads as empty or false. doValidate checks the expected members in a fixed order
 * and stops at the first failure. save creates the collection node before the base save runs.
 * buildFileTag picks its format by platform kind.
 */
#include "controllers/system/SystemSettings.h"

#include "controllers/system/Snmp.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "core/TextValidators.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

using namespace SystemRecord;

namespace {

const char* const PPP_DEVICE = "/dev/modem_at0";
const char* const COMMAND_DEVICE = "/dev/modem_at1";

// Inverse of getMode: any number other than the two passthrough values maps to the router text, so
// 7 gives "ROUTER".
const std::string& modeText(int32_t mode) {
    switch (mode) {
    case System::PPP_PASSTHROUGH: return MODE_PPP_PASSTHROUGH;
    case System::SERIAL_PASSTHROUGH: return MODE_SERIAL_PASSTHROUGH;
    default: return MODE_ROUTER;
    }
}

}  // namespace

// completeRecord runs only after the base constructor has loaded the stored record, so it sees the
// loaded product id.
System::System() : Model(Builder(NAME, NAME).setStrict(false).resolveDefaults()) { completeRecord(); }

// The given record is passed through setDefaults, and resolveDefaults is not called, unlike in the
// stored-record constructor.
System::System(const Json::Value& data) : Model(Builder(NAME, NAME).setStrict(false).setDefaults(data)) {
    completeRecord();
}

void System::completeRecord() {
    // A configuration without the collection still gets a record to fill.
    if (isNull()) Json::Value::operator=(Json::Value(Json::objectValue));
    // The ports are set only for a product id that is a text within MAX_STRING_LENGTH. Any other
    // value leaves "ppptty" and "cmdtty" as they are.
    const Json::Value* productId = NRV::API::findMember(*this, KEY_PRODUCT_ID);
    if (productId != nullptr && productId->isString() && productId->asString().size() <= MAX_STRING_LENGTH)
        setModemPorts(productId->asString());
}

System::~System() = default;

void System::setModemPorts(const std::string&) {
    (*this)[KEY_PPP_TTY] = PPP_DEVICE;
    (*this)[KEY_CMD_TTY] = COMMAND_DEVICE;
}

std::string System::textOf(const std::string& key) const {
    const Json::Value* member = NRV::API::findMember(*this, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Both look-ups go through findMember, so a missing "capabilities" object, a missing name or the
// text "true" all give false.
bool System::hasCapability(const std::string& name) const {
    const Json::Value* capabilities = NRV::API::findMember(*this, KEY_CAPABILITIES);
    const Json::Value* capability = capabilities != nullptr ? NRV::API::findMember(*capabilities, name) : nullptr;
    return capability != nullptr && capability->isBool() && capability->asBool();
}

// An unknown text reads as router, so setMode(getMode()) turns it into "ROUTER" while leaving the
// three valid texts unchanged.
int32_t System::getMode() const {
    const std::string mode = textOf(KEY_MODE);
    if (mode == MODE_PPP_PASSTHROUGH) return PPP_PASSTHROUGH;
    if (mode == MODE_SERIAL_PASSTHROUGH) return SERIAL_PASSTHROUGH;
    return ROUTER;
}

// An out-of-range number is not refused here. modeText maps it to the router text and the result
// is still true.
bool System::setMode(const int32_t& mode) {
    (*this)[KEY_MODE] = modeText(mode);
    return true;
}

std::string System::getDeviceId() const { return textOf(KEY_DEVICE_ID); }

std::string System::getUuid() const { return textOf(KEY_UUID); }

// The current time goes through localtime_r, so the tag's date follows the device's local time
// zone.
std::string System::buildFileTag() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return buildFileTag(Notifiers::instance().getPlatform(), local);
}

std::string System::buildFileTag(uint8_t platform, const std::tm& localTime) const {
    // For the TVK kind the release has its dots turned into underscores and is followed by the
    // date part of the date-time stamp. For example, "6.1.0" gives "6_1_0_" and then the date with
    // "/" replaced by "_".
    if (platform == Notifiers::TVK) {
        const std::string stamp = Text::replace(Text::date(localTime, Text::DATE_FORMAT_DATE_TIME), "/", "_");
        // When the stamp has no space, find returns npos and substr keeps the whole stamp.
        return Text::replace(textOf(KEY_FIRMWARE_RELEASE), ".", "_") + "_" + stamp.substr(0, stamp.find(' '));
    }
    // For other kinds the product id, the firmware with underscores for dots and the plain date
    // are joined by "_". A missing product id makes the tag start with "_".
    return textOf(KEY_PRODUCT_ID) + "_" + Text::replace(textOf(KEY_FIRMWARE), ".", "_") + "_" +
           Text::replace(Text::date(localTime, Text::DATE_FORMAT_DATE), "/", "_");
}

bool System::save() {
    // Only the call's effect matters, not the returned node. It must come before Model::save.
    getCollectionNode();
    return Model::save();
}

// The host name from the board's default file, mapped through Paths::map and trimmed, overrides
// the database default. The override is skipped when the file can't be read or when the defaults
// are neither an object nor null, because indexing those by key is not allowed.
Json::Value System::getDefaults() {
    Json::Value defaults = Database::getDefaultCollection(NAME);
    std::string hostName;
    if (NRV::System::readFile(Paths::map(HOSTNAME_DEFAULT_FILE), hostName) && (defaults.isObject() || defaults.isNull()))
        defaults[KEY_DEVICE_HOSTNAME] = Text::trim(hostName);
    return defaults;
}

// Built once on the first call. "bluetooth", "loraNetworkServer" and "flexibleSerialPort" are
// capability names that are not in this list, so a record need not carry them.
const std::vector<std::string>& System::requiredCapabilities() {
    static const std::vector<std::string> names = {
        CAPABILITY_WIFI,     CAPABILITY_EXTERNAL_SERIAL_PORT, CAPABILITY_CELL,    CAPABILITY_CELL_PPP,
        CAPABILITY_CELL_WWAN, CAPABILITY_GPS,                 CAPABILITY_LORA,    CAPABILITY_GPIO,
        CAPABILITY_RS232,    CAPABILITY_RS422,                CAPABILITY_RS485,   CAPABILITY_SERIAL,
        CAPABILITY_BATTERY,  CAPABILITY_NODE_RED,             CAPABILITY_ETH_SWITCH, CAPABILITY_DOCKER,
        CAPABILITY_TPM};
    return names;
}

// Stops at the first key that fails, so the later keys are not checked.
bool System::validateStrings(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        if (!validateString(key, MAX_STRING_LENGTH)) return false;
    }
    return true;
}

bool System::validateCapabilities(const Json::Value& capabilities) {
    for (const std::string& name : requiredCapabilities()) {
        if (!validateBoolIn(capabilities, name)) return false;
    }
    return true;
}

// The "ethSwitch" object must exist on every board. Only when the capability is true are "chip"
// and each port checked: a port must be an object with an unsigned "id" and a bounded "mac" text.
bool System::validateEthSwitch() {
    if (!validateObject(KEY_ETH_SWITCH)) return false;
    if (!hasCapability(CAPABILITY_ETH_SWITCH)) return true;
    const Json::Value& ethSwitch = *NRV::API::findMember(*this, KEY_ETH_SWITCH);
    if (!validateStringIn(ethSwitch, "chip", MAX_STRING_LENGTH) || !validateObjectIn(ethSwitch, "ports")) return false;
    const Json::Value& ports = *NRV::API::findMember(ethSwitch, "ports");
    // Ports are keyed by name, and an empty "ports" object passes.
    for (const std::string& name : ports.getMemberNames()) {
        if (!validateObjectIn(ports, name)) return false;
        const Json::Value& port = *NRV::API::findMember(ports, name);
        if (!validateUIntIn(port, "id") || !validateStringIn(port, "mac", MAX_STRING_LENGTH)) return false;
    }
    return true;
}

bool System::doValidate() {
    if (!validateString(KEY_DATETIME, MAX_STRING_LENGTH)) return false;
    // The datetime must first pass as a bounded string and then parse as a date-time.
    if (!NRV::API::isValidDateTime(textOf(KEY_DATETIME))) return fail("System invalid datetime.");
    if (!validateStrings({KEY_DEFAULT_DEVICE_NAME, KEY_DEVICE_NAME, KEY_DEVICE_HOSTNAME, KEY_UUID})) return false;
    if (!validateObject(KEY_CAPABILITIES) || !validateCapabilities(*NRV::API::findMember(*this, KEY_CAPABILITIES)))
        return false;
    if (!validateArray(KEY_ACCESSORY_CARDS)) return false;
    if (!validateStrings({KEY_FIRMWARE, KEY_FIRMWARE_RELEASE, KEY_FIRMWARE_IMAGE_ID})) return false;
    if (!validateBool(KEY_SIGNED_FIRMWARE_VALIDATION)) return false;
    if (!validateStrings({KEY_PRODUCT_ID, KEY_IMEI, KEY_IMSI, KEY_DEVICE_ID})) return false;
    if (!validateBool(KEY_DB_DIRTY) || !validateBool(KEY_RESTART_NEEDED)) return false;
    if (!validateStrings({KEY_OEM_STRING_1, KEY_OEM_STRING_2, KEY_LORA_EUI, KEY_LORA_PRODUCT_ID, KEY_LORA_HW_VERSION}))
        return false;
    if (!validateInt(KEY_LORA_FPGA_VERSION)) return false;
    if (!validateStrings({KEY_PLATFORM, KEY_MAC_ADDRESS, KEY_MAC_BLUETOOTH, KEY_MAC_WIFI})) return false;
    if (!validateEthSwitch()) return false;
    if (!validateString(KEY_MODE, MAX_STRING_LENGTH)) return false;
    const std::string mode = textOf(KEY_MODE);
    // Only the three mode texts pass. A record with any other text fails here even though getMode
    // would read it as router.
    if (mode != MODE_ROUTER && mode != MODE_PPP_PASSTHROUGH && mode != MODE_SERIAL_PASSTHROUGH)
        return fail("[" + KEY_MODE + "] must be " + MODE_ROUTER + ", " + MODE_PPP_PASSTHROUGH + ", or " +
                    MODE_SERIAL_PASSTHROUGH);
    return true;
}

}  // namespace GWX
}  // namespace NRV
