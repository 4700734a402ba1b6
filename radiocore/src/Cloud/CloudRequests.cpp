// The requests the network server builds for the cloud service.
#include <mutex>

#include "Cloud/CloudAnswers.h"
#include "Cloud/CloudClient.h"
#include "Database/NetworkStatistics.h"
#include "Device/ProfileLists.h"
#include "Lora/EUI.h"
#include "Lora/EventQueue.h"
#include "Lora/JoinRequestFilter.h"
#include "Process/ProcessIdentity.h"
#include "Process/RecordLists.h"
#include "Redundancy/Redundancy.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/DefaultJson.h"

namespace {

// A card EUI of all ones means the process has no card identity, and network statistics are then
// not reported.
const uint64_t NO_CARD_EUI = ~0ULL;

std::string cardEuiText() { return Lora::EUI::fromValue(processIdentity().cardEui).text(); }

// For example gatewayPath("check_in") gives "m1/gateways/<card EUI text>/check_in".
std::string gatewayPath(const std::string& rest) { return "m1/gateways/" + cardEuiText() + "/" + rest; }

// {"uuid", "updated_at"} of every record with a uuid, each record read
// under the list's lock, one at a time.
template <typename List, typename UuidOf>
Json::Value listVersions(List& list, UuidOf uuidOf) {
    Json::Value versions(Json::arrayValue);
    // The list lock is taken again for each position and released before the next, so the list may
    // change between entries. The size is checked anew every time. The lock order is list first,
    // then record.
    for (std::size_t position = 0;; ++position) {
        Json::Value entry(Json::objectValue);
        {
            std::lock_guard<std::mutex> guard(list.mutex());
            if (position >= list.list().size()) break;
            const auto& record = list.list().at(position);
            std::lock_guard<std::mutex> recordGuard(record->mutex());
            entry["uuid"] = uuidOf(*record);
            entry["updated_at"] = record->updated_at;
        }
        // A record whose uuid is empty is left out of the versions.
        if (!entry["uuid"].asString().empty()) versions.append(entry);
    }
    return versions;
}

Json::Value checkInAttributes() {
    const ProcessIdentity& identity = processIdentity();
    Json::Value attributes(Json::objectValue);
    attributes["brisal_serial"] = identity.gatewaySerial;
    attributes["vendor_id"] = identity.gatewayVendorId;
    attributes["product_id"] = identity.gatewayProductId;
    // Reported in seconds, so 3600000 ms is sent as 3600.
    attributes["check_in_interval"] = Json::UInt64(checkInIntervalMs() / 1000);
    attributes["device_profiles"] =
        listVersions(deviceProfileList(), [](const DeviceProfile& profile) { return profile.device_profile_uuid; });
    attributes["network_profiles"] = listVersions(
        networkProfileList(), [](const NetworkProfile& profile) { return profile.network_profile_uuid; });
    attributes["application_networks"] = listVersions(
        applicationNetworkList(), [](const ApplicationNetwork& network) { return network.app_net_uuid; });
    const Json::Value policies =
        listVersions(adrPolicyList(), [](const AdrPolicy& policy) { return policy.adr_policy_uuid; });
    // "adr_policies" is left out when no policy has a uuid, while the other three lists are always
    // sent, even when empty.
    if (!policies.empty()) attributes["adr_policies"] = policies;

    const std::shared_ptr<const Json::Value> filter = joinRequestFilterPolicy();
    Json::Value joinFilter(Json::objectValue);
    joinFilter["type"] = "join-request-filter";
    // updated_at is null when the stored policy is not an object.
    joinFilter["updated_at"] = filter->isObject() ? (*filter)["updated_at"] : Json::Value();
    // Appending to the missing "policies" member creates an array with this single entry.
    attributes["policies"].append(joinFilter);

    const TimeRecord scanUpdated = spectralScanUpdatedAt();
    // An empty string is sent until spectral scan settings have been applied once.
    attributes["spectral_scan"]["updated_at"] = scanUpdated.valid ? formatIsoTime(scanUpdated) : std::string();
    attributes["zentra_version"] = identity.firmwareVersion;

    // The pair once both servers have told each other who they are.
    const Redundancy* role = redundancyRole();
    // The redundancy block is sent only when redundancy is enabled and the machine info is known.
    if (role != nullptr && role->isEnabled() && role->isMachineInfoKnown()) {
        Json::Value& pair = attributes["redundancy"];
        pair["role"] = role->roleName();
        pair["state"] = role->stateName();
        pair["paired"] = role->isPaired();
        pair["last_db_sync"] = formatIsoTime(role->lastSyncTime());
        pair["last_heartbeat"] = formatIsoTime(role->lastHeartbeatTime());
    }
    return attributes;
}

// The counters of the statistics report under their cloud names.
struct ReportedCounter {
    // The key used in the cloud report.
    const char* name;
    const char* runningKey;  // in NetworkStatistics::toJson
    // The field of the reported baseline that the running value is compared against.
    uint32_t NetworkStatistics::*member;
};

// Each entry is sent as the running value minus the baseline from the last report.
const ReportedCounter REPORTED_COUNTERS[] = {
    {"mic_fails", "rx_mic_fails", &NetworkStatistics::rx_mic_fails},
    {"crc_errors", "rx_crc_errors", &NetworkStatistics::rx_crc_errors},
    {"join_requests", "rx_joins", &NetworkStatistics::rx_joins},
    {"join_requests_ok", "rx_joins_ok", &NetworkStatistics::rx_joins_ok},
    {"join_requests_nok_mic", "rx_joins_nok_mic", &NetworkStatistics::rx_joins_nok_mic},
    {"join_requests_nok_unknown", "rx_joins_nok_unk", &NetworkStatistics::rx_joins_nok_unk},
    {"join_requests_too_late", "rx_joins_too_late", &NetworkStatistics::rx_joins_too_late},
    {"join_dups", "rx_join_dups", &NetworkStatistics::rx_join_dups},
    {"join_1st_wnd", "tx_joins_1st_wnd", &NetworkStatistics::tx_joins_1st_wnd},
    {"join_2nd_wnd", "tx_joins_2nd_wnd", &NetworkStatistics::tx_joins_2nd_wnd},
    {"join_dropped", "tx_joins_dropped", &NetworkStatistics::tx_joins_dropped},
    {"pkt_down", "tx_pkts", &NetworkStatistics::tx_pkts},
    {"pkt_up", "rx_pkts", &NetworkStatistics::rx_pkts},
    {"pkt_dup", "rx_dups", &NetworkStatistics::rx_dups},
    {"pkt_1st_wnd", "pkts_1st_wnd", &NetworkStatistics::pkts_1st_wnd},
    {"pkt_2nd_wnd", "pkts_2nd_wnd", &NetworkStatistics::pkts_2nd_wnd},
    {"pkt_ping_slot", "pkts_ping_slot", &NetworkStatistics::pkts_ping_slot},
    {"pkt_dropped", "pkts_dropped", &NetworkStatistics::pkts_dropped},
    {"pkt_missed", "pkts_missed", &NetworkStatistics::pkts_missed},
    {"tx_1st_wnd", "tx_1st_wnd", &NetworkStatistics::tx_1st_wnd},
    {"tx_2nd_wnd", "tx_2nd_wnd", &NetworkStatistics::tx_2nd_wnd},
    {"tx_ping_slot", "tx_ping_slot", &NetworkStatistics::tx_ping_slot},
    {"tx_ack_pkts", "tx_ack_pkts", &NetworkStatistics::tx_ack_pkts},
    {"tx_ack_dups", "tx_ack_dups", &NetworkStatistics::tx_ack_dups},
    {"tx_ack_missed", "tx_ack_missed", &NetworkStatistics::tx_ack_missed},
};

// Copied from the running reading as they are, without taking a difference.
const char* const JOIN_RESPONSE_KEYS[] = {"join_response_avg", "join_response_90", "join_response_70",
                                          "join_response_30", "join_response_10"};

// True only for a boolean true. A missing key, a non-object "network", the string "true" or the
// number 1 all give false.
bool networkFlag(const char* key) {
    const Json::Value& config = networkServerConfig();
    if (!config.isObject() || !config.isMember("network") || !config["network"].isObject()) return false;
    const Json::Value& value = config["network"][key];
    return value.isBool() && value.asBool();
}

}  // namespace

bool kelpCheckIn() {
    Json::Value request(Json::objectValue);
    request["method"] = "POST";
    // Queued, so queueKelpRequest adds the gateway serial.
    request["path"] = gatewayPath("check_in");
    request["request"]["id"] = cardEuiText();
    request["request"]["data"]["type"] = "check_in";
    request["request"]["data"]["attributes"] = checkInAttributes();
    return queueKelpRequest(request);
}

// Sent at once, bypassing the queue, and returns the send result. The serial is set directly here
// because queueKelpRequest is not used.
bool kelpPostEndDevice(const Json::Value& attributes) {
    const std::string serial = processIdentity().gatewaySerial;
    Json::Value request(Json::objectValue);
    request["method"] = "PUT";
    const Json::Value& deviceEui = attributes.isObject() ? attributes["deveui"] : Json::Value::nullSingleton();
    // Without a string "deveui", the path ends in "end_devices/" with nothing after it.
    request["path"] = gatewayPath("end_devices/" + (deviceEui.isString() ? deviceEui.asString() : std::string()));
    request["request"]["brisal_serial"] = serial;
    request["request"]["id"] = cardEuiText();
    request["request"]["data"]["type"] = "gateways";
    // Attributes that are not an object are replaced by an object holding only the serial.
    Json::Value sent = attributes.isObject() ? attributes : Json::Value(Json::objectValue);
    sent["brisal_serial"] = serial;
    request["request"]["data"]["attributes"] = sent;
    return KelpSender::sendNow(Json::writeString(Json::StreamWriterBuilder(), request));
}

bool kelpPostSpectralScan(uint64_t gatewayEui, const std::string& resultText) {
    Json::Value result;
    // Text that does not parse is refused with false, and nothing is queued.
    if (!NRV::parseJson(resultText, result)) {
        NRV_LOG_INFO("KELP Spectral scan json is invalid, ignoring");
        return false;
    }
    Json::Value request(Json::objectValue);
    request["method"] = "POST";
    request["path"] = "m1/gateways/" + Lora::EUI::fromValue(gatewayEui).text() + "/spectral_scans";
    request["request"]["data"]["type"] = "spectral_scans";
    request["request"]["data"]["attributes"] = result;
    queueKelpRequest(request);
    // The logged request has no serial, because queueKelpRequest adds it to its own copy.
    NRV_LOG_INFO("KELP: Posting scan result: %s", Json::writeString(Json::StreamWriterBuilder(), request).c_str());
    return true;
}

void reportNetworkStatistics() {
    if (processIdentity().cardEui == NO_CARD_EUI) return;
    // Both config flags must be boolean true.
    if (!networkFlag("kelpEnabled") || !networkFlag("kelpNetworkStats")) return;

    NetworkStatistics& running = networkStatistics();
    NetworkStatistics& reported = reportedNetworkStatistics();
    Json::Value attributes(Json::objectValue);
    attributes["brisal_serial"] = processIdentity().gatewaySerial;
    // One reading serves the report and the next baseline, so a count
    // raised meanwhile goes into the next report instead of neither.
    const Json::Value runningJson = NetworkStatistics::toJson(running);
    for (const ReportedCounter& counter : REPORTED_COUNTERS) {
        // Counters wrap; the difference of two readings stays right.
        const uint32_t now = runningJson[counter.runningKey].asUInt();
        // Unsigned subtraction wraps modulo 2^32, so a baseline of 4294967290 and a reading of 5
        // report 11.
        attributes[counter.name] = Json::UInt(now - reported.*counter.member);
    }
    for (const char* key : JOIN_RESPONSE_KEYS) attributes[key] = runningJson[key];

    Json::Value request(Json::objectValue);
    request["path"] = gatewayPath("network_statistics");
    request["request"]["id"] = cardEuiText();
    request["request"]["data"]["type"] = "network_statistics";
    request["request"]["data"]["attributes"] = attributes;
    // The send result is ignored, so the baseline below advances whether or not the report
    // arrived.
    KelpSender::sendNow(Json::writeString(Json::StreamWriterBuilder(), request));
    queueMqttText(cardEuiText(), "network_stats", Json::writeString(Json::StreamWriterBuilder(), attributes));

    // The new baseline comes from the same reading that was reported.
    NetworkStatistics::fromJson(reported, runningJson);
    NRV::LockGuard guard(running.lock);
    // Join response times start over for the next report, after their summary values have been
    // copied above.
    running.joinResponseTimes.clear();
}
