/*
 * Validates the stored or given Wi-Fi settings and edits the client's saved-network list in the
 * model data. doValidate checks "ap" first and then "client". Each step goes through small
 * validate helpers that stop at the first failure, so errorText holds the one refusal that fail()
 * recorded. The saved-network edits validate the incoming network first, then reach the list
 * through savedNetworks(), which creates the list empty when it is missing. None of them stores
 * the result.
 */
#include "controllers/radio/Wifi.h"

#include <cstdint>

#include <nrv/System.h>

#include "controllers/network/InterfaceStatus.h"
#include "controllers/radio/WifiChannels.h"
#include "controllers/radio/WifiKeys.h"
#include "core/JsonNumbers.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

using namespace WifiKeys;

// Length limit passed to every validateStringIn call in this file.
const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;
// The maxClients refusal repeats this number in its own text.
const int64_t MAX_CLIENTS = 64;

const std::string SSID_REFUSAL =
    "ssid cannot contain ?, \", $, [, \\, ] and +, start with !, # or ; or exceed 32 characters in length.";
const std::string MODE_REFUSAL = "[mode] must be WEP, WPA-PSK, WPA2-PSK, or WPA/WPA2-PSK";
const std::string ALGORITHM_REFUSAL = "[algorithm] must be TKIP, AES, or TKIP+AES";
const std::string CLIENT_MODE_REFUSAL = "[mode] must be LAN or WAN";
const std::string NO_SAVED_NETWORKS = "[client] must be an object with the array [savedNetworks]";

}  // namespace

Wifi::Wifi() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

Wifi::Wifi(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data).resolveDefaults()) {}

Wifi::~Wifi() = default;

std::string Wifi::getMacAddress() { return InterfaceStatus::getMacAddress("wlan0"); }

std::string Wifi::channelRefusal() { return "number channel must be from list [" + WifiChannels::channelList() + "]"; }

// ---- Validation ---------------------------------------------------------------

bool Wifi::doValidate() {
    errorText.clear();
    // The access point is checked before the client, so a bad "ap" hides any error in "client".
    // validateObject makes sure the member is an object before it is indexed.
    if (!validateObject(KEY_AP) || !validateAp((*this)[KEY_AP])) return false;
    return validateObject(KEY_CLIENT) && validateClient((*this)[KEY_CLIENT]);
}

bool Wifi::validateAp(const Json::Value& ap) {
    if (!validateStringIn(ap, KEY_NETWORK_MODE, MAX_TEXT)) return false;
    if (!validateObjectIn(ap, KEY_SECURITY) || !validateApSecurity(ap[KEY_SECURITY])) return false;
    if (!validateBoolIn(ap, KEY_ENABLED) || !validateUIntIn(ap, KEY_MAX_CLIENTS)) return false;
    // validateUIntIn has already accepted the member, so this only reads its value for the range
    // check. For example, 64 passes and 65 is refused.
    int64_t maxClients = 0;
    NRV::API::integralValueIn(ap[KEY_MAX_CLIENTS], 0, INT32_MAX, maxClients);
    if (maxClients > MAX_CLIENTS) return fail("[maxClients] can not be greater than 64");
    if (!validateSsidIn(ap)) return false;
    // The channel must be stored as text. A JSON number such as 13 fails validateStringIn before
    // the channel table is consulted, while "13" and "AUTO" pass.
    if (!validateStringIn(ap, KEY_CHANNEL, MAX_TEXT) || !validateChannel(ap[KEY_CHANNEL])) return false;
    if (!validateStringIn(ap, KEY_COUNTRY_CODE, MAX_TEXT)) return false;
    return validateUIntIn(ap, KEY_BEACON_INTERVAL) && validateUIntIn(ap, KEY_DTIM_INTERVAL) &&
           validateUIntIn(ap, KEY_RTS_THRESHOLD);
}

bool Wifi::validateApSecurity(const Json::Value& security) {
    // "NONE" is an access point without encryption, which the agent and
    // the forms also offer.
    return validateChoiceIn(security, KEY_MODE,
                            {&SECURITY_NONE, &SECURITY_WEP, &SECURITY_WPA_PSK, &SECURITY_WPA2_PSK,
                             &SECURITY_WPA_WPA2_PSK},
                            MODE_REFUSAL) &&
           validateChoiceIn(security, KEY_ALGORITHM, {&CIPHER_TKIP, &CIPHER_AES, &CIPHER_TKIP_AES},
                            ALGORITHM_REFUSAL) &&
           validateStringIn(security, KEY_PSK, MAX_TEXT);
}

bool Wifi::validateChannel(const Json::Value& channel) {
    // The refusal lists every table channel, so its text ends with "196 ]".
    return WifiChannels::isValidChannelText(channel.asString()) || fail(channelRefusal());
}

bool Wifi::validateClient(const Json::Value& client) {
    if (!validateBoolIn(client, KEY_ENABLED)) return false;
    if (!validateChoiceIn(client, KEY_MODE, {&NETWORK_LAN, &NETWORK_WAN}, CLIENT_MODE_REFUSAL)) return false;
    if (!validateArrayIn(client, KEY_SAVED_NETWORKS)) return false;
    // Networks are checked in list order, and the first bad one decides the refusal.
    for (const Json::Value& network : client[KEY_SAVED_NETWORKS]) {
        if (!validateSavedNetwork(network)) return false;
    }
    return true;
}

bool Wifi::validateSavedNetwork(const Json::Value& network) {
    // The element is indexed by key below, so a non-object is refused first.
    if (!network.isObject()) return fail("Saved Network must be an object");
    if (!validateStringIn(network, KEY_NAME, MAX_TEXT) || !validateSsidIn(network)) return false;
    // An empty SSID gets its own refusal, separate from the character rules in validateSsidIn.
    if (network[KEY_SSID].asString().empty()) return fail("Saved Network SSID cannot be blank.");
    // A saved network's security only has to contain strings; its mode is not limited to a fixed
    // set of words the way the access point's mode is.
    return validateObjectIn(network, KEY_SECURITY) && validateSecurity(network[KEY_SECURITY]);
}

bool Wifi::validateSecurity(const Json::Value& security) {
    // Each of the four members must be present as a string.
    for (const std::string* member : {&KEY_MODE, &KEY_PSK, &KEY_USERNAME, &KEY_PASSWORD}) {
        if (!validateStringIn(security, *member, MAX_TEXT)) return false;
    }
    return true;
}

bool Wifi::validateSsidIn(const Json::Value& node) {
    if (!validateStringIn(node, KEY_SSID, MAX_TEXT)) return false;
    return NRV::API::isValidSsid(node[KEY_SSID].asString()) || fail(SSID_REFUSAL);
}

bool Wifi::validateChoiceIn(const Json::Value& node, const std::string& member,
                            std::initializer_list<const std::string*> allowed, const std::string& refusal) {
    // The comparison is exact and case-sensitive, so "wpa2-psk" is refused while "WPA2-PSK"
    // passes.
    if (!validateStringIn(node, member, MAX_TEXT)) return false;
    const std::string value = node[member].asString();
    for (const std::string* choice : allowed) {
        if (value == *choice) return true;
    }
    return fail(refusal);
}

// ---- Saved networks -------------------------------------------------------------

Json::Value* Wifi::savedNetworks() {
    // With no "client" member, or a client that is not an object, there is no list, and the
    // callers refuse with NO_SAVED_NETWORKS.
    Json::Value* client = NRV::API::findMember(*this, KEY_CLIENT);
    if (client == nullptr || !client->isObject()) return nullptr;
    Json::Value& saved = (*client)[KEY_SAVED_NETWORKS];
    // Indexing by the non-const operator adds the member when it is missing, and this turns it
    // into an empty array so that edits can proceed.
    if (saved.isNull()) saved = Json::Value(Json::arrayValue);
    // A member of any other type, such as a string, is left untouched and reported as no list.
    return saved.isArray() ? &saved : nullptr;
}

bool Wifi::addSavedNetwork(const Json::Value& network) {
    errorText.clear();
    if (!validateSavedNetwork(network)) return false;
    Json::Value* saved = savedNetworks();
    if (saved == nullptr) return fail(NO_SAVED_NETWORKS);
    const Json::Value& name = network[KEY_NAME];
    const Json::Value& ssid = network[KEY_SSID];
    // Names and SSIDs share one namespace: each new value is compared with both the stored name
    // and the stored SSID. For example, with a stored {name "Home", ssid "HomeNet"}, a new network
    // named "HomeNet" is refused because its name matches an existing SSID. The order of the
    // checks decides which refusal is reported.
    for (const Json::Value& element : *saved) {
        const Json::Value& storedName = NRV::API::memberOrNull(element, KEY_NAME);
        const Json::Value& storedSsid = NRV::API::memberOrNull(element, KEY_SSID);
        if (name == storedName) return fail("A Saved Network with the name [" + name.asString() + "] already exists.");
        if (ssid == storedName) {
            return fail("Saved Network SSID [" + ssid.asString() + "] cannot match existing Saved Network name.");
        }
        if (name == storedSsid) {
            return fail("Saved Network name [" + name.asString() + "] cannot match existing Saved Network SSID.");
        }
        if (ssid == storedSsid) return fail("Saved Network SSID [" + ssid.asString() + "] already exists.");
    }
    // The network is added at the end, after every comparison has passed.
    saved->append(network);
    return true;
}

bool Wifi::setSavedNetwork(Json::ArrayIndex index, const Json::Value& network) {
    errorText.clear();
    if (!validateSavedNetwork(network)) return false;
    Json::Value* saved = savedNetworks();
    if (saved == nullptr) return fail(NO_SAVED_NETWORKS);
    // Past the end would pad the list with null elements.
    if (index >= saved->size()) return fail("Saved Network [" + std::to_string(index) + "] not found");
    (*saved)[index] = network;
    return true;
}

bool Wifi::removeSavedNetwork(Json::ArrayIndex index) {
    errorText.clear();
    Json::Value* saved = savedNetworks();
    if (saved == nullptr) return fail(NO_SAVED_NETWORKS);
    // eraseArrayElement answering false is reported as the index not being found.
    if (!NRV::API::eraseArrayElement(*saved, index)) {
        return fail("Saved Network [" + std::to_string(index) + "] not found");
    }
    return true;
}

void Wifi::clearSavedNetworks() {
    Json::Value* saved = savedNetworks();
    // resize(0) empties the list but keeps it an array.
    if (saved != nullptr) saved->resize(0);
}

}  // namespace GWX
}  // namespace NRV
