/*
 * Validates the network server's settings and builds their defaults from the board's LoRa cards. A
 * table of sections names each expected key and its kind. doValidate checks a few top-level keys,
 * then walks the table, then the whitelist and the address range. It stops at the first failure,
 * with errorText and errorCode left by the base validators or by fail. EUIs and addresses are
 * checked as hex text and compared by the number addressValue folds them to. getDefaults starts
 * from the default collection and asks the IO tool for each card's product id to pick the band and
 * channel plan.
 */
#include "controllers/lora/LoraNetwork.h"

#include <cctype>
#include <map>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/SystemSettings.h"
#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

namespace {

const char* const COLLECTION = "loraNetwork";
// Ordinary text settings share the base model's length limit.
const uint32_t TEXT = NRV::API::Model::MAX_STRING_LENGTH;
// The packet forwarder's whole configuration fits in this one setting.
const uint32_t LONG_TEXT = 10000;
// The highest end the address range may have; the range messages below write it as FF:FF:FF:FE.
const uint64_t LAST_ADDRESS = 0xFFFFFFFEull;
// Hex digits in either case plus the three separators an EUI or address may use.
const char* const HEX_CHARACTERS = "0123456789abcdefABCDEF-.:";

// Each kind selects one validator in validateSections.
enum class Kind { BOOL, TEXT, LONG_TEXT, INT, UINT, DOUBLE, UINT64, EUI };

struct Field {
    const char* key;
    Kind kind;
};

struct Section {
    const char* name;
    std::vector<Field> fields;
};

// Every section with its keys, in the order they are checked. The whitelist
// and address range have rules of their own and come after.
const std::vector<Section>& sections() {
    // Built once on first use; within a section the keys are checked in this order, and the first
    // bad key ends validation.
    static const std::vector<Section> table = {
        {"lora",
         {{"enabled", Kind::BOOL},          {"reducedPacketUpdates", Kind::BOOL},
          {"skipPacketForwarderFieldCheck", Kind::BOOL},
          {"frequencyBand", Kind::UINT},    {"frequencyBand2", Kind::UINT},
          {"channelPlan", Kind::TEXT},      {"channelMask", Kind::TEXT},
          {"frequencySubBand", Kind::UINT}, {"frequencyEU", Kind::UINT},
          {"frequencyAS", Kind::UINT},      {"frequencyKR", Kind::UINT},
          {"frequencyIN", Kind::UINT},      {"frequencyRU", Kind::UINT},
          {"maxTxPower", Kind::UINT},       {"deviceQueueSize", Kind::UINT},
          {"rx1DatarateOffset", Kind::UINT}, {"rx2Datarate", Kind::UINT},
          {"packetForwarderMode", Kind::BOOL}, {"packetForwarderConfig", Kind::LONG_TEXT},
          {"netID", Kind::TEXT},            {"antennaGain", Kind::INT},
          {"ADRStep", Kind::UINT},          {"minDatarate", Kind::UINT},
          {"maxDatarate", Kind::UINT},      {"dutyCyclePeriod", Kind::UINT},
          {"beaconFrequency", Kind::UINT64}, {"beaconPower", Kind::UINT},
          {"beaconFreqHop", Kind::BOOL},    {"beaconInterval", Kind::UINT},
          {"beaconInfoDesc", Kind::UINT},   {"beaconLatitude", Kind::DOUBLE},
          {"beaconLongitude", Kind::DOUBLE}, {"pingSlotFrequency", Kind::UINT64},
          {"pingSlotDatarate", Kind::UINT}, {"pingSlotFreqHop", Kind::BOOL}}},
        {"pellmarConsole",
         {{"enabled", Kind::BOOL}, {"name", Kind::TEXT}, {"region", Kind::TEXT}, {"token", Kind::TEXT},
          {"validated", Kind::BOOL}}},
        {"udp",
         {{"upstreamPort", Kind::UINT}, {"downstreamPort", Kind::UINT}, {"appPortUp", Kind::UINT},
          {"appPortDown", Kind::UINT}}},
        {"network",
         {{"public", Kind::UINT},          {"localJoinServerEnabled", Kind::BOOL},
          {"leasetime", Kind::UINT},       {"passphrase", Kind::TEXT},
          {"name", Kind::TEXT},            {"eui", Kind::TEXT},
          {"key", Kind::TEXT},             {"joinServer", Kind::TEXT},
          {"kelpServer", Kind::TEXT},      {"kelpEnabled", Kind::BOOL},
          {"kelpNetworkStats", Kind::BOOL}, {"kelpGatewayStats", Kind::BOOL},
          {"kelpPacketMetadata", Kind::BOOL}, {"kelpPacketPayloadData", Kind::BOOL},
          {"kelpLocalJoinMetadata", Kind::BOOL}, {"kelpFleetora", Kind::BOOL}}},
        {"mqtt",
         {{"enabled", Kind::BOOL}, {"host", Kind::TEXT}, {"port", Kind::UINT}, {"username", Kind::TEXT},
          {"password", Kind::TEXT}}},
        {"log", {{"console", Kind::BOOL}, {"syslog", Kind::BOOL}, {"level", Kind::UINT}, {"path", Kind::TEXT}}},
        {"test",
         {{"disableRxJoin1", Kind::BOOL}, {"disableRxJoin2", Kind::BOOL}, {"disableRxWindow1", Kind::BOOL},
          {"disableRxWindow2", Kind::BOOL}, {"disableDutyCycle", Kind::BOOL}}},
        {"packetForwarder",
         {{"lbtEnabled", Kind::BOOL},        {"manualMode", Kind::BOOL},
          {"channelPlan", Kind::TEXT},       {"frequencySubBand", Kind::UINT},
          {"frequencyEU", Kind::UINT},       {"frequencyAS", Kind::UINT},
          {"frequencyKR", Kind::UINT},       {"frequencyIN", Kind::UINT},
          {"frequencyRU", Kind::UINT},       {"gwID", Kind::EUI},
          {"antennaGain", Kind::INT},        {"downstreamPort", Kind::UINT},
          {"upstreamPort", Kind::UINT},      {"fwdCrcDisabled", Kind::BOOL},
          {"fwdCrcError", Kind::BOOL},       {"fwdCrcValid", Kind::BOOL},
          {"beaconFrequency", Kind::UINT64}, {"beaconPower", Kind::UINT},
          {"beaconFreqHop", Kind::BOOL},     {"beaconInterval", Kind::UINT},
          {"beaconInfoDesc", Kind::UINT},    {"beaconLatitude", Kind::DOUBLE},
          {"beaconLongitude", Kind::DOUBLE}, {"path", Kind::TEXT},
          {"public", Kind::BOOL},            {"serverAddress", Kind::TEXT},
          {"keepAliveInterval", Kind::UINT}, {"statInterval", Kind::UINT},
          {"pushTimeout", Kind::UINT},       {"lbtDefaultChannels", Kind::BOOL},
          {"lbtFrequency0", Kind::UINT},     {"lbtFrequency1", Kind::UINT},
          {"lbtFrequency2", Kind::UINT},     {"lbtFrequency3", Kind::UINT},
          {"lbtFrequency4", Kind::UINT},     {"lbtFrequency5", Kind::UINT},
          {"lbtFrequency6", Kind::UINT},     {"lbtFrequency7", Kind::UINT},
          {"lbtRssiOffset", Kind::INT},      {"lbtScanTime", Kind::UINT},
          {"lbtRssiTarget", Kind::INT}}},
    };
    return table;
}

// A JSON integer (not a fraction, not a text) from 0 to 2^64-1.
bool isUnsigned64(const Json::Value& value) {
    // The type test rejects reals such as 5.0, which isUInt64 alone accepts; negative integers
    // fail isUInt64.
    return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isUInt64();
}

// The member without creating it; null when absent or not an object.
const Json::Value& memberOf(const Json::Value& node, const std::string& key) {
    // Returning the shared null means a non-object node is never indexed, and a missing section
    // looks like missing members to the validators.
    if (!node.isObject() || !node.isMember(key)) return Json::Value::nullSingleton();
    return node[key];
}

// A non-hex character gives -1, which ends a group in addressValue.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

LoraNetwork::LoraNetwork() : Model(Builder(COLLECTION, COLLECTION).setStrict(false).resolveDefaults()) {}

LoraNetwork::LoraNetwork(const Json::Value& defaults)
    : Model(Builder(COLLECTION, COLLECTION).setStrict(false).setDefaults(defaults).resolveDefaults()) {}

uint64_t LoraNetwork::addressValue(const std::string& text) {
    uint64_t value = 0;
    std::size_t position = 0;
    // Each pass reads one group of hex digits and then skips exactly one character; a non-hex
    // character right after a separator, or the end of the text, stops parsing.
    while (position < text.size() && hexDigit(text[position]) >= 0) {
        uint64_t number = 0;
        while (position < text.size() && hexDigit(text[position]) >= 0) {
            number = number * 16 + static_cast<uint64_t>(hexDigit(text[position]));
            ++position;
        }
        // Each group is shifted in as a byte. "00:00:01:02" gives ((0*256+0)*256+1)*256+2 = 258,
        // and a plain "00000102" is one group with the same value.
        value = value * 256 + number;
        ++position;  // one separator
    }
    return value;
}

bool LoraNetwork::isHexString(const Json::Value& node, const std::string& key, int byteCount) {
    // A missing or non-text member fails here with the base validator's error.
    if (!validateStringIn(node, key, TEXT)) return false;
    const std::string text = node[key].asString();
    const std::size_t plain = 2 * static_cast<std::size_t>(byteCount);
    // For 8 bytes the text is 16 characters ("0011223344556677") or 23
    // ("00-11-22-33-44-55-66-77"). Only the length and the character set are tested, not where the
    // separators stand.
    if (text.size() != plain && text.size() != plain + byteCount - 1) return false;
    return text.find_first_not_of(HEX_CHARACTERS) == std::string::npos;
}

int LoraNetwork::bandOfProductId(const std::string& productId) {
    // These are plain substring tests on the product id as the IO tool printed it.
    const auto has = [&productId](const char* part) { return productId.find(part) != std::string::npos; };
    // A "-LORA" product names its band directly, tested in the order 915, 868, 2G4. With none of
    // them it has no band, even if it would also match the later patterns.
    if (has("-LORA")) {
        if (has("-915")) return 915;
        if (has("-868")) return 868;
        if (has("-2G4")) return 2400;
        return 0;
    }
    // Other products carry the band in a suffix: "BRSAP3-003U00" gives 915 and "PXBD-003E00" gives
    // 868.
    if (has("PXBD-003") || has("BRSAP3-003")) {
        if (has("-003U00")) return 915;
        if (has("-003E00")) return 868;
    }
    return 0;
}

bool LoraNetwork::getCardFrequencyBand(Json::Value& band, int card) {
    std::string productId;
    // Card 2 reads the "lora-2" attribute; every other card number reads the first card's.
    const char* attribute = card == 2 ? "lora-2/product-id" : "lora/product-id";
    // A failing IO tool, as for a missing card, returns false with band untouched.
    if (NRV::System::execute("nrv-io-sysfs", {"show", attribute}, productId) != 0) return false;
    const int found = bandOfProductId(productId);
    if (found == 0) {
        NRV_LOG_DEBUG("[LORANETWORK] No band for card %d product id [%s]", card, Text::trim(productId).c_str());
        return false;
    }
    band = found;
    return true;
}

Json::Value LoraNetwork::getDefaults() {
    Json::Value defaults = Database::getDefaultCollection(COLLECTION);
    // A missing or non-object default collection is returned as it is, without asking the cards.
    if (!defaults.isObject()) return defaults;
    System system;
    // The network name is "BRSGW-" followed by the device id.
    defaults["network"]["name"] = "BRSGW-" + system.getDeviceId();
    Json::Value& lora = defaults["lora"];
    // A failed read of the first card keeps the default layer's band, but an unreadable second
    // card sets its band to 0.
    getCardFrequencyBand(lora["frequencyBand"], 1);
    if (!getCardFrequencyBand(lora["frequencyBand2"], 2)) lora["frequencyBand2"] = 0;
    const Json::Value& band = lora["frequencyBand"];
    // Only an integer band picks a plan: 868 gives EU868 and 2400 gives ISM2400, while 915 and any
    // other value keep the default layer's channel plan.
    const int firstBand = band.isInt() ? band.asInt() : 0;
    if (firstBand == 868) lora["channelPlan"] = "EU868";
    if (firstBand == 2400) lora["channelPlan"] = "ISM2400";
    return defaults;
}

bool LoraNetwork::doValidate() {
    // Clears the outcome of any earlier validation, so a pass leaves no stale error.
    errorText.clear();
    errorCode = 0;
    // The top-level keys go first, and each later step runs only when every step before it passed.
    if (!validateString("db", TEXT) || !validateUInt("backupInterval") || !validateUInt("trimInterval") ||
        !validateUInt("trimRows"))
        return false;
    return validateSections() && validateWhitelist() && validateAddressRange();
}

bool LoraNetwork::validateSections() {
    const Json::Value& data = *this;
    for (const Section& section : sections()) {
        // A missing section yields null, so the validators then report its members as missing.
        const Json::Value& node = memberOf(data, section.name);
        for (const Field& field : section.fields) {
            bool valid = false;
            switch (field.kind) {
                case Kind::BOOL: valid = validateBoolIn(node, field.key); break;
                case Kind::TEXT: valid = validateStringIn(node, field.key, TEXT); break;
                case Kind::LONG_TEXT: valid = validateStringIn(node, field.key, LONG_TEXT); break;
                case Kind::INT: valid = validateIntIn(node, field.key); break;
                case Kind::UINT: valid = validateUIntIn(node, field.key); break;
                case Kind::DOUBLE: valid = validateDoubleIn(node, field.key); break;
                case Kind::UINT64:
                    // The member must be present and an unsigned integer; fail supplies the
                    // message when the type test does not hold.
                    valid = validateSetIn(node, field.key) &&
                            (isUnsigned64(node[field.key]) ||
                             fail(std::string("[") + field.key + "] must be an unsigned 64-bit integer"));
                    break;
                case Kind::EUI:
                    // gwID must be text holding 8 bytes of hex as isHexString defines it.
                    valid = validateStringIn(node, field.key, TEXT) &&
                            (isHexString(node, field.key, 8) ||
                             fail(std::string("[") + field.key + "] Invalid " + field.key));
                    break;
            }
            if (!valid) return false;
        }
        // Key material comes in pairs: either both or none.
        if (std::string(section.name) == "network" && (node.isMember("baseKey") || node.isMember("salt"))) {
            // If either key is present, both must be text; with neither present the check is
            // skipped.
            if (!validateStringIn(node, "baseKey", TEXT) || !validateStringIn(node, "salt", TEXT)) return false;
        }
    }
    return true;
}

bool LoraNetwork::validateWhitelist() {
    // The whitelist needs a boolean "enabled" and a "devices" array. Each device then needs three
    // hex keys, a class and a deveui not seen earlier in the array.
    const Json::Value& whitelist = memberOf(*this, "whitelist");
    if (!validateBoolIn(whitelist, "enabled") || !validateArrayIn(whitelist, "devices")) return false;
    // Device EUIs by value, so that differently written texts of one EUI clash.
    std::map<uint64_t, Json::ArrayIndex> seen;
    const Json::Value& devices = whitelist["devices"];
    for (Json::ArrayIndex index = 0; index < devices.size(); ++index) {
        const Json::Value& device = devices[index];
        // The prefix names the device's index, e.g. "[whitelist][devices][2] ", and is rebuilt for
        // each device so that a message points at the failing one.
        errorText = "[whitelist][devices][" + std::to_string(index) + "] ";
        errorCode = 400;
        const struct {
            const char* key;
            int bytes;
        } euis[] = {{"deveui", 8}, {"appeui", 8}, {"appkey", 16}};
        // deveui and appeui must be 8 bytes of hex, appkey 16 bytes.
        for (const auto& eui : euis) {
            if (!isHexString(device, eui.key, eui.bytes)) {
                errorText += std::string(" Invalid ") + eui.key;
                errorCode = 400;
                return false;
            }
        }
        if (!validateStringIn(device, "class", TEXT)) return false;
        const std::string deviceClass = device["class"].asString();
        // The class is case-sensitive: only upper-case "A", "B" or "C" pass.
        if (deviceClass != "A" && deviceClass != "B" && deviceClass != "C") {
            errorText += " Invalid class, expects A, B or C";
            return false;
        }
        const std::string deveui = device["deveui"].asString();
        // "00-11-22-33-44-55-66-77" and "0011223344556677" have the same value, so the second is
        // refused with the first one's index.
        const auto inserted = seen.emplace(addressValue(deveui), index);
        if (!inserted.second)
            return fail("device " + deveui + " already exists at index " + std::to_string(inserted.first->second));
    }
    // On success the last device's prefix is cleared.
    errorText.clear();
    errorCode = 0;
    return true;
}

bool LoraNetwork::validateAddressRange() {
    const Json::Value& range = memberOf(*this, "addressRange");
    // Both ends must be text; addressValue turns them into numbers, so "00:00:00:01" is 1.
    if (!validateStringIn(range, "start", TEXT) || !validateStringIn(range, "end", TEXT)) return false;
    const uint64_t start = addressValue(range["start"].asString());
    const uint64_t end = addressValue(range["end"].asString());
    // The checks run in order: reversed ends, then a zero start, then an end above LAST_ADDRESS.
    // Equal ends pass, giving a one-address range.
    if (start > end)
        return fail("Invalid Address Range. Address Range End must be higher or equal to Address Range Start");
    if (start == 0) return fail("Invalid Address Range Start. The range is 00:00:00:01 - FF:FF:FF:FE");
    if (end > LAST_ADDRESS) return fail("Invalid Address Range End. The range is 00:00:00:01 - FF:FF:FF:FE");
    return true;
}

}  // namespace GWX
}  // namespace NRV
