/*
 * Queries and changes the LoRa network server by running its console tool with -x and parsing the
 * JSON it prints. run is the single place a command executes; readers built on it check each
 * field's type and range before taking it, and change commands count as done only when the reply's
 * status is success. On top sit config readers that fill NetworkSettings and MQTT parameters,
 * device and session listers and existence checks, generators of addresses and EUIs not already
 * listed, add and delete operations that check existence first, and a loader for the multicast
 * key-encryption root key.
 */
#include "LoraApp/NetworkServerQuery.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "LoraApp/HexText.h"
#include "LoraApp/NetworkSettings.h"
#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace LoRa {
namespace NetworkServerQuery {

const char* const MC_KE_KEY_FILE = "/var/config/lora/mckekey";

namespace {

// Random candidates drawn per generated address or EUI before giving up with an exception.
const int ATTEMPTS = 50;

// jsoncpp keeps a non-negative integer as a signed one; only integers (never
// fractions) within the unsigned range count.
bool isUnsigned(const Json::Value& value) {
    return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isUInt64() &&
           value.asUInt64() <= 0xFFFFFFFFull;
}

// Leaves out untouched when object is not an object, the member is absent, not an integer, above
// 32 bits or above limit; limits above 0xFFFFFFFF therefore act as 0xFFFFFFFF.
bool readUnsigned(const Json::Value& object, const char* name, uint64_t limit, uint64_t& out) {
    if (!object.isObject() || !object.isMember(name)) return false;
    const Json::Value& value = object[name];
    if (!isUnsigned(value) || value.asUInt64() > limit) return false;
    out = value.asUInt64();
    return true;
}

template <typename Field>
void takeUnsigned(const Json::Value& object, const char* name, uint64_t limit, Field& field) {
    uint64_t value = 0;
    // A missing or out-of-range member leaves the field as it was, so settings keep earlier
    // values.
    if (readUnsigned(object, name, limit, value)) field = static_cast<Field>(value);
}

bool readString(const Json::Value& object, const char* name, std::string& out) {
    if (!object.isObject() || !object.isMember(name) || !object[name].isString()) return false;
    out = object[name].asString();
    return true;
}

// Only the exact string "success" in a string-typed status counts.
bool isSuccess(const Json::Value& reply) {
    return reply.isObject() && reply.isMember("status") && reply["status"].isString() &&
           reply["status"].asString() == "success";
}

std::string failureMessage(const Json::Value& reply) {
    std::string message;
    if (readString(reply, "message", message)) return message;
    return "no message from the network server";
}

bool runChange(const std::vector<std::string>& consoleCommand, Json::Value& reply) {
    // When the tool ran but reported failure, reply holds its answer so failureMessage can show
    // the server's message.
    return run(consoleCommand, reply) && isSuccess(reply);
}

// Compact JSON whose members stay in the order given (the request bodies'
// layout).
std::string orderedObject(const std::vector<std::pair<std::string, std::string>>& members) {
    // Every value is written as a quoted string: {"deveui":"...","class":"A"}.
    std::string text = "{";
    for (const auto& member : members) {
        if (text.size() > 1) text += ',';
        text += Json::valueToQuotedString(member.first.c_str());
        text += ':';
        text += Json::valueToQuotedString(member.second.c_str());
    }
    return text + "}";
}

bool listEuis(const char* table, std::vector<Eui64>& euis) {
    Json::Value reply;
    if (!run({table, "list", "json"}, reply)) return false;
    // A reply that is not an array counts as an empty list, not a failure; entries are appended to
    // euis without clearing it first.
    if (!reply.isArray()) return true;
    for (const Json::Value& element : reply) {
        std::string text;
        if (readString(element, "deveui", text)) euis.emplace_back(text);
    }
    return true;
}

bool contains(const std::vector<Eui64>& euis, const Eui64& eui) {
    for (const Eui64& listed : euis)
        if (listed == eui) return true;
    return false;
}

uint8_t specByte(unsigned spec) {
    // A spec below 256 is taken as a fixed byte; 256 or more draws a random byte from std::rand.
    return static_cast<uint8_t>(spec < 256 ? spec : static_cast<unsigned>(std::rand()) & 0xFF);
}

std::string classText(char deviceClass) { return std::string(1, deviceClass); }

// A SIGCHLD handler of the program must not reap the query's child.
class DefaultChildSignal {
public:
    DefaultChildSignal() {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(SIGCHLD, &byDefault, &m_previous);
    }
    // The previous SIGCHLD action is put back when the guard leaves scope, so the default lasts
    // only around execute.
    ~DefaultChildSignal() { ::sigaction(SIGCHLD, &m_previous, nullptr); }
    DefaultChildSignal(const DefaultChildSignal&) = delete;
    DefaultChildSignal& operator=(const DefaultChildSignal&) = delete;

private:
    struct sigaction m_previous {};
};

}  // namespace

bool run(const std::vector<std::string>& consoleCommand, Json::Value& document) {
    std::vector<std::string> arguments{"-x"};
    arguments.insert(arguments.end(), consoleCommand.begin(), consoleCommand.end());
    std::string output;
    int status = 0;
    {
        DefaultChildSignal defaultChildSignal;
        // Cleared so the warning below shows only an error set during execute.
        errno = 0;
        status = System::execute("radioctl", arguments, output);
    }
    if (status != 0) {
        NRV_LOG_WARNING("LoRa query returned %d %d", status, errno);
        return false;
    }
    // Deep nesting is rejected before jsoncpp parses the output.
    if (!NRV::jsonNestingWithinLimit(output)) {
        NRV_LOG_ERROR("JSON parse error (offset %ld): %s", 0L, NRV::jsonNestingError().c_str());
        return false;
    }
    Json::Reader reader;
    Json::Value parsed;
    // Comments are not collected; on failure the first structured error supplies the logged offset
    // and message.
    if (!reader.parse(output, parsed, false)) {
        const auto errors = reader.getStructuredErrors();
        const long offset = errors.empty() ? 0 : static_cast<long>(errors.front().offset_start);
        const std::string message = errors.empty() ? "Unknown error." : errors.front().message;
        NRV_LOG_ERROR("JSON parse error (offset %ld): %s", offset, message.c_str());
        return false;
    }
    // document changes only here, so on any failure it keeps what it held.
    document = std::move(parsed);
    return true;
}

bool getMqttConfig(std::string& host, uint16_t& port, std::string& username, std::string& password) {
    Json::Value config;
    if (!run({"config"}, config) || !config.isObject()) return false;
    const Json::Value& mqtt = config["mqtt"];
    std::string readHost;
    uint64_t readPort = 0;
    // Host and port are required, and port must fit 16 bits.
    if (!mqtt.isObject() || !readString(mqtt, "host", readHost) || !readUnsigned(mqtt, "port", 0xFFFF, readPort))
        return false;
    host = readHost;
    port = static_cast<uint16_t>(readPort);
    std::string readUser;
    std::string readPassword;
    // Credentials are taken only as a pair; otherwise username and password stay as the caller
    // passed them.
    if (readString(mqtt, "username", readUser) && readString(mqtt, "password", readPassword)) {
        username = readUser;
        password = readPassword;
    }
    return true;
}

bool loadNetworkConfig() {
    Json::Value config;
    Json::Value rx2;
    Json::Value gateways;
    // All three queries must succeed before anything is written to the settings.
    if (!run({"config"}, config) || !run({"config", "plan", "rx2"}, rx2) ||
        !run({"gateway", "list", "json"}, gateways))
        return false;

    NetworkSettings& settings = NetworkSettings::instance();
    const Json::Value none;
    // A non-object config is read through an empty value, so every take below leaves its field
    // unchanged.
    const Json::Value& lora = config.isObject() ? config["lora"] : none;
    takeUnsigned(lora, "rx2Frequency", 0x7FFFFFFF, settings.rx2Frequency);
    takeUnsigned(lora, "rx2Datarate", 0x7FFFFFFF, settings.rx2Datarate);
    takeUnsigned(lora, "netID", 0x7FFFFFFF, settings.netId);
    // radiocore keeps its net id as hex text ("000013").
    std::string netIdText;
    uint64_t netId = 0;
    // A numeric netID was taken just above; a text netID goes through parseHexBytes with 3 bytes
    // and, if that succeeds, sets netId instead.
    if (readString(lora, "netID", netIdText) && parseHexBytes(netIdText, 3, netId))
        settings.netId = static_cast<int32_t>(netId);
    takeUnsigned(lora, "deviceQueueSize", 0xFFFF, settings.deviceQueueSize);
    takeUnsigned(config.isObject() ? config["udp"] : none, "kelpPort", 0xFFFF, settings.kelpPort);
    const Json::Value& network = config.isObject() ? config["network"] : none;
    if (network.isObject() && network["kelpEnabled"].isBool()) settings.kelpEnabled = network["kelpEnabled"].asBool();

    // Plan values are read after config, so where both give datarate or frequency, the plan's
    // value wins.
    takeUnsigned(rx2, "max_payload", 0xFFFFFFFF, settings.maxPayload);
    takeUnsigned(rx2, "datarate", 0x7FFFFFFF, settings.rx2Datarate);
    takeUnsigned(rx2, "duration", 0xFFFFFFFF, settings.duration);
    takeUnsigned(rx2, "frequency", 0x7FFFFFFF, settings.rx2Frequency);
    // Only a real-typed duty_cycle is used; an integer-typed or missing one yields 1.0.
    const bool hasDutyCycle = rx2.isObject() && rx2["duty_cycle"].type() == Json::realValue;
    settings.dutyCycle = hasDutyCycle ? rx2["duty_cycle"].asDouble() : 1.0;

    if (gateways.isArray()) {
        for (const Json::Value& gateway : gateways) {
            std::string address;
            std::string eui;
            if (readString(gateway, "ip_addr", address) && address == "127.0.0.1" &&
                readString(gateway, "gweui", eui)) {
                Eui64 parsed;
                if (parsed.parse(eui)) settings.gatewayEui = parsed;
            }
        }
    }
    return true;
}

bool listSessionEuis(std::vector<Eui64>& euis) { return listEuis("session", euis); }

bool listDeviceEuis(std::vector<Eui64>& euis) { return listEuis("device", euis); }

bool sessionExists(const Eui64& eui) {
    std::vector<Eui64> euis;
    return listSessionEuis(euis) && contains(euis, eui);
}

bool deviceExists(const Eui64& eui) {
    std::vector<Eui64> euis;
    return listDeviceEuis(euis) && contains(euis, eui);
}

bool findMulticastSessions(std::vector<Eui64>& euis, uint32_t addressMask, const Eui64& euiMask) {
    // The tools' own ranges always apply, whatever masks the caller gives.
    const uint32_t addressPrefix = DEFAULT_MULTICAST_ADDRESS_MASK & 0xFFFF0000u;
    const uint64_t euiPrefix = DEFAULT_MULTICAST_EUI_MASK & 0xFFFFFFFF00000000ull;
    // Zero masks mean the defaults.
    if (addressMask == 0) addressMask = DEFAULT_MULTICAST_ADDRESS_MASK;
    const uint64_t euiBits = euiMask.value() != 0 ? euiMask.value() : DEFAULT_MULTICAST_EUI_MASK;

    Json::Value reply;
    if (!run({"session", "list", "json"}, reply)) return false;
    if (!reply.isArray()) return true;
    for (const Json::Value& session : reply) {
        uint64_t multicast = 0;
        std::string addressText;
        uint32_t address = 0;
        std::string euiText;
        // Skips sessions unless multicast is a nonzero integer, dev_addr parses as 32-bit hex and
        // deveui is a string.
        if (!readUnsigned(session, "multicast", 0xFFFFFFFF, multicast) || multicast == 0 ||
            !readString(session, "dev_addr", addressText) || !parseHex32(addressText, address))
            continue;
        if (!readString(session, "deveui", euiText)) continue;
        const Eui64 eui(euiText);
        // A session counts when no bit is set outside the masks and its top 16 address bits and
        // top 32 EUI bits equal those of the default masks.
        const bool withinMasks = (address & ~addressMask) == 0 && (eui.value() & ~euiBits) == 0;
        const bool ownRange = (address & 0xFFFF0000u) == addressPrefix &&
                              (eui.value() & 0xFFFFFFFF00000000ull) == euiPrefix;
        if (withinMasks && ownRange) euis.push_back(eui);
    }
    return true;
}

uint32_t generateUniqueDevAddr(const unsigned (&byteSpecs)[4]) {
    std::vector<uint32_t> inUse;
    Json::Value reply;
    // If listing fails, nothing counts as in use and the first candidate is returned.
    if (run({"session", "list", "json"}, reply) && reply.isArray()) {
        for (const Json::Value& session : reply) {
            std::string text;
            uint32_t address = 0;
            if (readString(session, "dev_addr", text) && parseHex32(text, address)) inUse.push_back(address);
        }
    }
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        uint32_t address = 0;
        // Bytes are assembled most significant first: specs {0x26, 0x01, 256, 256} give 0x2601
        // followed by two random bytes; with all four fixed, every attempt repeats the same
        // address, so a taken one throws after 50 tries.
        for (unsigned spec : byteSpecs) address = (address << 8) | specByte(spec);
        bool taken = false;
        for (uint32_t used : inUse) taken = taken || used == address;
        if (!taken) return address;
    }
    throw std::runtime_error("Could not generate a unique device address");
}

Eui64 generateUniqueDevEui(const unsigned (&byteSpecs)[8]) {
    std::vector<Eui64> inUse;
    Json::Value reply;
    if (run({"device", "list", "json"}, reply) && reply.isArray()) {
        for (const Json::Value& device : reply) {
            std::string text;
            Eui64 eui;
            if (readString(device, "deveui", text) && eui.parse(text)) inUse.push_back(eui);
        }
    }
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        uint64_t value = 0;
        // Same scheme as for addresses, over eight bytes.
        for (unsigned spec : byteSpecs) value = (value << 8) | specByte(spec);
        if (!contains(inUse, Eui64(value))) return Eui64(value);
    }
    throw std::runtime_error("Could not generate a unique device EUI");
}

bool queuedPacketExists(uint32_t packetId) {
    Json::Value reply;
    // False when the queue cannot be read as well as when the id is absent.
    if (!run({"packet", "queue", "json"}, reply) || !reply.isArray()) return false;
    for (const Json::Value& entry : reply) {
        uint64_t id = 0;
        if (readUnsigned(entry, "id", 0xFFFFFFFF, id) && id == packetId) return true;
    }
    return false;
}

bool deleteDevice(const Eui64& eui) {
    // An unlisted device counts as deleted; when the list query fails deviceExists is false too,
    // so this returns true without deleting.
    if (!deviceExists(eui)) return true;
    Json::Value reply;
    if (!runChange({"device", "delete", eui.toString()}, reply)) return false;
    Json::Value queueReply;
    // Queued packets for the device are removed as well; the result is ignored.
    run({"packet", "queue", "delete", eui.toString()}, queueReply);  // an empty queue is no failure
    return true;
}

bool addDevice(const Eui64& eui, char deviceClass) {
    // An existing device returns true without its class being changed.
    if (deviceExists(eui)) return true;
    Json::Value reply;
    return runChange({"device", "add", orderedObject({{"deveui", eui.toString()}, {"class", classText(deviceClass)}})},
                     reply);
}

bool deleteSession(const Eui64& eui) {
    // An unlisted session counts as deleted.
    if (!sessionExists(eui)) return true;
    Json::Value reply;
    return runChange({"session", "delete", eui.toString()}, reply);
}

bool addSession(const Eui64& eui, const std::string& devAddr, const std::string& netId,
                const std::string& appSessionKey, const std::string& networkSessionKey, bool multicast,
                char deviceClass) {
    // The result of deleting an existing session is not checked before the add.
    if (sessionExists(eui)) deleteSession(eui);
    // appeui and joineui are both set to the device EUI, and members keep this order in the
    // request.
    std::vector<std::pair<std::string, std::string>> body{
        {"deveui", eui.toString()}, {"dev_addr", devAddr},           {"appeui", eui.toString()},
        {"joineui", eui.toString()}, {"net_id", netId},              {"app_senc_key", appSessionKey},
        {"fnwk_sint_key", networkSessionKey}};
    // Only multicast sessions get a multicast member, holding the class letter.
    if (multicast) body.emplace_back("multicast", classText(deviceClass));
    Json::Value reply;
    if (!runChange({"session", "add", orderedObject(body)}, reply)) {
        NRV_LOG_ERROR("While creating multicast session %s: %s", eui.toString().c_str(),
                      NRV::Text::forLog(failureMessage(reply)).c_str());
        return false;
    }
    // For non-multicast sessions the device also gets ulc set to 1; a failure there is only logged
    // and the call still returns true.
    if (!multicast) {
        Json::Value updateReply;
        if (!runChange({"device", "update", eui.toString(), "ulc", "1"}, updateReply))
            NRV_LOG_ERROR("While updating multicast device %s: %s", eui.toString().c_str(),
                          NRV::Text::forLog(failureMessage(updateReply)).c_str());
    }
    return true;
}

bool setDeviceClass(const Eui64& eui, char deviceClass) {
    // Unlike addDevice, an unlisted device is a failure here.
    if (!deviceExists(eui)) return false;
    Json::Value reply;
    return runChange({"device", "update", eui.toString(), "class", classText(deviceClass)}, reply);
}

bool clearPacketQueue(const Eui64& eui) {
    Json::Value reply;
    // Unlike deleteDevice, the queue deletion result decides the return value.
    return runChange({"packet", "queue", "delete", eui.toString()}, reply);
}

bool getDeviceMcKEKey(const Eui64& eui, AesKey& key) {
    (void)eui;  // one root key for every device
    // Atomic exchange makes the missing-file warning appear once per process, even across threads.
    static std::atomic<bool> s_missingReported{false};
    key = AesKey();
    const std::string path = Paths::map(MC_KE_KEY_FILE);
    struct stat info {};
    // Only ENOENT returns true with the default-constructed key; any other stat failure leaves
    // info zeroed, so S_ISREG fails below and false is returned.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        if (!s_missingReported.exchange(true))
            NRV_LOG_WARNING("No multicast key-encryption root key in %s: using the zero key", MC_KE_KEY_FILE);
        return true;
    }
    std::string content;
    if (!S_ISREG(info.st_mode) || !System::readFile(path, content)) {
        NRV_LOG_ERROR("Could not read the multicast key-encryption root key %s", MC_KE_KEY_FILE);
        return false;
    }
    // Any group or other permission bit refuses the key: mode 0640 fails, 0600 passes.
    if ((info.st_mode & 077) != 0) {
        NRV_LOG_ERROR("The multicast key-encryption root key %s is readable by others: refused", MC_KE_KEY_FILE);
        return false;
    }
    // The trimmed content must be exactly 2 * AesKey::SIZE hex digits, read two at a time into key
    // bytes.
    const std::string text = Text::trim(content);
    bool valid = text.size() == 2 * AesKey::SIZE;
    for (std::size_t i = 0; valid && i < AesKey::SIZE; ++i) {
        uint64_t byte = 0;
        valid = parseHexBytes(text.substr(2 * i, 2), 1, byte);
        key[i] = static_cast<uint8_t>(byte);
    }
    if (!valid) {
        // Reset so bytes parsed before a bad pair are not handed back.
        key = AesKey();
        NRV_LOG_ERROR("The multicast key-encryption root key %s is not 32 hex digits", MC_KE_KEY_FILE);
        return false;
    }
    return true;
}

}  // namespace NetworkServerQuery
}  // namespace LoRa
}  // namespace NRV
