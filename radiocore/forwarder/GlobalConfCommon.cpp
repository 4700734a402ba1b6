/*
 * Gives the global_conf writers their shared helpers. These read keys from the network-server
 * config with forgiving type coercion, load a starting document from the board directory and then
 * the shipped one, write each card's file atomically, and fill in the forwarder's server keys and
 * beacon modulation. A writer loads the starting document first, edits it through objectMember and
 * the setters, and finishes with one writeCardFile call per card.
 */
#include "GlobalConfCommon.h"

#include <cmath>
#include <limits>
#include <memory>

#include "Lora/ChannelPlan.h"
#include "Process/ConfigJson.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/DefaultJson.h"

namespace GlobalConf {

namespace {

const char* const BOARD_DOCUMENT_DIRECTORY = "/var/config/lora/";
const char* const SHIPPED_DOCUMENT_DIRECTORY = "/opt/lora/";
const char* const DOCUMENT_NAME = "global_conf.json";

// Only an object can take the writers' members; anything else counts as a
// document that did not load.
bool parseDocument(const std::string& boardPath, Json::Value& document) {
    std::string text;
    // The path goes through NRV::Paths::map before reading, just as card files do before writing.
    if (!NRV::System::readFile(NRV::Paths::map(boardPath), text)) return false;
    Json::Value parsed;
    // On failure the document is left untouched, so the caller's prior value survives.
    if (!NRV::parseJson(text, parsed) || !parsed.isObject()) return false;
    document = parsed;
    return true;
}

// The upper bound is strict because int64 max rounds up to 2^63 as a double, and casting that
// value would overflow.
bool fitsInteger(double value) {
    return std::isfinite(value) && value >= static_cast<double>(std::numeric_limits<int64_t>::min()) &&
           value < static_cast<double>(std::numeric_limits<int64_t>::max());
}

}  // namespace

const Json::Value& configKey(const char* section, const char* key) {
    return ConfigJson::member(ConfigJson::member(networkServerConfig(), section), key);
}

const Json::Value& loraKey(const char* key) { return configKey("lora", key); }

Json::Value& loraSection() { return ConfigJson::section(networkServerConfig(), "lora"); }

// Booleans give 1 or 0, and integers pass through. An unsigned value above the int64 range goes
// through a plain cast. A fitting double is truncated toward zero, so 2.9 gives 2. Anything else,
// including text, null, arrays and objects, gives 0.
int64_t integerOf(const Json::Value& value) {
    if (value.isBool()) return value.asBool() ? 1 : 0;
    if (value.isInt64()) return value.asInt64();
    if (value.isUInt64()) return static_cast<int64_t>(value.asUInt64());
    if (value.isDouble() && fitsInteger(value.asDouble())) return static_cast<int64_t>(value.asDouble());
    return 0;
}

// The value is reduced modulo 2^32, so -1 becomes 4294967295 and larger values keep only their low
// 32 bits.
uint32_t unsignedOf(const Json::Value& value) { return static_cast<uint32_t>(integerOf(value)); }

// Booleans give 1.0 or 0.0; text, null, arrays and objects give 0.0.
double realOf(const Json::Value& value) {
    if (value.isBool()) return value.asBool() ? 1.0 : 0.0;
    if (value.isDouble()) return value.asDouble();
    return 0.0;
}

// Only booleans and numbers can be true; a number is true when it is non-zero.
bool truthOf(const Json::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isDouble()) return value.asDouble() != 0.0;
    return false;
}

// Creates the member when it is missing, and replaces a non-object member, such as an array or a
// number, with an empty object, discarding its content.
Json::Value& objectMember(Json::Value& parent, const std::string& key) {
    Json::Value& value = parent[key];
    if (!value.isObject()) value = Json::Value(Json::objectValue);
    return value;
}

// Follows jsoncpp's isUInt: a non-negative whole value that fits in 32 bits.
bool isUnsigned(const Json::Value& value) { return value.isUInt(); }
bool isInteger(const Json::Value& value) { return value.isInt(); }
bool isTrue(const Json::Value& value) { return value.isBool() && value.asBool(); }

bool isPublicNetwork() {
    const Json::Value& mode = configKey("network", "public");
    return isTrue(mode) || (mode.isUInt() && mode.asUInt() == 1);
}

// Round-trips the EUI text through 8 bytes, so the ID written is what bytesToHex prints for those
// bytes rather than the raw input.
std::string normalisedGatewayId(const std::string& euiText) {
    uint8_t bytes[8];
    hexToBytes(euiText, bytes, sizeof bytes, true);
    return bytesToHex(bytes, sizeof bytes, true);
}

void loadStartingDocument(Json::Value& document, bool missingFirstIsWarning) {
    // Starts from an empty object so that, if neither file loads, the writers still build on an
    // object.
    document = Json::Value(Json::objectValue);
    const std::string first = std::string(BOARD_DOCUMENT_DIRECTORY) + DOCUMENT_NAME;
    if (parseDocument(first, document)) {
        NRV_LOG_INFO("Loaded default global_conf.json from %s", BOARD_DOCUMENT_DIRECTORY);
        return;
    }
    // The flag only chooses the log level for a missing board copy; the shipped copy is tried
    // either way.
    if (missingFirstIsWarning) {
        NRV_LOG_WARNING("Failed to load default global_conf.json from %s", BOARD_DOCUMENT_DIRECTORY);
    } else {
        NRV_LOG_INFO("Did not find default global_conf.json in %s", BOARD_DOCUMENT_DIRECTORY);
    }
    if (parseDocument(std::string(SHIPPED_DOCUMENT_DIRECTORY) + DOCUMENT_NAME, document)) {
        NRV_LOG_INFO("Loaded default global_conf.json from %s", SHIPPED_DOCUMENT_DIRECTORY);
    } else {
        NRV_LOG_WARNING("Failed to load default global_conf.json from %s", SHIPPED_DOCUMENT_DIRECTORY);
    }
}

bool writeCardFile(const std::string& loraPath, int card, const Json::Value& document) {
    // A card's folder belongs to its packet forwarder: one that is missing is
    // not made here, the file is simply not written.
    const std::string path = NRV::Paths::map(loraPath + "/" + std::to_string(card) + "/" + DOCUMENT_NAME);
    Json::StreamWriterBuilder builder;  // tab indentation, comments kept
    if (!NRV::System::writeFileAtomic(path, Json::writeString(builder, document))) {
        NRV_LOG_ERROR("Failed to write packet forwarder configuration %s", path.c_str());
        return false;
    }
    return true;
}

// Fills the forwarder's gateway keys from the lora section. Each key falls back to a built-in
// default when it is missing or has the wrong type; autoquitDefault is the only default the caller
// chooses.
void setServerKeys(Json::Value& gatewayConf, unsigned autoquitDefault) {
    const auto flag = [](const char* key, bool fallback) {
        const Json::Value& value = loraKey(key);
        return value.isBool() ? value.asBool() : fallback;
    };
    const auto count = [](const char* key, unsigned fallback) {
        const Json::Value& value = loraKey(key);
        return isUnsigned(value) ? value.asUInt() : fallback;
    };
    // Ports try the lora section first and then the udp section, and a 0 in either counts as
    // unset. For example, a lora upstreamPort of 0 with a udp upstreamPort of 1700 gives 1700.
    const auto port = [](const char* key, unsigned fallback) {
        const Json::Value& own = loraKey(key);
        if (isUnsigned(own) && own.asUInt() != 0) return own.asUInt();
        const Json::Value& server = configKey("udp", key);
        if (isUnsigned(server) && server.asUInt() != 0) return server.asUInt();
        return fallback;
    };
    gatewayConf["forward_crc_disabled"] = flag("fwdCrcDisabled", false);
    gatewayConf["forward_crc_error"] = flag("fwdCrcError", true);
    gatewayConf["forward_crc_valid"] = flag("fwdCrcValid", true);
    gatewayConf["autoquit_threshold"] = count("autoquitThreshold", autoquitDefault);
    gatewayConf["keepalive_interval"] = count("keepAliveInterval", 10);
    gatewayConf["push_timeout_ms"] = count("pushTimeout", 120);
    gatewayConf["stat_interval"] = count("statInterval", 20);
    const Json::Value& address = loraKey("serverAddress");
    // A non-string serverAddress falls back to the loopback address.
    gatewayConf["server_address"] = address.isString() ? address.asString() : std::string("127.0.0.1");
    gatewayConf["serv_port_down"] = port("downstreamPort", 1782);
    gatewayConf["serv_port_up"] = port("upstreamPort", 1780);
}

void beaconModulation(unsigned& spreadingFactor, unsigned& bandwidthHz) {
    // Both outputs are zeroed first, so without a current plan the caller gets 0 and 0.
    spreadingFactor = 0;
    bandwidthHz = 0;
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr) return;
    const Lora::DatarateSpec spec = plan->getDatarateParameters(plan->getBeaconDatarate());
    spreadingFactor = spec.spreadingFactor;
    // The plan's bandwidth is multiplied by 1000 to give Hz, so a value of 125 is written as
    // 125000.
    bandwidthHz = spec.bandwidth * 1000;
}

}  // namespace GlobalConf
