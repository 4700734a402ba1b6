// Replies to SMS commands about the network side: Wi-Fi, the Ethernet and
// switch ports, the WAN addresses and list, and the serial-to-IP port. The
// Wi-Fi and Ethernet replies may send several SMS, each posted as soon as
// it is complete. The sources are read as the administrator and dropped
// at the end of the command.
#include <nrv/Logger.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/SmsNetworkLines.h"
#include "controllers/command/SmsReplyText.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/IpPipe.h"
#include "controllers/network/NIController.h"
#include "controllers/network/WanInfo.h"
#include "controllers/network/WanManager.h"
#include "controllers/radio/Wifi.h"
#include "core/JsonPath.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

// Its MAC is shown in client mode, and its IPv4 nameservers are shown once the client is
// connected.
const char* const WIFI_CLIENT_INTERFACE = "wlan0";
// Its MAC is shown in access-point mode.
const char* const WIFI_AP_INTERFACE = "wlan1";

// The "result" of a GET as the administrator.
Json::Value readAsAdmin(Controller& controller, const std::string& path, const Json::Value& request) {
    // Reads the route with the administrator role and keeps only the response's result.
    return controller.get(NRV::API::UserRole::admin(), path, request).getResult();
}

Json::Value readNetworkInterfaces() {
    NIController interfaces;
    return readAsAdmin(interfaces, "ni", Json::Value());
}

// The "nis" array of the interface list; none when the list has no such array.
const Json::Value* interfaceEntries(const Json::Value& list) {
    // The pointer points into `list`, so the caller must keep `list` alive while it uses the
    // entries; both callers hold it as a local.
    const Json::Value* entries = NRV::API::findMember(list, "nis");
    return entries != nullptr && entries->isArray() ? entries : nullptr;
}

Json::Value ipv4Nameservers(const std::string& interfaceName) {
    return InterfaceStatus::ObtainDns(interfaceName, InterfaceStatus::IP_TYPE_V4);
}

}  // namespace

void CommandController::sendWifiStatusSms(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] WiFi Status");
    if (hasSmsArguments(data)) return;
    bool accessPoint = false;
    bool client = false;
    std::string ssid;
    std::string security;
    {
        const Wifi wifi;
        // `ap` refers into `wifi`, so everything the replies need is copied out before the block
        // ends.
        const Json::Value& ap = NRV::API::memberOrNull(wifi, "ap");
        accessPoint = NRV::API::isTrueMember(ap, "enabled");
        client = NRV::API::isTrueMember(NRV::API::memberOrNull(wifi, "client"), "enabled");
        ssid = jsonTextAt(ap, {"ssid"});
        security = jsonTextAt(ap, {"security", "mode"});
    }
    // With both modes enabled, two SMS are sent, the access point's first. With neither enabled,
    // only the disabled sentence is sent.
    if (accessPoint) {
        sendSmsReply(data, request,
                     {"WiFi status:", "Mode: Access Point", "MAC: " + InterfaceStatus::getMacAddress(WIFI_AP_INTERFACE),
                      "SSID: " + ssid, "Security: " + security});
    }
    if (client) {
        Json::Value link;
        {
            StatisticsController stats;
            stats.setRefreshRadio(true);
            stats.getWifiStats(link, "");
        }
        const std::string status = jsonTextAt(link, {"status"});
        std::vector<std::string> lines = {"WiFi status:", "Mode: WAN",
                                          "MAC: " + InterfaceStatus::getMacAddress(WIFI_CLIENT_INTERFACE),
                                          "Status: " + status};
        // Any status other than "Connected" sends just the four header lines.
        if (status == "Connected") {
            lines.push_back("SSID: " + jsonTextAt(link, {"link", "SSID"}));
            lines.push_back("IP: " + jsonTextAt(link, {"ip"}));
            lines.push_back("DNS: " + joinJsonStrings(ipv4Nameservers(WIFI_CLIENT_INTERFACE), ", "));
            lines.push_back("Signal: " + jsonTextAt(link, {"link", "signal"}));
        }
        sendSmsReply(data, request, lines);
    }
    if (!accessPoint && !client) sendSmsReply(data, request, {"WiFi status: WiFi is disabled"});
}

void CommandController::sendEthernetStatusSms(const Json::Value& data, const Json::Value& request,
                                              const std::string&) {
    // The interface list is read before the argument check. A list without a "nis" array logs an
    // error and sends nothing, even for a valid command.
    const Json::Value list = readNetworkInterfaces();
    NRV_LOG_INFO("[CMDCTRLR] Ethernet Status");
    const Json::Value* entries = interfaceEntries(list);
    if (entries == nullptr) {
        NRV_LOG_ERROR("[CMDCTRLR][SEND_ETHERNET_STATUS_SMS] Incorrect network interfaces dataset");
        return;
    }
    // A command with arguments sends no SMS.
    if (hasSmsArguments(data)) return;
    // Sends one SMS per reported port, in list order; a list with no such port sends none.
    for (const Json::Value& port : *entries) {
        if (!isReportedEthernetPort(port)) continue;
        // Nameservers are looked up only for unbridged ports, since a bridged port's lines have no
        // DNS line.
        const Json::Value dns =
            isUnbridgedPort(port) ? ipv4Nameservers(jsonTextAt(port, {"name"})) : Json::Value(Json::arrayValue);
        sendSmsReply(data, request, ethernetPortLines(port, *entries, dns));
    }
}

void CommandController::sendWanIpsSms(const Json::Value& data, const Json::Value& request, const std::string&) {
    const Json::Value list = readNetworkInterfaces();
    const Json::Value* entries = interfaceEntries(list);
    if (entries == nullptr) {
        NRV_LOG_ERROR("[CMDCTRLR][SEND_WANIPS_STATUS_SMS] : Incorrect network interfaces dataset");
        return;
    }
    NRV_LOG_ERROR("[CMDCTRLR] WAN IPS Status");
    // Unlike the other replies, a command with arguments is logged as an error before returning
    // with no SMS.
    if (hasSmsArguments(data)) {
        NRV_LOG_ERROR("[CMDCTRLR][SEND_WANIPS_STATUS_SMS] : Incorrect number of arguments");
        return;
    }
    sendSmsReply(data, request, wanIpLines(*entries));
}

void CommandController::sendWanStatusSms(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] WAN Status");
    if (hasSmsArguments(data)) return;
    Json::Value wanInfo;
    {
        WanInfoController controller;
        // Queries WAN info version 1 with an empty session and keeps its "wans" member, or null
        // when that member is missing.
        Json::Value query(Json::objectValue);
        query["version"] = 1;
        query["session"] = "";
        wanInfo = NRV::API::memberOrNull(readAsAdmin(controller, "waninfo", query), "wans");
    }
    Json::Value dns;
    {
        StatisticsController stats;
        // These servers are joined with "," and no space, unlike the ", " used in the other
        // replies.
        stats.getDnsServers(dns, "", Json::Value());
    }
    Json::Value configuredWans;
    {
        const WanManager manager;
        configuredWans = NRV::API::memberOrNull(manager, "wans");
    }
    std::vector<std::string> lines = {"WAN Status", "Transport: " + currentTransport(wanInfo),
                                      "DNS: " + joinJsonStrings(NRV::API::memberOrNull(dns, "servers"), ",")};
    // Appends the priority lines after the transport and DNS lines; there are none when either WAN
    // list is not an array.
    for (std::string& line : wanPriorityLines(configuredWans, wanInfo)) lines.push_back(std::move(line));
    sendSmsReply(data, request, lines);
}

void CommandController::sendSerialStatusSms(const Json::Value& data, const Json::Value& request,
                                            const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Serial Status");
    if (hasSmsArguments(data)) return;
    Json::Value pipe;
    {
        IpPipesController pipes;
        pipe = readAsAdmin(pipes, "ipPipes/SERIAL2IP", Json::Value());
    }
    Json::Value counters;
    // Counters are read only for an enabled pipe. Otherwise `counters` stays null and
    // serialStatusLines sends its single disabled line.
    if (NRV::API::isTrueMember(pipe, "enabled")) {
        StatisticsController stats;
        stats.setRefreshRadio(true);
        stats.getSerialStats(counters, "", Json::Value());
    }
    sendSmsReply(data, request, serialStatusLines(pipe, counters));
}

}  // namespace GWX
}  // namespace NRV
