/*
 * Validates the "snmp" collection and builds test-trap commands from it. doValidate walks the
 * server section and then traps, checking types, limits on how many entries exist and are enabled,
 * each user or receiver through the shared doValidateSnmpUser, duplicates, and finally the trap
 * engine ID. The first failure stops the walk and leaves its text as the model's error. A
 * function-local static Identity table, filled by prepareOidTable when prepareDefaults runs, holds
 * the OIDs, engine-ID prefix and MIB path that the static getters and composeTestTrapCommand read.
 * prepareEngineIdDefault generates a random default engine ID in the loaded data without saving
 * it.
 */
#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include <openssl/rand.h>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/Snmp.h"
#include "core/Notifiers.h"

namespace NRV {
namespace GWX {

namespace {

const unsigned SUPPORTED_VERSION = 2;
// At most five entries may exist and at most three of them be enabled; both limits apply to server
// users and trap receivers alike.
const unsigned MAX_USERS = 5;
const unsigned MAX_ENABLED_USERS = 3;
const size_t MAX_LABEL_LENGTH = 31;
const size_t MAX_COMMUNITY_LENGTH = 128;
const size_t MIN_USERNAME_LENGTH = 5;
const size_t MIN_PASSWORD_LENGTH = 8;
const size_t MAX_PRIV_PASSWORD_LENGTH = 128;
// The engine ID length bounds include the "0x". 12 characters is 10 hex digits, which is 5 octets,
// and 66 is 64 digits, which is 32 octets, matching the error text.
const size_t MIN_ENGINE_ID_LENGTH = 12;
const size_t MAX_ENGINE_ID_LENGTH = 66;
const char* const QUOTE_SYMBOL = "Illegal symbol \"";
const char* const MASK = "********";

// These are the event members a receiver must carry when isPartnerEdition is true.
const char* const EVENT_KEYS[] = {"eventsAuth", "eventsChassis", "eventsConf",
                                  "eventsLink", "eventsSecurity", "eventsWan"};
// These user members must all be strings, whatever the version.
const char* const USER_STRING_KEYS[] = {"version", "username", "authProto", "authPass",
                                        "privProto", "privPass", "community"};

bool isPartnerEdition() { return Notifiers::instance().getPlatform() == Notifiers::TVK; }

bool hasQuote(const std::string& text) { return text.find('"') != std::string::npos; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Only objects whose "enabled" is the boolean true are counted; a missing or non-boolean flag
// counts as disabled.
unsigned countEnabled(const Json::Value& elements) {
    unsigned enabled = 0;
    for (const Json::Value& element : elements) {
        if (element.isObject() && element["enabled"].isBool() && element["enabled"].asBool()) ++enabled;
    }
    return enabled;
}

// The enterprise OID of a v1 trap: the notification OID without its ".0".
std::string enterpriseOf(const std::string& oid) {
    // ".1.2.3.0" gives ".1.2.3". An OID without the trailing ".0", or shorter than it, is returned
    // unchanged.
    const std::string suffix = ".0";
    if (oid.size() >= suffix.size() && oid.compare(oid.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return oid.substr(0, oid.size() - suffix.size());
    }
    return oid;
}

const size_t ENGINE_ID_RANDOM_OCTETS = 8;

// Accepts exactly 16 hex digits of either case, the output expected from the openssl call in
// prepareEngineIdDefault.
bool isEngineIdSuffix(const std::string& text) {
    return text.size() == 2 * ENGINE_ID_RANDOM_OCTETS &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string randomHex(size_t octets) {
    std::vector<unsigned char> bytes(octets, 0);
    // Returns an empty string when RAND_bytes fails.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::string();
    static const char* const DIGITS = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        // High nibble first, in lowercase: the byte 0x3a gives "3a".
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0f];
    }
    return text;
}

}  // namespace

Snmp::Identity& Snmp::identity() {
    // Shared by every Snmp object and by the static getters; its members are empty until
    // prepareOidTable fills it.
    static Identity table;
    return table;
}

Snmp::Snmp() : Model(Builder("snmp", "snmp").resolveDefaults()) {}

Snmp::Snmp(const Json::Value& data) : Model(Builder("snmp", "snmp").setDefaults(data)) {}

Snmp::~Snmp() = default;

unsigned Snmp::getSupportedVersion() const { return SUPPORTED_VERSION; }

void Snmp::setError(const std::string& text, int32_t code) {
    fail(text, code);
    NRV_LOG_ERROR("[SNMP] %s", text.c_str());
}

bool Snmp::doValidate() {
    NRV_LOG_DEBUG("[SNMP] doValidate");
    // The server section is checked fully before traps, so a bad server reports its error even
    // when traps are also wrong.
    if (!validateObject("server") || !doValidateServer((*this)["server"])) return false;
    return validateObject("traps") && doValidateTraps((*this)["traps"]);
}

bool Snmp::doValidateServer(const Json::Value& server) {
    NRV_LOG_DEBUG("[SNMP] doValidateServer");
    if (!validateBoolIn(server, "enabled") || !validateArrayIn(server, "users") ||
        !validateArrayIn(server, "allowedAddresses")) {
        return false;
    }
    return doValidateServerUsersLimits(server) && doValidateServerUsers(server["users"]) &&
           doValidateServerAllowedAddresses(server["allowedAddresses"]);
}

bool Snmp::doValidateServerUsersLimits(const Json::Value& server) {
    const Json::Value& users = server["users"];
    // The enabled count is checked before the total, so six users with four enabled report the
    // enabled limit.
    if (countEnabled(users) > MAX_ENABLED_USERS) {
        setError("Maximum allowed number of enabled SNMP Server Configurations is " +
                 std::to_string(MAX_ENABLED_USERS));
        return false;
    }
    if (users.size() > MAX_USERS) {
        setError("Maximum allowed number of SNMP Server Configurations is " + std::to_string(MAX_USERS));
        return false;
    }
    NRV_LOG_DEBUG("[SNMP] doValidateServerUsersLimits passed");
    return true;
}

bool Snmp::doValidateServerUsers(const Json::Value& users) {
    NRV_LOG_DEBUG("[SNMP] doValidateServerUsers. Have %u users", users.size());
    // Labels must be unique across all users, but usernames and communities only among enabled
    // ones: two disabled users may share a community, yet enabling both fails. A duplicate is
    // found only after that user itself passes validation.
    std::set<std::string> labels;
    std::set<std::string> usernames;
    std::set<std::string> communities;
    for (const Json::Value& user : users) {
        if (!doValidateServerUser(user)) return false;
        const std::string label = user["label"].asString();
        if (!labels.insert(label).second) {
            setError("Server configuration " + quoted(label) + " already exists.");
            return false;
        }
        if (!user["enabled"].asBool()) continue;
        const std::string version = user["version"].asString();
        if (version == "v3" && !usernames.insert(user["username"].asString()).second) {
            setError("Server configuration for user " + quoted(user["username"].asString()) + " is already enabled.");
            return false;
        }
        if (version == "v1v2c" && !communities.insert(user["community"].asString()).second) {
            setError("Server configuration for the community string is already enabled.");
            return false;
        }
    }
    NRV_LOG_DEBUG("[SNMP] doValidateServerUsers passed");
    return true;
}

bool Snmp::doValidateServerUser(const Json::Value& user) {
    NRV_LOG_DEBUG("[SNMP] doValidateServerUser");
    const std::string complaint = doValidateSnmpUser(user, false);
    if (complaint.empty()) return true;
    setError(complaint);
    return false;
}

std::string Snmp::doValidateSnmpUser(const Json::Value& user, bool receiverMode) {
    NRV_LOG_DEBUG("[SNMP] doValidateSnmpUser");
    // The type checks write their own texts into the model; one text
    // replaces them all here.
    bool typed = user.isObject() && validateStringIn(user, "label", MAX_STRING_LENGTH) &&
                 validateBoolIn(user, "enabled");
    for (const char* key : USER_STRING_KEYS) {
        typed = typed && validateStringIn(user, key, MAX_STRING_LENGTH);
    }
    if (!typed) return "Invalid user credentials";

    const std::string label = user["label"].asString();
    // The label must be 1 to 31 characters long; its length is checked before emptiness.
    if (label.size() > MAX_LABEL_LENGTH) return "Configuration name is too long";
    if (label.empty()) return "Configuration name can not be empty";
    // A disabled entry needs only correct types and a label; its version and credentials are not
    // checked.
    if (!user["enabled"].asBool()) return "";

    std::string version = user["version"].asString();
    // Receivers name v1 and v2c separately and share the community rules. A server user must say
    // "v1v2c", so "v1" there is an unsupported version.
    if (receiverMode && (version == "v1" || version == "v2c")) version = "v1v2c";
    if (version == "v1v2c") {
        const std::string community = user["community"].asString();
        if (community.empty()) return "Community name can not be empty";
        if (community.size() > MAX_COMMUNITY_LENGTH) return "Community name is too long";
        if (hasQuote(community)) return std::string(QUOTE_SYMBOL) + " in the Community Name";
        return "";
    }
    if (version != "v3") return "Unsupported SNMP version " + user["version"].asString();

    // v3 needs a username of at least 5 characters; the community is ignored.
    if (user["username"].asString().size() < MIN_USERNAME_LENGTH) {
        return "Security name must be at least 5 characters long";
    }
    const std::string authProto = user["authProto"].asString();
    // No authentication protocol means no authentication, and privacy is then not checked at all.
    if (authProto.empty()) return "";
    if (authProto != "MD5" && authProto != "SHA1") {
        return "Authentication protocol " + authProto + " is not supported";
    }
    const std::string authPass = user["authPass"].asString();
    if (authPass.empty()) return "Authentication password can not be empty";
    if (authPass.size() < MIN_PASSWORD_LENGTH) return "Authentication password must be at least 8 characters long";
    if (hasQuote(authPass)) return std::string(QUOTE_SYMBOL) + " in the Authentication Password";

    const std::string privProto = user["privProto"].asString();
    // Privacy is optional on top of authentication. When present, its password must be 8 to 128
    // characters long and contain no double quote.
    if (privProto.empty()) return "";
    if (privProto != "DES" && privProto != "AES-128") return "Encryption protocol " + privProto + " is not supported";
    const std::string privPass = user["privPass"].asString();
    if (privPass.empty()) return "Encryption password can not be empty";
    if (privPass.size() < MIN_PASSWORD_LENGTH) return "Encryption password must be at least 8 characters long";
    if (privPass.size() > MAX_PRIV_PASSWORD_LENGTH) return "Encryption password is too long";
    if (hasQuote(privPass)) return std::string(QUOTE_SYMBOL) + " in the Encryption Password";
    return "";
}

bool Snmp::doValidateServerAllowedAddresses(const Json::Value& addresses) {
    NRV_LOG_DEBUG("[SNMP] doValidateServerAllowedAddresses");
    NRV_LOG_DEBUG("[SNMP] doValidateServerAllowedAddresses have [%d] addresses", static_cast<int>(addresses.size()));
    std::set<std::string> seen;
    for (const Json::Value& entry : addresses) {
        uint32_t prefixLength = 0;
        // Each entry needs a valid address and a mask prefix; the parsed prefix length is not used
        // further.
        if (!validateIpAddressIn(entry, "address") || !validateMaskIn(entry, "prefix", prefixLength)) return false;
        const std::string address = entry["address"].asString();
        // Duplicates are found by the address text alone, so the same address with two different
        // prefixes is refused.
        if (!seen.insert(address).second) {
            setError("SNMP allowed address " + address + " already exists.");
            return false;
        }
    }
    NRV_LOG_DEBUG("[SNMP] doValidateServerAllowedAddresses passed");
    return true;
}

bool Snmp::doValidateTraps(const Json::Value& traps) {
    NRV_LOG_DEBUG("[SNMP] doValidateTraps");
    // engineId and engineIdDefault must be strings even when traps are disabled; their format is
    // checked only when traps are enabled.
    if (!validateBoolIn(traps, "enabled") || !validateArrayIn(traps, "receivers") ||
        !validateStringIn(traps, "engineId", MAX_STRING_LENGTH) ||
        !validateStringIn(traps, "engineIdDefault", MAX_STRING_LENGTH)) {
        return false;
    }
    return doValidateTrapsReceiversLimit(traps) && doValidateTrapsReceivers(traps["receivers"]) &&
           validateEngineId(traps);
}

bool Snmp::doValidateTrapsReceiversLimit(const Json::Value& traps) {
    const Json::Value& receivers = traps["receivers"];
    if (countEnabled(receivers) > MAX_ENABLED_USERS) {
        setError("Maximum allowed number of enabled SNMP Trap Servers is " + std::to_string(MAX_ENABLED_USERS));
        return false;
    }
    if (receivers.size() > MAX_USERS) {
        setError("Maximum allowed number of SNMP Trap Servers is " + std::to_string(MAX_USERS));
        return false;
    }
    NRV_LOG_DEBUG("[SNMP] doValidateTrapsReceiversLimit passed");
    return true;
}

bool Snmp::doValidateTrapsReceivers(const Json::Value& receivers) {
    NRV_LOG_DEBUG("[SNMP] doValidateServerUsers. Have %u receivers", receivers.size());
    std::set<std::string> labels;
    for (const Json::Value& receiver : receivers) {
        // Receivers need unique labels, but unlike server users, duplicate communities or
        // usernames are allowed.
        if (!doValidateTrapsReceiver(receiver)) return false;
        const std::string label = receiver["label"].asString();
        if (!labels.insert(label).second) {
            setError("Trap destination " + quoted(label) + " already exists.");
            return false;
        }
    }
    NRV_LOG_DEBUG("[SNMP] doValidateTrapsReceivers passed");
    return true;
}

bool Snmp::doValidateTrapsReceiver(const Json::Value& receiver) {
    NRV_LOG_DEBUG("[SNMP] doValidateTrapsReceiver");
    const bool partner = isPartnerEdition();
    bool typed = receiver.isObject() && validateBoolIn(receiver, "enabled") &&
                 validateStringIn(receiver, "address", MAX_STRING_LENGTH);
    if (partner) {
        for (const char* key : EVENT_KEYS) typed = typed && validateBoolIn(receiver, key);
    }
    if (!typed) {
        setError("Invalid trap destination object");
        return false;
    }
    // The address and event checks apply only to enabled receivers, so a disabled one may keep an
    // empty or unusable address string.
    if (receiver["enabled"].asBool()) {
        if (!validateIpAddressIn(receiver, "address")) {
            setError("Invalid IP address");
            return false;
        }
        if (receiver["address"].asString().empty()) {
            setError("IP address can not be empty");
            return false;
        }
        // On this platform, an enabled receiver needs at least one of the six event members set to
        // true.
        if (partner && std::none_of(std::begin(EVENT_KEYS), std::end(EVENT_KEYS),
                                    [&receiver](const char* key) { return receiver[key].asBool(); })) {
            setError("Trap types are not selected");
            return false;
        }
    }
    // The credential rules are then shared with server users, run in receiver mode.
    const std::string complaint = doValidateSnmpUser(receiver, true);
    if (complaint.empty()) return true;
    setError(complaint);
    return false;
}

bool Snmp::validateEngineId(const Json::Value& traps) {
    // A disabled traps section accepts any engine ID string, including an empty one.
    if (!traps["enabled"].asBool()) return true;
    const std::string engineId = traps["engineId"].asString();
    // "0x0102030405" (12 characters) passes, while "0102030405" without the prefix and "0x01" (too
    // short) fail. The first two characters are read only after the length check has ensured there
    // are at least 12.
    const bool valid = engineId.size() >= MIN_ENGINE_ID_LENGTH && engineId.size() <= MAX_ENGINE_ID_LENGTH &&
                       engineId[0] == '0' && (engineId[1] == 'x' || engineId[1] == 'X') &&
                       engineId.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (valid) return true;
    setError(
        "The Security Engine ID must be a hex number between 5 and 32 octets long. For example, 0x0102030405.");
    return false;
}

void Snmp::prepareDefaults() {
    // The table is filled before the engine ID is generated, because the generated ID starts with
    // the table's prefix.
    prepareOidTable(identity());
    prepareEngineIdDefault();
}

void Snmp::prepareOidTable(Identity& table) {
    Json::Value oids(Json::objectValue);
    // There are two fixed sets, chosen by platform. On the TVK platform the six event OIDs are
    // listed and "notifications" is empty.
    if (Notifiers::instance().getPlatform() == Notifiers::TVK) {
        oids["reads"] = ".1.3.6.1.4.1.48263.1.2840.1";
        oids["notifications"] = "";
        oids["eventsAuth"] = ".1.3.6.1.4.1.48263.1.2840.2.1.0";
        oids["eventsChassis"] = ".1.3.6.1.4.1.48263.1.2840.2.2.0";
        oids["eventsConf"] = ".1.3.6.1.4.1.48263.1.2840.2.3.0";
        oids["eventsLink"] = ".1.3.6.1.4.1.48263.1.2840.2.4.0";
        oids["eventsSecurity"] = ".1.3.6.1.4.1.48263.1.2840.2.5.0";
        oids["eventsWan"] = ".1.3.6.1.4.1.48263.1.2840.2.6.0";
        oids["test"] = ".1.3.6.1.4.1.48263.1.2840.2.2.0";
        table.engineIdPrefix = "8000bc8705";
    } else {
        oids["reads"] = ".1.3.6.1.4.1.59317.15";
        oids["notifications"] = ".1.3.6.1.4.1.59317.15.35.0";
        oids["test"] = ".1.3.6.1.4.1.59317.15.35.0";
        table.engineIdPrefix = "8000e7b580";
    }
    // testId is appended to the test OID for v2c and v3 traps, and used as the specific trap
    // number for v1.
    oids["testId"] = "1";
    table.oids = oids;
    // The MIB path is the same on both platforms.
    table.mibFile = "/var/www/mibs.zip";
}

void Snmp::prepareEngineIdDefault() {
    Json::Value& traps = (*this)["traps"];
    if (!traps.isObject()) return;
    std::string engineIdDefault = traps["engineIdDefault"].isString() ? traps["engineIdDefault"].asString() : "";
    // This is read before any generation, so an engine ID that is already set is kept even when a
    // new default is made.
    const bool engineIdEmpty = !traps["engineId"].isString() || traps["engineId"].asString().empty();
    if (engineIdDefault.empty()) {
        std::string random;
        // The random part is 8 octets, or 16 hex digits, from the openssl program; its output is
        // trimmed and must pass isEngineIdSuffix.
        const int result = NRV::System::execute("openssl", {"rand", "-hex", "8"}, random);
        random = NRV::Text::trim(random);
        if (result != 0 || !isEngineIdSuffix(random)) {
            NRV_LOG_ERROR("[SNMP] Failed to generate default security engine ID");
            // The prefix alone would be the same on every unit.
            random = randomHex(ENGINE_ID_RANDOM_OCTETS);
        }
        // A 10-character prefix plus 16 digits gives "0x" and 26 hex digits, 28 characters in all,
        // within the 12 to 66 that validateEngineId accepts. Lowercasing makes the result
        // independent of the case of its parts.
        engineIdDefault = NRV::Text::toLowerCase("0x" + identity().engineIdPrefix + random);
        traps["engineIdDefault"] = engineIdDefault;
    }
    // Only the loaded data changes; saving is left to the caller.
    if (engineIdEmpty) traps["engineId"] = engineIdDefault;
}

const Json::Value& Snmp::getOidTable() { return identity().oids; }

const std::string& Snmp::getEngineIdPrefix() { return identity().engineIdPrefix; }

std::string Snmp::getMibFile() { return identity().mibFile; }

std::string Snmp::getTestTrapOid(std::string& testId) {
    const Json::Value& oids = identity().oids;
    // Both values come from the identity table and are empty before it is filled.
    testId = oids["testId"].asString();
    return oids["test"].asString();
}

bool Snmp::composeTestTrapCommand(const Json::Value& request, std::string& error,
                                  std::vector<std::string>& arguments, std::string& display) const {
    if (!request.isObject() || !request["label"].isString()) {
        error = "SNMP trap destination is not specified.";
        return false;
    }
    const std::string label = request["label"].asString();
    // Const access, so a missing "traps" or "receivers" reads as null and the loop simply finds no
    // receiver.
    const Json::Value& traps = (*this)["traps"];
    const Json::Value* receiver = nullptr;
    // The receiver is looked up by exact label and the first match is used; validation keeps
    // labels unique.
    for (const Json::Value& candidate : traps["receivers"]) {
        if (candidate["label"].isString() && candidate["label"].asString() == label) {
            receiver = &candidate;
            break;
        }
    }
    if (receiver == nullptr) {
        error = "SNMP trap destination [" + label + "] not found";
        return false;
    }
    std::string testId;
    const std::string oid = getTestTrapOid(testId);
    // A disabled receiver is refused only after it was found, so a wrong label and a disabled
    // receiver give different errors.
    if (!(*receiver)["enabled"].asBool()) {
        error = "SNMP trap destination is disabled. Enable the trap destination first to send the test trap.";
        return false;
    }

    // Each value is one argument; the display copy masks the secrets.
    std::vector<std::string> args;
    std::vector<std::string> shown;
    auto add = [&args, &shown](const std::string& value) {
        args.push_back(value);
        shown.push_back(value);
    };
    auto addSecret = [&args, &shown](const std::string& value) {
        args.push_back(value);
        shown.push_back(MASK);
    };
    const std::string version = (*receiver)["version"].asString();
    const std::string address = (*receiver)["address"].asString();
    // For v1, the positional arguments follow the snmptrap order: manager address, enterprise OID,
    // agent address, generic trap, specific trap, uptime. Generic trap 6 is the
    // enterprise-specific kind of SNMPv1, and testId is the specific trap. The empty strings leave
    // the agent address and uptime to snmptrap's defaults.
    if (version == "v1") {
        add("-v1");
        add("-c");
        addSecret((*receiver)["community"].asString());
        add(address);
        add(enterpriseOf(oid));
        add("");
        add("6");
        add(testId);
        add("");
    } else if (version == "v2c") {
        add("-v2c");
        add("-c");
        addSecret((*receiver)["community"].asString());
        add(address);
        // v2c takes the uptime, left empty, and then the full trap OID, which is the test OID
        // followed by "." and testId.
        add("");
        add(oid + "." + testId);
    } else if (version == "v3") {
        // The engine ID comes from the traps section, not the receiver, and is passed both as the
        // security engine ID (-e) and as the context engine ID (-E).
        const std::string engineId = traps["engineId"].asString();
        add("-v3");
        add("-e");
        add(engineId);
        add("-E");
        add(engineId);
        add("-u");
        add((*receiver)["username"].asString());
        // The security level follows the protocols present: authProto "SHA1" with an empty
        // privProto gives "-a SHA -A <password> -l authNoPriv". A privacy protocol without
        // authentication is ignored.
        std::string level = "noAuthNoPriv";
        const std::string authProto = (*receiver)["authProto"].asString();
        if (!authProto.empty()) {
            if (authProto != "MD5" && authProto != "SHA1") {
                error = "Unsupported authentication protocol [" + authProto + "]";
                return false;
            }
            add("-a");
            // The stored names are translated to the names snmptrap takes: SHA1 becomes SHA, and
            // AES-128 becomes AES.
            add(authProto == "MD5" ? "MD5" : "SHA");
            add("-A");
            addSecret((*receiver)["authPass"].asString());
            level = "authNoPriv";
            const std::string privProto = (*receiver)["privProto"].asString();
            if (!privProto.empty()) {
                if (privProto != "DES" && privProto != "AES-128") {
                    error = "Unsupported encryption protocol [" + privProto + "]";
                    return false;
                }
                add("-x");
                add(privProto == "DES" ? "DES" : "AES");
                add("-X");
                addSecret((*receiver)["privPass"].asString());
                level = "authPriv";
            }
        }
        add("-l");
        add(level);
        add(address);
        add("");
        add(oid + "." + testId);
    } else {
        error = "Unsupported SNMP version";
        return false;
    }
    // The outputs are written only on success, so every error return leaves arguments and display
    // as they were.
    arguments = args;
    display = NRV::System::shellCommand("snmptrap", shown);
    NRV_LOG_DEBUG("[SNMP] composed snmp trap command [%s]", display.c_str());
    return true;
}

}  // namespace GWX
}  // namespace NRV
