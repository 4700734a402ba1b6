// GET of the network interfaces: the stored settings with the live state of
// each interface. The live values are never stored.
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/network/NIController.h"
#include "controllers/network/NetworkInterfaces.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

using namespace NiKeys;
using NRV::API::findMember;

namespace {

// The sub-path doGet answers with hasActiveWan instead of stored data.
const std::string WAN_EXIST = "wanExist";
const std::string MODE_STATIC = "STATIC";
const std::string MODE_DHCP = "DHCP";
const std::string MODE_DHCP_ADDRESSES_ONLY = "DHCP-ADDRESSES-ONLY";
const std::string MODE_PPP = "PPP";
const std::string MODE_PPP_ADDRESSES_ONLY = "PPP-ADDRESSES-ONLY";
const std::string MODE_DELEGATED = "DELEGATED";
const std::string MODE_AUTO = "AUTO";
const std::string MODE_AUTO_ADDRESSES_ONLY = "AUTO-ADDRESSES-ONLY";

// Reads node[first], or node[first][second] when second is given. Gives an empty string when a
// step is missing or not an object, or the end value is not a string.
std::string textAt(const Json::Value& node, const std::string& first, const std::string& second = std::string()) {
    const Json::Value* member = node.isObject() ? findMember(node, first) : nullptr;
    if (member != nullptr && !second.empty()) member = member->isObject() ? findMember(*member, second) : nullptr;
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Follows the same walk; only an actual bool true gives true, so the string "true" or the number 1
// gives false.
bool isTrueAt(const Json::Value& node, const std::string& first, const std::string& second = std::string()) {
    const Json::Value* member = node.isObject() ? findMember(node, first) : nullptr;
    if (member != nullptr && !second.empty()) member = member->isObject() ? findMember(*member, second) : nullptr;
    return member != nullptr && member->isBool() && member->asBool();
}

// Bridges are always available. NITYPE_ETHER and NITYPE_BT_NAP depend on whether the named
// interface exists. PPP and both Wi-Fi kinds depend on a capability alone, whether or not the
// interface is there. An unknown kind is never available.
bool isAvailable(const std::string& kind, const std::string& name, const System& system) {
    if (kind == NITYPE_BRIDGE) return true;
    if (kind == NITYPE_ETHER || kind == NITYPE_BT_NAP) return NI::interfaceExists(name);
    if (kind == NITYPE_PPP) return system.hasCapability(SystemRecord::CAPABILITY_CELL);
    if (kind == NITYPE_WIFI_AS_WAN || kind == NITYPE_WIFI_AP) return system.hasCapability(SystemRecord::CAPABILITY_WIFI);
    return false;
}

// The supplicant's port state of the interface.
bool isPortAuthorized(const std::string& name) {
    std::string output;
    if (NRV::System::execute("wpa_cli", {"-p", "/var/run/wpa_supplicant", "-i", name, "status"}, output) != 0) {
        return false;
    }
    const std::string marker = "suppPortStatus=";
    std::size_t offset = 0;
    std::string line;
    while (Text::getLine(output, offset, line)) {
        if (Text::startsWith(line, marker)) return Text::startsWith(line.substr(marker.size()), "Authorized");
    }
    return false;
}

}  // namespace

// Changes the caller's entry in place; the modes and the IPv6 enabled flag are read before any
// member changes. available is set to false on every call and turns true only when the kind is
// available and the name passes isValidInterfaceName. All live lookups except the 802.1X status
// sit behind that check.
void NIController::fillLiveState(Json::Value& entry, const std::string& ifconfigText, const System& system) {
    if (!entry.isObject()) return;
    const std::string name = textAt(entry, NAME);
    const std::string kind = textAt(entry, NITYPE);
    const std::string type = textAt(entry, TYPE);
    const std::string ipv4Mode = textAt(entry, IPV4, "mode");
    const std::string ipv6Mode = textAt(entry, IPV6, "mode");
    const bool ipv6Enabled = isTrueAt(entry, IPV6, "enabled");
    NRV_LOG_DEBUG("[NI] ni :%s %s %s", name.c_str(), kind.c_str(), type.c_str());

    entry[AVAILABLE] = false;
    if (isAvailable(kind, name, system) && NRV::API::isValidInterfaceName(name)) {
        entry[AVAILABLE] = true;
        const Json::Value status = parseInterfaceStatus(ifconfigText, name);
        // A bridge takes the reported MAC as is. The listed hardware kinds take it only when the
        // interface exists, since isAvailable checked just a capability for Wi-Fi. PPP gets none.
        if (kind == NITYPE_BRIDGE) {
            entry[MAC] = status[MAC];
        } else if (kind == NITYPE_ETHER || kind == NITYPE_BT_NAP || kind == NITYPE_WIFI_AS_WAN ||
                   kind == NITYPE_WIFI_AP) {
            if (NI::interfaceExists(name)) entry[MAC] = status[MAC];
        }
        Json::Value* ipv4 = findMember(entry, IPV4);
        Json::Value* ipv6 = findMember(entry, IPV6);
        const bool ipv4Object = ipv4 != nullptr && ipv4->isObject();
        const bool ipv6Object = ipv6 != nullptr && ipv6->isObject();
        // Applies to either side whenever IPv6 is enabled: the addresses come from the ifconfig
        // text, overwriting stored values.
        if (ipv6Enabled && ipv6Object) {
            (*ipv6)["linkLocalIp"] = status[IPV6]["linkLocalIp"];
            (*ipv6)["ip"] = status[IPV6]["ip"];
        }
        // On LAN, IPv4 is reported only for Ethernet or bridge in full DHCP mode, with the gateway
        // from the default-route lookup. The IPv6 gateway is reported in DELEGATED and both AUTO
        // modes, and DNS in all of them except AUTO-ADDRESSES-ONLY.
        if (type == TYPE_LAN) {
            if ((kind == NITYPE_ETHER || kind == NITYPE_BRIDGE) && ipv4Mode == MODE_DHCP && ipv4Object) {
                (*ipv4)["ip"] = status[IPV4]["ip"];
                (*ipv4)["mask"] = status[IPV4]["mask"];
                (*ipv4)["gateway"] = getIpv4DefaultGateway(name);
                fillIpv4Dns(entry, name);
            }
            if (ipv6Enabled && ipv6Object &&
                (ipv6Mode == MODE_DELEGATED || ipv6Mode == MODE_AUTO || ipv6Mode == MODE_AUTO_ADDRESSES_ONLY)) {
                (*findMember(entry, IPV6))["gateway"] = getIpv6DefaultGateway(name);
                if (ipv6Mode != MODE_AUTO_ADDRESSES_ONLY) fillIpv6Dns(entry, name);
            }
        } else {
            // Any type other than LAN is treated as WAN here. IPv4 is reported for Ethernet or
            // Wi-Fi-as-WAN in the DHCP modes and for PPP in the PPP modes. The gateway is read
            // from the ifconfig text by getIpv4Gateway. DNS is reported only in the full modes,
            // not the ADDRESSES-ONLY ones.
            const bool dhcpLink = (kind == NITYPE_ETHER || kind == NITYPE_WIFI_AS_WAN) &&
                                  (ipv4Mode == MODE_DHCP || ipv4Mode == MODE_DHCP_ADDRESSES_ONLY);
            const bool pppLink = kind == NITYPE_PPP && (ipv4Mode == MODE_PPP || ipv4Mode == MODE_PPP_ADDRESSES_ONLY);
            if ((dhcpLink || pppLink) && ipv4Object) {
                (*ipv4)["ip"] = status[IPV4]["ip"];
                (*ipv4)["mask"] = status[IPV4]["mask"];
                (*ipv4)["gateway"] = getIpv4Gateway(ifconfigText, name);
                if (ipv4Mode == MODE_DHCP || ipv4Mode == MODE_PPP) fillIpv4Dns(entry, name);
            }
            const bool wanKind = kind == NITYPE_ETHER || kind == NITYPE_WIFI_AS_WAN || kind == NITYPE_PPP;
            // WAN IPv6 is reported only for the three link kinds in the AUTO modes; DNS is
            // reported in AUTO alone.
            if (wanKind && ipv6Enabled && ipv6Object &&
                (ipv6Mode == MODE_AUTO || ipv6Mode == MODE_AUTO_ADDRESSES_ONLY)) {
                (*findMember(entry, IPV6))["gateway"] = getIpv6DefaultGateway(name);
                if (ipv6Mode == MODE_AUTO) fillIpv6Dns(entry, name);
            }
        }
    }
    // Derived on every GET, even for an unavailable interface. It starts as unauthorized and
    // becomes authorized only when enabled is true, the name is valid and the supplicant reports
    // Authorized.
    Json::Value* dot1x = findMember(entry, DOT1X);
    if (dot1x != nullptr && dot1x->isObject()) {
        (*dot1x)["status"] = "unauthorized";
        if (isTrueAt(*dot1x, "enabled") && NRV::API::isValidInterfaceName(name) && isPortAuthorized(name)) {
            (*dot1x)["status"] = "authorized";
        }
    }
}

// Reads the whole database root because ppp0 and wlan0 depend on other collections. ppp0 counts
// when the cellular capability is present and ppp.enabled is true; wlan0 counts when the Wi-Fi
// capability is present and wifi.client.enabled is true. Any other WAN name counts when its
// interface exists. The first match returns true; no nis array or no WAN entry gives false.
bool NIController::hasActiveWan() {
    const Json::Value& root = getReadDatabase().get("", Json::Value::nullSingleton());
    const Json::Value* nis = nullptr;
    const Json::Value* ni = root.isObject() ? findMember(root, COLLECTION) : nullptr;
    if (ni != nullptr && ni->isObject()) nis = findMember(*ni, NIS);
    if (nis == nullptr || !nis->isArray()) return false;
    const System system;
    for (const Json::Value& entry : *nis) {
        if (textAt(entry, TYPE) != TYPE_WAN) continue;
        const std::string name = textAt(entry, NAME);
        if (name == "ppp0") {
            if (system.hasCapability(SystemRecord::CAPABILITY_CELL) && isTrueAt(root, "ppp", "enabled")) return true;
        } else if (name == "wlan0") {
            const Json::Value* wifi = findMember(root, "wifi");
            if (system.hasCapability(SystemRecord::CAPABILITY_WIFI) && wifi != nullptr &&
                isTrueAt(*wifi, "client", "enabled")) {
                return true;
            }
        } else if (NI::interfaceExists(name)) {
            return true;
        }
    }
    return false;
}

// wanExist builds a one-member answer. Any other sub-path takes the stored collection with live
// state filled in. Either way, the same sub-path is then looked up inside that answer by
// findJsonNode.
bool NIController::doGet(const std::string& path, const Json::Value&) {
    const std::string subPath = getSubPath(path);
    Json::Value answer;
    if (subPath == WAN_EXIST) {
        answer[WAN_EXIST] = hasActiveWan();
    } else {
        // Json::Value assignment copies, so filling live state never changes the stored data.
        answer = getReadDatabase().get(COLLECTION, Json::Value::nullSingleton());
        Json::Value* nis = answer.isObject() ? findMember(answer, NIS) : nullptr;
        if (nis != nullptr && nis->isArray()) {
            std::string ifconfigText;
            const int status = runIfconfigAll(ifconfigText);
            // Exit 0 with no output fails the request. A non-zero exit instead only logs a warning
            // and shows the interfaces as stored.
            if (status == 0 && ifconfigText.empty()) {
                response.setError("System error. ifconfig doesn't work properly.", 500);
                return false;
            }
            if (status == 0) {
                const System system;
                for (Json::Value& entry : *nis) fillLiveState(entry, ifconfigText, system);
            } else {
                NRV_LOG_WARNING("[NI] ifconfig -a failed (%d): interfaces shown as stored", status);
            }
        }
    }
    // An empty sub-path returns the whole answer. A null node, including a null stored collection,
    // is a 404.
    const Json::Value* found = subPath.empty() ? &answer
                                               : NRV::API::findJsonNode(answer, Json::Value::nullSingleton(), subPath);
    if (found == nullptr || found->isNull()) {
        response.setError("NetworkInterface [" + subPath + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(*found);
    return true;
}

}  // namespace GWX
}  // namespace NRV
