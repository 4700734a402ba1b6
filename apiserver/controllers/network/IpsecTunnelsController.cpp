/*
 * Serves the "ipsecTunnels" entry point over the "ipsecTunnel" model. Listing goes through
 * TunnelCommon::list with a default check period of 60, and an add first asks TunnelLimit whether
 * the platform allows another tunnel. Migration hands each element to migrateElement, which fills
 * the certificate keys, turns a single remote network into a remote subnet, derives local subnets
 * from the LAN interfaces of the destination's "ni" collection and marks proposal texts. A tunnel
 * whose converted data is unusable is disabled, with a notice and a log line, rather than removed.
 */
#include "controllers/network/IpsecTunnelsController.h"

#include <arpa/inet.h>

#include <set>

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/network/TunnelCommon.h"
#include "controllers/network/TunnelLimit.h"
#include "controllers/network/TunnelNotice.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const std::string ENTRY_POINT = "ipsecTunnels";
const std::string MODEL_NAME = "ipsecTunnel";
const std::string TAG = "[IPSECCNTR]";
const unsigned DEFAULT_CHECK_PERIOD = 60;

const std::string NAME = "name";
const std::string ENABLED = "enabled";
const std::string REMOTE_NETWORK = "remoteNetwork";
const std::string REMOTE_NETWORK_IP = "remoteNetworkIp";
const std::string REMOTE_NETWORK_MASK = "remoteNetworkMask";
const std::string REMOTE_SUBNETS = "remoteSubnets";
const std::string LOCAL_SUBNETS = "localSubnets";
const std::string ALLOW_ALL_TRAFFIC = "allowAllTraffic";
const std::string NETWORKS = "networks";
const std::string IP = "ip";
const std::string MASK = "mask";

// Keys of the network-interfaces collection.
const std::string NI = "ni";
const std::string NIS = "nis";
const std::string TYPE = "type";
const std::string NITYPE = "nitype";
const std::string BRIDGE = "bridge";
const std::string IPV4 = "ipv4";
const std::string LAN = "LAN";
const std::string BRIDGE_KIND = "BRIDGE";
// The bridge value of an interface that belongs to no bridge.
const std::string NOT_BRIDGED = "--";

// Proposal texts that start with a hash name get a leading "-".
const char* const PROPOSAL_HASHES[] = {"md5", "sha2_256", "sha2_384", "sha2_512", "sha1", "sha2"};

// Reads the member through numberToString, so a numeric mask such as 24 is returned as text.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr ? NRV::API::Model::numberToString(*member) : std::string();
}

void appendSubnet(Json::Value& subnets, const Json::Value& networkInterface) {
    const Json::Value* ipv4 = NRV::API::findMember(networkInterface, IPV4);
    if (ipv4 == nullptr) return;
    const std::string address = textOf(*ipv4, IP);
    const std::string mask = textOf(*ipv4, MASK);
    if (address.empty() || mask.empty()) return;
    const uint32_t prefix = IpsecTunnelsController::maskToPrefixLength(mask);
    if (prefix == 0) return;
    const std::string network = IpsecTunnelsController::networkAddress(address, prefix);
    if (network.empty()) return;
    Json::Value subnet(Json::objectValue);
    subnet[IP] = network;
    subnet[MASK] = prefix;
    subnets.append(subnet);
}

// A non-empty string starting with a listed hash name gets "-" in front, so "sha1-aes" becomes
// "-sha1-aes". An already marked text starts with "-" and is left alone.
void markProposal(Json::Value& element, const std::string& key) {
    Json::Value* proposal = NRV::API::findMember(element, key);
    if (proposal == nullptr || !proposal->isString() || proposal->asString().empty()) return;
    const std::string text = proposal->asString();
    // Overlapping names such as "sha2" and "sha2_256" give the same result, so the order of the
    // list does not matter.
    for (const char* hash : PROPOSAL_HASHES) {
        if (NRV::Text::startsWith(text, hash)) {
            *proposal = "-" + text;
            return;
        }
    }
}

}  // namespace

IpsecTunnelsController::IpsecTunnelsController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

// Delegates the whole listing; 60 is the check period passed as the default.
bool IpsecTunnelsController::doGet(const std::string& path, const Json::Value&) {
    return TunnelCommon::list(getReadDatabase(), path, DEFAULT_CHECK_PERIOD, "[IpsecTunnelsController]", "IPSEC",
                              response);
}

bool IpsecTunnelsController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // A refused add returns false without reaching the base add; TunnelLimit is handed the
    // response to fill.
    if (!TunnelLimit::allowsAdd(platformKind(), getDatabase(), path, ENTRY_POINT, response)) return false;
    return Controller::doAdd(path, data, request);
}

uint8_t IpsecTunnelsController::platformKind() const { return TunnelLimit::platformKind(); }

bool IpsecTunnelsController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // No model is created when the controller has no model name, and TunnelCommon::migrate then
    // receives null.
    NRV::AutoPtr<NRV::API::Model> model(getModelName().empty() ? nullptr : createModel());
    // The LAN subnets come from the interfaces being migrated into.
    const Json::Value* ni = NRV::API::findMember(destination, NI);
    // Copied by value, so writes to destination during migration do not change the interfaces read
    // here. A missing "ni" gives a null value and thus no local subnets.
    const Json::Value networkInterfaces = ni != nullptr ? *ni : Json::Value();
    return TunnelCommon::migrate(getName(), getModelName(), model.get(), TAG, destination, delta,
                                 [&](Json::Value& element) { migrateElement(element, delta, networkInterfaces); });
}

void IpsecTunnelsController::migrateElement(Json::Value& element, const Json::Value& delta,
                                            const Json::Value& networkInterfaces) {
    // Older elements lack the certificate keys, so empty texts are filled in.
    for (const char* key : {"caCert", "localCert", "localPrivKey"})
        if (!element.isMember(key)) element[key] = "";

    if (element.isMember(REMOTE_NETWORK)) {
        const std::string networkName = textOf(element, REMOTE_NETWORK);
        const Json::Value* networks = NRV::API::findMember(delta, NETWORKS);
        if (!networkName.empty() && networks != nullptr && networks->isArray()) {
            // The loop does not stop at a match, so with duplicate names the last matching network
            // supplies ip and mask.
            for (const Json::Value& network : *networks) {
                if (!network.isObject() || textOf(network, NAME) != networkName) continue;
                element[REMOTE_NETWORK_IP] = network.get(IP, Json::Value());
                element[REMOTE_NETWORK_MASK] = network.get(MASK, Json::Value());
            }
        }
        // remoteNetwork is removed whether or not a match was found.
        element.removeMember(REMOTE_NETWORK);
    }

    if (!element.isMember(REMOTE_SUBNETS)) element[REMOTE_SUBNETS] = Json::Value(Json::arrayValue);

    if (element.isMember(REMOTE_NETWORK_IP) && element.isMember(REMOTE_NETWORK_MASK)) {
        const std::string address = textOf(element, REMOTE_NETWORK_IP);
        const std::string mask = textOf(element, REMOTE_NETWORK_MASK);
        if (!address.empty() && !mask.empty()) {
            const uint32_t prefix = maskToPrefixLength(mask);
            if (prefix != 0 && NRV::API::isValidIpv4(address) && element[REMOTE_SUBNETS].isArray()) {
                Json::Value subnet(Json::objectValue);
                subnet[IP] = networkAddress(address, prefix);
                subnet[MASK] = prefix;
                element[REMOTE_SUBNETS].append(subnet);
            } else {
                disableTunnel(element);
            }
        }
        element.removeMember(REMOTE_NETWORK_IP);
        element.removeMember(REMOTE_NETWORK_MASK);
    }

    // Existing local subnets are kept; only a missing list is derived from the LAN side, and an
    // empty result disables the tunnel.
    if (!element.isMember(LOCAL_SUBNETS)) {
        element[LOCAL_SUBNETS] = collectLanSubnets(networkInterfaces);
        if (element[LOCAL_SUBNETS].empty()) disableTunnel(element);
    }

    markProposal(element, "phase1");
    markProposal(element, "phase2");

    // When absent, all traffic is allowed unless the platform is a limited one.
    if (!element.isMember(ALLOW_ALL_TRAFFIC)) element[ALLOW_ALL_TRAFFIC] = !TunnelLimit::isLimited(platformKind());
}

void IpsecTunnelsController::disableTunnel(Json::Value& element) {
    const std::string name = textOf(element, NAME);
    postDisabledNotice(name, "WARNING: The IPsec tunnel " + name + " has been disabled due to invalid configuration.");
    NRV_LOG_INFO("[IPSECCNTR][MIGRATION] The IPsec tunnel [%s] has been disabled due to invalid configuration.",
                 name.c_str());
    element[ENABLED] = false;
}

void IpsecTunnelsController::postDisabledNotice(const std::string& tunnelName, const std::string& text) {
    // The notice key is "IPSEC" followed by the tunnel name, so a tunnel "office" posts under
    // "IPSECoffice".
    if (!TunnelNotice::post("IPSEC" + tunnelName, text))
        NRV_LOG_ERROR("[IPSECCNTR][MIGRATION] Failed to send notification message.");
}

// Works in two passes. The first takes LAN interfaces that are not bridges, records each one's
// bridge name and adds the unbridged ones directly. The second adds each bridge-type interface
// whose bridge name was recorded, so a bridge counts only when some LAN interface belongs to it.
Json::Value IpsecTunnelsController::collectLanSubnets(const Json::Value& networkInterfaces) {
    Json::Value subnets(Json::arrayValue);
    const Json::Value* nis = NRV::API::findMember(networkInterfaces, NIS);
    // A missing or non-array "nis" yields an empty array, which migrateElement treats as unusable.
    if (nis == nullptr || !nis->isArray()) return subnets;

    std::set<std::string> bridges;
    for (const Json::Value& entry : *nis) {
        if (textOf(entry, TYPE) != LAN || textOf(entry, NITYPE) == BRIDGE_KIND) continue;
        const std::string bridge = textOf(entry, BRIDGE);
        bridges.insert(bridge);
        if (bridge == NOT_BRIDGED) appendSubnet(subnets, entry);
    }
    for (const Json::Value& entry : *nis)
        if (textOf(entry, NITYPE) == BRIDGE_KIND && bridges.count(textOf(entry, BRIDGE)) != 0)
            appendSubnet(subnets, entry);
    return subnets;
}

// "24" gives 24 and "33" gives 0. A text with a dot goes through dottedMaskToPrefixLength, and a
// result of 0 or below maps to 0, so callers treat 0 as invalid.
uint32_t IpsecTunnelsController::maskToPrefixLength(const std::string& mask) {
    if (mask.find('.') != std::string::npos) {
        const int prefix = NRV::API::dottedMaskToPrefixLength(mask);
        return prefix > 0 && prefix <= 32 ? static_cast<uint32_t>(prefix) : 0;
    }
    uint32_t prefix = 0;
    if (!NRV::Text::parse(prefix, mask) || prefix > 32) return 0;
    return prefix;
}

std::string IpsecTunnelsController::networkAddress(const std::string& address, uint32_t prefixLength) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return "";
    const uint32_t mask = prefixLength == 0 ? 0 : ~uint32_t(0) << (32 - (prefixLength > 32 ? 32 : prefixLength));
    // Masking is done in host order, then converted back to network order for inet_ntop.
    parsed.s_addr = htonl(ntohl(parsed.s_addr) & mask);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &parsed, text, sizeof(text)) == nullptr) return "";
    return text;
}

}  // namespace GWX
}  // namespace NRV
