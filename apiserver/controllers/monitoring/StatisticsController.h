#pragma once
// The statistics controller (entry point "stats"): the running state of the
// device, gathered afresh on every GET. The second path element picks a
// gatherer; the rest of the path is the gatherer's sub-path. PUT takes the
// remote-management check-in state from local programs, DELETE empties the
// traffic counters (and the LoRa server's statistics).
//
// Gatherers are spread over several files by concern:
//   StatisticsController.cpp   the frame: tables, GET/PUT/POST/DELETE, aliases
//   StatisticsFrame.cpp        lan0, ifaceHistory, ifaceTotal, remoteManagement
//   StatisticsInterfaces.cpp   iface, ifconfig parsing, interface flags
//   StatisticsTraffic.cpp      the traffic files and their clearing commands
//   StatisticsCellular.cpp     radio, SIM, PDP contexts, PPP link, DNS
//   StatisticsTunnels.cpp      GRE, IPsec and OpenVPN tunnels
//   StatisticsResources.cpp    cpu, memory, storage, packages, docker
//   StatisticsServices.cpp     service on/off states
//   DashboardCache.cpp         the dashboard document, kept for 5 s
//   StatisticsWireless.cpp     Wi-Fi client and access point
//   StatisticsPeripherals.cpp  gps, bluetooth, battery, serial, modbus, lora, loraNodes
#include <cstdint>
#include <map>
#include <vector>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class StatisticsController : public Controller {
public:
    // A gatherer fills `answer` (null on entry) from the sub-path (empty when
    // the request has none) and the request, and reports a failure through
    // the controller's response, which is already set to success.
    using Gatherer = void (StatisticsController::*)(Json::Value& answer, const std::string& subPath,
                                                    const Json::Value& request);
    // An update handler takes the PUT data.
    using Updater = void (StatisticsController::*)(const Json::Value& data);

    StatisticsController();
    ~StatisticsController() override;

    // The path with a legacy per-interface key ("eth0", "pppHistory",
    // "swi3Total") replaced by its "iface", "ifaceHistory" or "ifaceTotal"
    // path; any other path unchanged.
    static std::string resolveLegacyPath(const std::string& path);

    // The wired interfaces that the "iface" gatherer reports itself.
    static const std::vector<std::string>& wiredInterfaces();

    // ---- Flags of the last GET (read by the cellular gatherers) -----------
    // The GET asked to wait for fresh radio data ("apply": "now").
    bool isWaitFlagSet() const { return waitFlag; }
    // The GET asked the radio to collect anew ("refresh": "true").
    bool isRefreshFlagSet() const { return refreshFlag; }
    void setRefreshRadio(bool flag) { refreshFlag = flag; }

    // ---- Gatherers, in path-key order --------------------------------------
    void getBatteryStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getBluetoothStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getCpuStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getDashboardStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getDnsServers(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getDockerStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getGpsStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getGreStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getInterfaceStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getInterfaceHistory(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getInterfaceTotal(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getIpsecStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getIpsecLinkStatus(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getLanStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getLoraStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getLoraNodes(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getMemoryStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getModbusStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getOvpnStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getPackagesStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getRadioStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getRadioFwuStatus(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getPdpContextStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getRadioSimStatus(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getRemoteManagementStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getSerialStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getServiceStats(Json::Value& answer, const std::string& subPath, const Json::Value& request);
    void getStorageStat(Json::Value& answer, const std::string& subPath, const Json::Value& request);

    // ---- Update handlers ---------------------------------------------------
    void updateRemoteManagementStats(const Json::Value& data);

    // ---- Cellular helpers --------------------------------------------------
    // The PPP link statistics object of "ppp0".
    void getPppStats(Json::Value& answer);
    // Removes the first "2g," from a list of radio modes.
    static void stripTwoGMode(std::string& modes);

    // ---- Interfaces ---------------------------------------------------------
    // The Wi-Fi client ("wlan0") and access point ("wlan1"); `item` is the
    // path element after the interface name.
    void getWifiStats(Json::Value& answer, const std::string& item);
    void getWifiApStats(Json::Value& answer, const std::string& item);
    void getWiredInterfaceStats(const std::string& interfaceName, Json::Value& answer);
    // The bridge the interface belongs to in the stored interface settings,
    // "--" when none.
    static std::string getInterfaceBridge(const std::string& interfaceName);
    // Merges what one classic net-tools `ifconfig` run prints into `answer`
    // ("ip", "mask", "mtu", "rx", "tx"). A one-line text adds nothing.
    static void parseIfconfig(const std::string& text, Json::Value& answer);
    // Sets "flags" of `answer` from the kernel's flag word and carrier state.
    static void getInterfaceFlags(const std::string& interfaceName, Json::Value& answer);
    // Runs `ifconfig <interface>`; false (output unusable) when it fails.
    static bool runIfconfig(const std::string& interfaceName, std::string& output);

    // ---- Traffic files ------------------------------------------------------
    static std::string getTrafficTodayFile(const std::string& interfaceName);
    static std::string getTrafficTotalFile(const std::string& interfaceName);
    static std::string getTrafficHistoryFile(const std::string& interfaceName);
    static void readTrafficTotals(Json::Value& answer, const std::string& todayPath, const std::string& totalPath);
    static void readTrafficHistory(Json::Value& answer, const std::string& todayPath, const std::string& historyPath);
    // Shell lines that empty one traffic folder of the interface.
    static std::string getTrafficTodayClearCommand(const std::string& interfaceName);
    static std::string getTrafficTotalClearCommand(const std::string& interfaceName);
    static std::string getTrafficHistoryClearCommand(const std::string& interfaceName);

    // ---- Wireless -----------------------------------------------------------
    // "countryCode" of `answer` from what "iw reg get" prints.
    static void parseCountryCode(const std::string& output, Json::Value& answer);
    // The "link" (client, "iw wlan0 link") or the "clients" (access point,
    // "iw wlan1 station dump") of `answer` from the tool's output.
    static void parseIwStations(const std::string& output, Json::Value& answer);

    // Rewrites a LoRa node record's "joined" UTC time as local time.
    static void convertJoinedTime(Json::Value& node);

    // ---- Tunnels (StatisticsTunnels.cpp) ------------------------------------
    // The "gre" answer from what "ip -s tunnel" prints: a member per tunnel
    // of every complete five-line block.
    static Json::Value parseIpTunnels(const std::string& text);
    // The connection names that "ipsec status" shows as established.
    static std::vector<std::string> parseEstablishedConnections(const std::string& text);
    // The used security associations that "ip -s xfrm state" prints:
    // records {"srcIpAdd", "dstIpAdd", "bytes", "packets"}.
    static Json::Value parseXfrmStates(const std::string& text);
    // The "ipsec" answer: the records' traffic summed per peer of
    // `localIp`, named after the configured tunnel of that peer.
    static Json::Value sumIpsecTraffic(const Json::Value& records, const std::string& localIp,
                                       const Json::Value& tunnels);
    // {"rx", "tx", "available"} from an OpenVPN status file's text; `found`
    // false for a file that could not be read.
    static Json::Value parseOvpnTraffic(const std::string& text, bool found);
    // The clients of an OpenVPN server's status file text.
    static Json::Value parseOvpnClients(const std::string& text);
    void getOvpnTrafficStats(Json::Value& entry);
    void getOvpnConnectStatus(Json::Value& entry);
    void getOvpnClientStatus(Json::Value& entry);
    Json::Value getOvpnServerClients(const std::string& name);
    // ---- System resources: parsers of the tools' outputs ------------------
    // The kernel's processor summary line ("cpu  user nice system idle ...")
    // into "user", "system", "idle" and "userSystem"; false (answer
    // untouched) when the line lacks them.
    static bool parseCpuSummary(const std::string& text, Json::Value& answer);
    // `free -b -t` into "mem", "swap" and "total" (at most six columns each).
    static void parseMemoryTable(const std::string& text, Json::Value& answer);
    // The squeezed `df` line of "/" into "total", "used", "available" and
    // "percents"; "percents" "Unknown" alone when it is not six fields.
    static void parseStorageLine(const std::string& text, Json::Value& answer);
    // ---- Peripherals --------------------------------------------------------
    // Fills the Bluetooth counters from what "hciconfig hci0" prints, read by
    // position: the MTU words of the second line, the "label:value" words of
    // the fourth (received) and fifth (sent) lines.
    static void parseHciconfig(const std::string& output, Json::Value& answer);
    // Sets `answer` to an empty object, then to the battery status file's
    // "batteryData"; false when the file cannot be read.
    static bool readBatteryStatus(Json::Value& answer);

protected:
    bool isPermitted(uint8_t operation, const NRV::API::UserRole& role, const std::string& path,
                     const Json::Value& request) override;
    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

private:
    // Runs the three clearing commands of an interface (history, today,
    // total), stopping at the first that fails; false when one failed.
    static bool clearTraffic(const std::string& interfaceName);

    std::map<std::string, Gatherer> gatherers;
    std::map<std::string, Updater> updaters;
    Json::Value remoteManagementState;
    bool waitFlag = false;
    bool refreshFlag = false;
};

}  // namespace GWX
}  // namespace NRV
