/*
 * Completes the configuration root section by section: each function gets its section through
 * section, reads keys through member so nothing is added by looking, and writes a default where a
 * key is missing, of the wrong type or out of range. Several functions also copy accepted values
 * into RuntimeSettings, or write the runtime's current value back so that the document shows what
 * is used. networkMode reads a boolean network.public as the fallback 1, so completeNetworkMode,
 * which turns booleans into 0 or 1, has to run before completeJoinDelay for a false value to
 * count.
 */
#include "Process/ConfigurationCompletion.h"

#include <algorithm>
#include <cctype>

#include "Lora/NetworkServerConstants.h"
#include "Process/ConfigJson.h"
#include "Process/ConsoleService.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

using ConfigJson::has;
using ConfigJson::member;
using ConfigJson::section;

namespace {

// A floor in milliseconds for lora.networkLeadTime; a smaller or non-numeric value is replaced by
// it in both the document and the runtime settings.
const uint64_t MINIMUM_NETWORK_LEAD_TIME_MS = 500;
// In seconds, as the log text of completeCloudAndRx1Keys says.
const unsigned MINIMUM_CHECKIN_INTERVAL = 60;

unsigned networkMode(const Json::Value& root) {
    // A missing, negative or non-numeric network.public reads as 1; a boolean also reads as 1,
    // because the JSON library's isUInt64 is false for booleans.
    return static_cast<unsigned>(ConfigJson::unsignedOr(member(member(root, "network"), "public"), 1));
}

// 16 bytes as 32 hex digits, or as 16 pairs with ":" or "-" between them.
bool readKeyBytes(const std::string& text, uint8_t bytes[16]) {
    // 32 characters are bare digits; 47 are 32 digits plus 15 separators. Requiring exactly 32 hex
    // digits rejects a 47-character run of digits, and where the separators sit is left to
    // hexToBytes.
    if (text.size() != 32 && text.size() != 47) return false;
    const std::size_t digits =
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    const bool onlySeparators = std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isxdigit(c) != 0 || c == ':' || c == '-';
    });
    return digits == 32 && onlySeparators && hexToBytes(text, bytes, 16, true);
}

}  // namespace

void completeCloudAndRx1Keys(Json::Value& root) {
    Json::Value& udp = section(root, "udp");
    // Anything that is not an int, a numeric string included, becomes 1790.
    if (!member(udp, "kelpPort").isInt()) udp["kelpPort"] = 1790;

    Json::Value& network = section(root, "network");
    const Json::Value& checkin = member(network, "kelpCheckinInterval");
    // A missing, negative or non-integer value becomes 3600; 0 to 59 is raised, so 30 becomes 60.
    if (!checkin.isUInt()) {
        network["kelpCheckinInterval"] = 3600;
    } else if (checkin.asUInt() < MINIMUM_CHECKIN_INTERVAL) {
        NRV_LOG_INFO("Kelp Check-in interval below 60 second minimum, setting to 60 seconds");
        network["kelpCheckinInterval"] = MINIMUM_CHECKIN_INTERVAL;
    }
    if (!member(network, "kelpFleetora").isBool()) network["kelpFleetora"] = false;

    Json::Value& lora = section(root, "lora");
    const Json::Value& rx1Delay = member(lora, "rx1Delay");
    // Kept only from 0 to 15; for example 20 or "2" becomes 1.
    if (!rx1Delay.isUInt() || rx1Delay.asUInt() > 15) lora["rx1Delay"] = 1;
}

void completeNetworkMode(Json::Value& root) {
    Json::Value& network = section(root, "network");
    const Json::Value& mode = member(network, "public");
    // Only null and boolean values change; a number or a string is left as written.
    if (mode.isNull()) {
        NRV_LOG_INFO("Setting to Public LoRaWAN Network Mode");
        network["public"] = 1;
    } else if (mode.isBool()) {
        // true gives 1 and false gives 0, so networkMode, which cannot read booleans, sees the
        // intended mode.
        network["public"] = mode.asBool() ? 1 : 0;
    }
}

void completeJoinDelay(Json::Value& root) {
    const unsigned mode = networkMode(root);
    Json::Value& lora = section(root, "lora");
    const Json::Value& joinDelay = member(lora, "joinDelay");
    // A value from 0 to 15 is kept in every mode; only a missing or invalid one is set by mode, 1
    // second for mode 0 and 5 for every other mode.
    if (!(joinDelay.isUInt() && joinDelay.asUInt() <= 15)) {
        if (mode == 0) {
            NRV_LOG_INFO("Network Mode Private NRV, Join Delay is not configured, setting Join Delay to 1 second");
            lora["joinDelay"] = 1;
        } else {
            if (mode == 2) {
                NRV_LOG_INFO("Network Mode Private LoRaWAN, Join Delay is not configured, setting Join Delay to 5 seconds");
            } else {
                NRV_LOG_INFO("Network Mode Public LoRaWAN, Join Delay is not configured, setting Join Delay to 5 seconds");
            }
            lora["joinDelay"] = 5;
        }
    }
    // Called once joinDelay is settled, so load sees the completed section.
    receiveDelays.load(lora);
}

void completeNetId(Json::Value& root) {
    Json::Value& lora = section(root, "lora");
    const Json::Value& netId = member(lora, "netID");
    if (netId.isString()) {
        const std::string text = netId.asString();
        uint8_t bytes[3];
        // A string of 6 or 8 characters that hexToBytes turns into 3 bytes is kept; a non-string,
        // a missing key included, is replaced without a warning.
        if ((text.size() == 6 || text.size() == 8) && hexToBytes(text, bytes, 3, true)) return;
        NRV_LOG_WARNING("Invalid NetID, must be valid hex string. Changing to '000000'");
    }
    lora["netID"] = "000000";
}

void completeUdpPorts(Json::Value& root) {
    Json::Value& udp = section(root, "udp");
    const struct {
        const char* key;
        unsigned port;
    } defaults[] = {{"upstreamPort", 1780}, {"downstreamPort", 1782}, {"appPortUp", 1784},
                    {"appPortDown", 1786},  {"consolePort", 6677}};
    for (const auto& port : defaults) {
        // Only missing keys are filled: a port that is present is kept whatever its type.
        if (!has(udp, port.key)) udp[port.key] = port.port;
    }
}

void completeUpstreamReceiveBuffer(Json::Value& root, RuntimeSettings& runtime) {
    // Larger would be memory the board does not have.
    const uint64_t largest = 1ull << 30;
    Json::Value& udp = section(root, "udp");
    const Json::Value& bytes = member(udp, "upstreamReceiveBuffer");
    // Accepted only as an unsigned number up to 1073741824 (1 << 30); otherwise the runtime's
    // current value is written into the document.
    if (bytes.isUInt64() && bytes.asUInt64() <= largest) {
        runtime.upstreamReceiveBuffer = static_cast<std::size_t>(bytes.asUInt64());
        return;
    }
    // A missing key is filled silently; only a present but unusable value warns.
    if (!bytes.isNull())
        NRV_LOG_WARNING("udp.upstreamReceiveBuffer must be a number of bytes up to %llu, using %zu",
                        static_cast<unsigned long long>(largest), runtime.upstreamReceiveBuffer);
    udp["upstreamReceiveBuffer"] = Json::UInt64(runtime.upstreamReceiveBuffer);
}

void completeTimingKeys(Json::Value& root, RuntimeSettings& runtime) {
    Json::Value& lora = section(root, "lora");
    const Json::Value& leadTime = member(lora, "networkLeadTime");
    // For example 300 warns and 500 is used, while "800" as text is replaced by 500 without a
    // warning.
    if (leadTime.isUInt64() && leadTime.asUInt64() >= MINIMUM_NETWORK_LEAD_TIME_MS) {
        runtime.networkLeadTimeMs = leadTime.asUInt64();
    } else {
        if (leadTime.isUInt64()) {
            NRV_LOG_WARNING("Configured network-lead-time is below the minimum, setting to %llu ms.",
                            static_cast<unsigned long long>(MINIMUM_NETWORK_LEAD_TIME_MS));
        }
        runtime.networkLeadTimeMs = MINIMUM_NETWORK_LEAD_TIME_MS;
        lora["networkLeadTime"] = static_cast<Json::UInt64>(MINIMUM_NETWORK_LEAD_TIME_MS);
    }

    const Json::Value& padding = member(lora, "schedulePaddingMs");
    // These four reach the runtime only when well typed; otherwise the runtime keeps its value and
    // the document is not completed.
    if (padding.isUInt64()) runtime.schedulePaddingMs = padding.asUInt64();
    const Json::Value& reduced = member(lora, "reducedPacketUpdates");
    if (reduced.isBool()) runtime.reducedPacketUpdates = reduced.asBool();
    const Json::Value& skipCheck = member(lora, "skipPacketForwarderFieldCheck");
    if (skipCheck.isBool()) runtime.skipPacketForwarderFieldCheck = skipCheck.asBool();
    const Json::Value& resetTime = member(lora, "deviceResetTime");
    // Configured in seconds: 30 gives 30000 ms.
    if (resetTime.isUInt64()) runtime.deviceResetTimeMs = resetTime.asUInt64() * 1000;

    Json::Value& network = section(root, "network");
    if (!member(network, "vendorId").isString()) network["vendorId"] = "008000";
}

void completeJoinAndAdrKeys(Json::Value& root, RuntimeSettings& runtime) {
    Json::Value& network = section(root, "network");
    const std::string baseKey = ConfigJson::text(member(network, "baseKey"));
    // A missing, empty or non-text value is left alone. A number turns into decimal text of at
    // most 20 characters, which readKeyBytes rejects, so it is cleared.
    if (!baseKey.empty()) {
        uint8_t bytes[16];
        if (readKeyBytes(baseKey, bytes)) {
            // Rewritten through bytesToHex, so every accepted layout is stored in one form.
            network["baseKey"] = bytesToHex(bytes, 16, true);
        } else {
            consoleWrite("Failed to parse Base Key\r\n");
            network["baseKey"] = "";
        }
    }

    Json::Value& lora = section(root, "lora");
    const std::string byteOrder = NRV::Text::toUpperCase(ConfigJson::text(member(lora, "joinByteOrder")));
    // The test ignores case but keeps the value as written, so "msb" stays "msb", while "BE" or a
    // number becomes "LSB".
    if (!member(lora, "joinByteOrder").isString() || (byteOrder != "LSB" && byteOrder != "MSB")) {
        lora["joinByteOrder"] = "LSB";
    }
    const Json::Value& ackTimeout = member(lora, "classCAckTimeout");
    // Any 64-bit integer is copied, negative ones included.
    if (ackTimeout.isInt64()) runtime.classCAckTimeout = ackTimeout.asInt64();
    if (!member(lora, "enableAdr").isBool()) lora["enableAdr"] = true;
    const Json::Value& nbTrans = member(lora, "adrNBTrans");
    // Kept only from 0 to 15; anything else becomes 0.
    if (!nbTrans.isUInt() || nbTrans.asUInt() > 15) lora["adrNBTrans"] = 0;
}

void completeQueueAndLeaseKeys(Json::Value& root, RuntimeSettings& runtime) {
    Json::Value& lora = section(root, "lora");
    const Json::Value& queueSize = member(lora, "deviceQueueSize");
    // Values above 65535 would not fit uint16_t; then the runtime default is written back.
    if (queueSize.isUInt() && queueSize.asUInt() <= 0xFFFF) {
        runtime.deviceQueueSize = static_cast<uint16_t>(queueSize.asUInt());
    } else {
        lora["deviceQueueSize"] = runtime.deviceQueueSize;
    }
    const Json::Value& maxGateways = member(lora, "maxGateways");
    // Zero is rejected along with non-numbers; a missing key is filled without a warning.
    if (maxGateways.isUInt64() && maxGateways.asUInt64() > 0) {
        runtime.maxGateways = static_cast<std::size_t>(maxGateways.asUInt64());
    } else {
        if (!maxGateways.isNull()) NRV_LOG_WARNING("lora.maxGateways must be at least 1, using %zu", runtime.maxGateways);
        lora["maxGateways"] = Json::UInt64(runtime.maxGateways);
    }

    const Json::Value& leaseMinutes = member(member(root, "network"), "leasetime");
    // Configured in minutes, so 30 gives 1800000 ms; a missing or non-unsigned value gives
    // 86400000 (24 hours), and 0 means leases never expire.
    runtime.deviceLeaseMs = leaseMinutes.isUInt64() ? leaseMinutes.asUInt64() * 60000 : 86400000;
    if (runtime.deviceLeaseMs == 0) {
        NRV_LOG_INFO("Devices leases will not expire.");
    } else {
        NRV_LOG_INFO("Devices leases expire %llu ms after last contact",
                     static_cast<unsigned long long>(runtime.deviceLeaseMs));
    }

    const Json::Value& maxTxPower = member(lora, "maxTxPower");
    // Any int is taken, negative included; otherwise the runtime value stays.
    if (maxTxPower.isInt()) runtime.maxTxPower = maxTxPower.asInt();
}
