/*
 * Builds the gateway reports sent as cloud requests through the MAC links and as MQTT events.
 * reportGatewayStatistics ignores repeated status reports and accumulates the rest. At a fixed
 * count of reports it sends the counter and status changes since the last send, together with the
 * averaged position, and at another fixed count it restarts all totals. sendGatewayInformation
 * describes a gateway's address and protocol, and adds package and program versions for a
 * forwarder on the local host. Counter fields are handled through one name-to-pointer table, so
 * copies, resets and differences cover the same fields.
 */
#include "Lora/GatewayReports.h"

#include <arpa/inet.h>
#include <json/json.h>

#include <sstream>
#include <utility>
#include <vector>

#include "ConfigValues.h"
#include "Database/JsonText.h"
#include "Lora/EventQueue.h"
#include "Lora/MacLinks.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {

// Only a forwarder reporting from this address gets the local version details.
const char* const LOCAL_FORWARDER_ADDRESS = "127.0.0.1";
const char* const VERSION_MARK = " - Version";

using CounterField = std::pair<const char*, uint32_t*>;

// Every reported counter under its report name, in report order.
std::vector<CounterField> reportedFields(GatewayCounters& counters) {
    // The table is built anew for each structure; code that walks two tables side by side relies
    // on both having this same order and length.
    GatewayChannelCounters& channels = counters.channels;
    return {{"mic_fails", &counters.mic_fails},
            {"crc_errors", &counters.crc_errors},
            {"uplinks", &counters.uplinks},
            {"uplinks_ok", &counters.uplinks_ok},
            {"uplinks_nok_mic", &counters.uplinks_nok_mic},
            {"uplinks_nok_unknown", &counters.uplinks_nok_unknown},
            {"downlinks", &counters.downlinks},
            {"downlinks_ack_requested", &counters.downlinks_ack_requested},
            {"rx_ch_0", &channels.rx_ch_0},
            {"rx_ch_1", &channels.rx_ch_1},
            {"rx_ch_2", &channels.rx_ch_2},
            {"rx_ch_3", &channels.rx_ch_3},
            {"rx_ch_4", &channels.rx_ch_4},
            {"rx_ch_5", &channels.rx_ch_5},
            {"rx_ch_6", &channels.rx_ch_6},
            {"rx_ch_7", &channels.rx_ch_7},
            {"rx_ch_hbw", &channels.rx_ch_hbw},
            {"rx_ch_fsk", &channels.rx_ch_fsk},
            {"rx_ch_16", &channels.rx_ch_16},
            {"rx_ch_17", &channels.rx_ch_17},
            {"rx_ch_18", &channels.rx_ch_18},
            {"rx_ch_19", &channels.rx_ch_19},
            {"rx_ch_20", &channels.rx_ch_20},
            {"rx_ch_21", &channels.rx_ch_21},
            {"rx_ch_22", &channels.rx_ch_22},
            {"rx_ch_23", &channels.rx_ch_23},
            {"rx_ch_hbw_2", &channels.rx_ch_hbw_2},
            {"rx_ch_fsk_2", &channels.rx_ch_fsk_2}};
}

// The packet threads raise the counters concurrently.
uint32_t load(const uint32_t& counter) { return __atomic_load_n(&counter, __ATOMIC_RELAXED); }

GatewayCounters snapshot(GatewayCounters& counters) {
    GatewayCounters copy;
    std::vector<CounterField> from = reportedFields(counters);
    std::vector<CounterField> to = reportedFields(copy);
    // Each counter is read on its own, so the copy is not taken at one instant across all
    // counters.
    for (std::size_t index = 0; index < from.size(); ++index) *to[index].second = load(*from[index].second);
    copy.total_channels = load(counters.total_channels);
    return copy;
}

void zero(GatewayCounters& counters) {
    for (CounterField& field : reportedFields(counters)) __atomic_store_n(field.second, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&counters.total_channels, 0u, __ATOMIC_RELAXED);
}

std::string dottedAddress(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

void sendCloudRequest(const Json::Value& request) {
    const MacLinks& links = macLinks();
    // A missing sender and a failed send are logged alike, at debug level, and are otherwise
    // ignored.
    if (!links.sendCloudRequest || !links.sendCloudRequest(jsonToString(request)))
        NRV_LOG_DEBUG("KELP request failed");
}

Json::Value gatewayRequest(const std::string& path, const std::string& eui, const char* type,
                           const Json::Value& attributes) {
    Json::Value request;
    request["path"] = path;
    request["request"]["id"] = eui;
    request["request"]["data"]["type"] = type;
    request["request"]["data"]["attributes"] = attributes;
    return request;
}

// "name - version" lines of the installed LoRa packages.
void addPackageVersions(Json::Value& attributes) {
    std::string output;
    if (NRV::System::runShell("opkg list-installed | grep 'lora'", output) != 0) {
        NRV_LOG_WARNING("Failed to retrieve version info from opkg");
        return;
    }
    std::istringstream lines(output);
    std::string line;
    // Each line of the form "name - version" becomes an attribute, with dashes in the name turned
    // into underscores: "abc-def - 1.0-r2" gives abc_def = "1.0-r2". Lines without the separator
    // are skipped.
    while (std::getline(lines, line)) {
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        std::string name = line.substr(0, separator);
        for (char& character : name)
            if (character == '-') character = '_';
        attributes[name] = NRV::Text::trim(line.substr(separator + 3));
    }
}

void addProgramVersion(Json::Value& attributes, const char* program, const char* member, const char* failure) {
    std::string output;
    // Takes the trimmed text after " - Version" in the --version output; a failed run or a missing
    // mark only logs the given warning.
    const std::size_t mark = NRV::System::execute(program, {"--version"}, output) == 0 ? output.find(VERSION_MARK)
                                                                                       : std::string::npos;
    if (mark == std::string::npos) {
        NRV_LOG_WARNING("%s", failure);
        return;
    }
    attributes[member] = NRV::Text::trim(output.substr(mark + std::char_traits<char>::length(VERSION_MARK)));
}

uint32_t difference(const Nullable<uint32_t>& current, const Nullable<uint32_t>& reported) {
    // An absent value counts as 0 on either side.
    return current.valueOr(0) - reported.valueOr(0);
}

Json::Value statisticsAttributes(Gateway& gateway, const GatewayCounters& current) {
    Json::Value attributes;
    attributes["brisal_serial"] = macLinks().gatewaySerial;
    // reportedFields needs counters it can write, so the current values are copied first.
    GatewayCounters currentCopy = current;
    std::vector<CounterField> now = reportedFields(currentCopy);
    std::vector<CounterField> before = reportedFields(gateway.reportedCounters);
    for (std::size_t index = 0; index < now.size(); ++index)
        attributes[now[index].first] = static_cast<Json::UInt>(*now[index].second - *before[index].second);
    const GatewayStat& status = gateway.status;
    const GatewayStat& reported = gateway.reportedStatus;
    attributes["rx_count"] = difference(status.rxnb, reported.rxnb);
    attributes["rx_ok"] = difference(status.rxok, reported.rxok);
    attributes["rx_forwarded"] = difference(status.rxfw, reported.rxfw);
    // The ack rate is sent as the accumulated value, not as a difference.
    attributes["ack_rate"] = static_cast<double>(status.ackr.valueOr(0));
    attributes["downlink_count"] = difference(status.dwnb, reported.dwnb);
    attributes["tx_count"] = difference(status.txnb, reported.txnb);
    return attributes;
}

void sendPosition(Gateway& gateway, const std::string& eui) {
    const GatewayPositionAverage& position = gateway.position;
    // Nothing is sent until the average holds POSITION_THRESHOLD samples.
    if (position.samples < POSITION_THRESHOLD) {
        NRV_LOG_TRACE("Gateway position not valid");
        return;
    }
    NRV_LOG_TRACE("Update gateway position %f %f %f", position.latitude, position.longitude, position.altitude);
    Json::Value attributes;
    attributes["brisal_serial"] = macLinks().gatewaySerial;
    attributes["latitude"] = position.latitude;
    attributes["longitude"] = position.longitude;
    attributes["altitude"] = position.altitude;
    Json::Value request = gatewayRequest("m1/gateways/" + eui, eui, "gateways", attributes);
    request["method"] = "PUT";
    sendCloudRequest(request);
}

void sendStatistics(Gateway& gateway) {
    const std::string eui = euiText(gateway.eui());
    // One snapshot serves as both the report and the new baseline, so counts raised during the
    // send show up in the next report's differences.
    const GatewayCounters current = snapshot(gateway.counters);
    const Json::Value attributes = statisticsAttributes(gateway, current);
    Json::Value request = gatewayRequest("m1/gateways/" + eui + "/gateway_statistics", eui, "gateway_statistics",
                                         attributes);
    request["request"]["brisal_serial"] = macLinks().gatewaySerial;
    sendCloudRequest(request);
    queueMqttText(eui, "gateway_stats", jsonToString(attributes));
    // The position goes out with every statistics send, after the statistics themselves.
    sendPosition(gateway, eui);
    gateway.reportedCounters = current;
    gateway.reportedStatus = gateway.status;
}

void restartTotals(Gateway& gateway) {
    // Totals and baselines restart together, so the next differences start from zero rather than
    // from an old baseline.
    gateway.statusReportCount = 0;
    gateway.status = GatewayStat::fresh();
    zero(gateway.counters);
    gateway.reportedCounters = GatewayCounters();
    gateway.reportedStatus = gateway.status;
}

}  // namespace

void resetGatewayStatistics(Gateway& gateway) { restartTotals(gateway); }

GatewayReportSettings& gatewayReportSettings() {
    static GatewayReportSettings settings;
    return settings;
}

bool reportGatewayStatistics(Gateway& gateway, const GatewayStat& report) {
    // An exact repeat of the previous report is ignored and does not count toward the report
    // cycle.
    if (report.equals(gateway.lastReport)) return false;
    gateway.lastReport = report;
    gateway.status.accumulate(report);
    ++gateway.statusReportCount;

    const bool statisticsWanted =
        ConfigValues::isTrue("network", "kelpEnabled") && ConfigValues::isTrue("network", "kelpGatewayStats");
    // A send needs both cloud settings and an enabled cloud gateway, and happens on every
    // STATISTICS_REPORT_EVERY-th accepted report.
    if (statisticsWanted && gateway.statusReportCount % STATISTICS_REPORT_EVERY == 0 &&
        gatewayReportSettings().cloudGatewayEnabled)
        sendStatistics(gateway);
    // The restart runs after any send on the same report, so that send still covers the whole
    // cycle; the restart happens whether or not sending is wanted.
    if (gateway.statusReportCount % STATISTICS_RESTART_EVERY == 0) restartTotals(gateway);
    return true;
}

void sendGatewayInformation(uint64_t eui, const sockaddr_in& address, int protocolVersion) {
    // Nothing is sent, not even the address, while the cloud gateway is disabled.
    if (!gatewayReportSettings().cloudGatewayEnabled) {
        NRV_LOG_INFO("Gateway is disabled, Gateway Status cannot be sent. Please check your Kelp Account status");
        return;
    }
    const std::string euiString = euiText(eui);
    const std::string addressText = dottedAddress(address);
    const bool local = addressText == LOCAL_FORWARDER_ADDRESS;
    Json::Value attributes;
    attributes["brisal_serial"] = macLinks().gatewaySerial;
    attributes["ip_address"] = addressText;
    // The port is converted to host order for the report.
    attributes["ip_port"] = ntohs(address.sin_port);
    attributes["protocol_version"] = protocolVersion;
    NRV_LOG_TRACE("Update gateway info %s %s %d", addressText.c_str(), LOCAL_FORWARDER_ADDRESS, local ? 1 : 0);
    if (local) {
        // Only the local forwarder's report runs the package query and both version programs.
        addPackageVersions(attributes);
        addProgramVersion(attributes, "/opt/lora/radiocore", "radiocore_bin",
                          "Failed to retrieve version info for radiocore");
        addProgramVersion(attributes, "/opt/lora/kelpcore", "kelpcore_bin",
                          "Failed to retrieve version info for kelpcore");
        attributes["qlp_version"] = gatewayReportSettings().platformVersion;
    }
    Json::Value request = gatewayRequest("m1/gateways/" + euiString, euiString, "gateways", attributes);
    request["method"] = "PUT";
    request["request"]["brisal_serial"] = macLinks().gatewaySerial;
    sendCloudRequest(request);
}
