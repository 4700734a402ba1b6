#include "core/SecretMembers.h"

#include <map>
#include <vector>

#include <nrv/Text.h>

#include "core/JsonPath.h"
#include "core/OvpnInlineKeys.h"

namespace NRV {
namespace API {
namespace SecretMembers {

namespace {

// A member whose name ends so is a key (the network server's session keys).
const char SUFFIX_MARK = '*';
// The tunnel configuration text is kept, without its key material.
const char* const OVPN_ENTRY = "ovpnTunnels";
const char* const OVPN_CONFIG = "config";

typedef std::vector<std::string> Names;

// Per entry point, the places of its stored secrets (see the header).
const std::map<std::string, std::vector<Names>>& secrets() {
    static const std::map<std::string, std::vector<Names>> table = {
        {"appStore", {{"password"}, {"token"}}},
        {"ddns", {{"password"}}},
        {"gps", {{"password"}}},
        {"ipsecTunnels", {{"psk"}, {"localPrivKey"}}},
        {"lora", {{"*_key"}, {"appkey"}, {"appskey"}, {"nwkskey"}}},
        {"loraNetwork",
         {{"token"}, {"passphrase"}, {"key"}, {"password"}, {"appkey"}, {"baseKey"}, {"salt"}}},
        {"mqttBroker", {{"password"}, {"psk"}, {"privateKey"}}},
        // Its "config" texts lose their key material instead.
        {"ovpnTunnels", {}},
        {"ni", {{"password"}, {"privateKey"}, {"privateKeyPassword"}}},
        {"ppp", {{"password"}, {"simPin"}}},
        {"radius", {{"secret"}}},
        {"remoteAccess", {{"password"}}},
        {"remoteManagement", {{"accountKey"}, {"machineApiSecret"}, {"machineApiAuthToken"}}},
        // The command password: the custom one, the one made from the
        // modem's identity, and whichever of them is in force.
        {"sms", {{"password", "customText"}, {"password", "defaultText"}, {"password", "text"}}},
        {"smtp", {{"password"}}},
        {"snmp", {{"community"}, {"roCommunity"}, {"authPass"}, {"privPass"}}},
        {"users", {{"password"}}},
        {"wifi", {{"psk"}, {"passphrase"}, {"keys"}, {"password"}}},
    };
    return table;
}

bool isIndex(const std::string& element) {
    return !element.empty() && element.find_first_not_of("0123456789") == std::string::npos;
}

bool nameMatches(const std::string& pattern, const std::string& name) {
    if (!pattern.empty() && pattern[0] == SUFFIX_MARK) return Text::endsWith(name, pattern.substr(1));
    return name == pattern;
}

// The entry point's secrets, null when it has none; `entry` gets the entry
// point, `place` the member names the path leads through below it.
const std::vector<Names>* secretsOf(const std::string& path, std::string& entry, Names& place) {
    const std::vector<std::string> elements = splitJsonPath(path);
    if (elements.empty()) return nullptr;
    const auto found = secrets().find(elements[0]);
    if (found == secrets().end()) return nullptr;
    entry = elements[0];
    for (std::size_t n = 1; n < elements.size(); ++n) {
        if (!isIndex(elements[n])) place.push_back(elements[n]);
    }
    return &found->second;
}

bool endsWith(const Names& place, const Names& secret) {
    if (place.size() < secret.size()) return false;
    const std::size_t offset = place.size() - secret.size();
    for (std::size_t n = 0; n < secret.size(); ++n) {
        if (!nameMatches(secret[n], place[offset + n])) return false;
    }
    return true;
}

bool isSecretPlace(const std::vector<Names>& list, const Names& place) {
    for (const Names& secret : list) {
        if (endsWith(place, secret)) return true;
    }
    return false;
}

bool isOvpnConfig(const std::string& entry, const Names& place) {
    return entry == OVPN_ENTRY && !place.empty() && place.back() == OVPN_CONFIG;
}

// What becomes of a secret member found: left out of the answer, or kept
// with an empty text for readers that expect every member. Tunnel
// configurations lose their key blocks either way.
enum class Found { LEAVE_OUT, BLANK };

void clean(const std::string& entry, const std::vector<Names>& list, Found found, Names& place,
           Json::Value& node) {
    if (node.isArray()) {
        for (Json::Value& element : node) clean(entry, list, found, place, element);
        return;
    }
    if (node.isString() && isOvpnConfig(entry, place)) {
        node = OvpnInlineKeys::withoutSecretBlocks(node.asString());
        return;
    }
    if (!node.isObject()) return;
    for (const std::string& name : node.getMemberNames()) {
        place.push_back(name);
        if (!isSecretPlace(list, place))
            clean(entry, list, found, place, node[name]);
        else if (found == Found::BLANK && node[name].isString())
            node[name] = "";
        else
            node.removeMember(name);
        place.pop_back();
    }
}

void clean(const std::string& path, Found found, Json::Value& result) {
    std::string entry;
    Names place;
    const std::vector<Names>* list = secretsOf(path, entry, place);
    if (list != nullptr) clean(entry, *list, found, place, result);
}

}  // namespace

bool namesSecret(const std::string& path) {
    std::string entry;
    Names place;
    const std::vector<Names>* list = secretsOf(path, entry, place);
    if (list == nullptr) return false;
    // Any member inside a secret too ("wifi/ap/security/keys/0").
    while (!place.empty()) {
        if (isSecretPlace(*list, place)) return true;
        place.pop_back();
    }
    return false;
}

void leaveOut(const std::string& path, Json::Value& result) { clean(path, Found::LEAVE_OUT, result); }

Places::Places(const std::string& path) : m_secrets(secretsOf(path, m_entry, m_place)) {}

bool Places::membersOnly() const { return m_entry != OVPN_ENTRY; }

bool Places::isSecret(const std::string& name) {
    if (m_secrets == nullptr) return false;
    m_place.push_back(name);
    const bool secret = isSecretPlace(*m_secrets, m_place);
    m_place.pop_back();
    return secret;
}

void blankOut(const std::string& path, Json::Value& result) { clean(path, Found::BLANK, result); }

bool mayHoldSecret(const std::string& path, const std::string& text) {
    std::string entry;
    Names place;
    const std::vector<Names>* list = secretsOf(path, entry, place);
    if (list == nullptr) return false;
    if (entry == OVPN_ENTRY && text.find(OVPN_CONFIG) != std::string::npos) return true;
    for (const Names& secret : *list) {
        const std::string& last = secret.back();
        const std::string word = last[0] == SUFFIX_MARK ? last.substr(1) : last;
        if (text.find(word + "\"") != std::string::npos) return true;
    }
    return false;
}

}  // namespace SecretMembers
}  // namespace API
}  // namespace NRV
