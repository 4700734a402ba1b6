// Start-up loading of the device list: every stored device with a session,
// its session settings, its gateway candidates and its queued downlinks.
#include <map>
#include <string>
#include <vector>

#include "AddressRangeSetting.h"
#include "Database/DeviceLoadClient.h"
#include "Database/Exception.h"
#include "Database/LoraDatabase.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DeviceSessionLoad.h"
#include "Lora/ChannelPlan.h"
#include "Lora/EventQueue.h"
#include "Lora/MacLinks.h"
#include "Util/Base64.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// Stored devices are read this many at a time: the rows of every device at
// once would take more memory than the devices themselves.
constexpr uint32_t LOAD_PAGE_ROWS = 512;

// A gateway counts as known only if its value is nonzero and it differs from a default-constructed
// EUI.
bool isGatewayEuiSet(const Lora::EUI& eui) { return eui.value() != 0 && eui != Lora::EUI(); }

// Builds the JSON for the log line of a port-0 queue entry, with fields mirroring the stored row.
Json::Value queueEntryJson(const DownlinkQueueEntry& entry) {
    Json::Value json(Json::objectValue);
    json["id"] = entry.id;
    json["deveui"] = entry.device_eui.text();
    json["data_size"] = entry.data_size;
    json["port"] = entry.port;
    json["data"] = entry.data;
    json["priority"] = entry.priority;
    json["ack"] = entry.ack;
    json["rx_window"] = entry.rx_window;
    json["retry_max"] = entry.retry_max;
    json["retry_count"] = entry.retry_count;
    json["created_at"] = entry.created_at;
    return json;
}


// An RX2 datarate the plan does not have is replaced by the plan's default.
void fitRx2Datarate(Device& device) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr) return;
    const int datarate = device.getRx2DatarateIndex();
    // Both bounds are inclusive. For example, with a plan range of 0..5 a stored 7 is replaced and
    // a stored 5 is kept.
    if (datarate > plan->getMaxDatarate() || datarate < plan->getMinDatarate())
        device.setRx2DatarateIndex(plan->getDefaultRx2Datarate());
}

// If the device's last gateway is still in the gateway list, it is the only candidate. Otherwise
// every known gateway is added. Nothing happens when the hook or the gateway list is missing.
void addGatewayCandidates(Device& device, const Lora::EUI& lastGateway) {
    const MacLinks& links = macLinks();
    if (!links.addGatewayCandidate || links.gateways == nullptr) return;
    if (isGatewayEuiSet(lastGateway) && links.gateways->contains(lastGateway.value())) {
        links.addGatewayCandidate(device, lastGateway.value());
        return;
    }
    for (uint64_t gateway : links.gateways->gatewayEuis()) links.addGatewayCandidate(device, gateway);
}

// The stored downlinks of every device, by the device_eui text of their
// rows, in id order: one statement at start rather than one per device.
using StoredDownlinks = std::map<std::string, std::vector<DownlinkQueueEntry>>;

// A single query reads the whole table. Rows are grouped under their column-2 text, which the
// loader looks up by the device's plainText EUI. Reading stops at the first row whose id is
// NO_ROW.
StoredDownlinks readStoredDownlinks(ILoraDatabase& database) {
    StoredDownlinks stored;
    LoraDatabase::DownlinkQueueClient client(&database.connection(),
                                             "SELECT * FROM downlink_queue ORDER BY device_eui, id;");
    for (DownlinkQueueEntry entry = client.readRow(); entry.id != DownlinkQueueEntry::NO_ROW;
         entry = client.readRow()) {
        stored[client.column(2)].push_back(entry);
    }
    return stored;
}

// Rebuilds each stored entry as a RestoredDownlink and hands it to queueDownlink in stored order.
void restoreQueuedDownlinks(ILoraDatabase& database, Device& device, const std::vector<DownlinkQueueEntry>& entries) {
    const MacLinks& links = macLinks();
    const Lora::EUI& devEui = device.session().deveui;
    for (const DownlinkQueueEntry& entry : entries) {
        RestoredDownlink downlink;
        // A zeroed buffer the size of the frame's application data receives the decoded payload.
        uint8_t bytes[Lora::FrameApplicationData::CAPACITY] = {};
        const uint16_t decoded = base64Decode(entry.data, bytes, entry.data_size);
        // An entry with a nonzero data_size that decodes to nothing is skipped, but its row stays
        // stored. An entry with data_size 0 is queued with an empty payload.
        if (entry.data_size != 0 && decoded == 0) {
            NRV_LOG_WARNING("Dropping downstream message - Unable parse 'data' as base64");
            continue;
        }
        downlink.payload.assign(bytes, decoded);
        downlink.port = entry.port;
        downlink.confirmed = entry.ack;
        downlink.retryMax = entry.retry_max;
        downlink.queueId = entry.id;
        // Port 0 carries MAC commands, and these are logged in full as JSON.
        if (entry.port == 0) {
            const std::string json = Json::writeString(Json::StreamWriterBuilder(), queueEntryJson(entry));
            NRV_LOG_WARNING("ED:%s|QUEUE-TX|MAC Command: %s", devEui.text().c_str(), NRV::Text::forLog(json).c_str());
        }
        // A refused entry is deleted from the table and announced with a "queue_full" message, so
        // it is not restored again at the next start.
        if (!links.queueDownlink(device, downlink)) {
            NRV_LOG_WARNING("ED:%s|QUEUE-FULL|Dropping downstream message", devEui.text().c_str());
            database.deleteQueuedDownlink(entry.id, entry.device_eui);
            queueMqttText(entry.device_eui.text(), "queue_full", "");
            continue;
        }
        NRV_LOG_INFO("ED:%s|QUEUE-TX|Downlink queued %d bytes for port %d", devEui.text().c_str(),
                     static_cast<int>(decoded), static_cast<int>(entry.port));
    }
}

// Keeps the start-up load in one transaction: its statements then share
// one read of the database rather than each taking its own.
class LoadTransaction {
public:
    // BEGIN runs at construction, and m_open records whether it succeeded.
    explicit LoadTransaction(SqlDb::Connection& connection) : m_connection(connection) {
        m_open = m_connection.query(nullptr, "BEGIN;", false);
    }
    // COMMIT runs only after a successful BEGIN. It runs on every exit from loadFromDatabase,
    // including early returns and exceptions.
    ~LoadTransaction() {
        if (m_open) m_connection.query(nullptr, "COMMIT;", false);
    }
    // Copies are forbidden because each copy would issue its own COMMIT.
    LoadTransaction(const LoadTransaction&) = delete;
    LoadTransaction& operator=(const LoadTransaction&) = delete;

private:
    SqlDb::Connection& m_connection;
    bool m_open = false;
};

}  // namespace

// Builds a Device from the stored row's addresses, keys, counters and descriptive fields.
std::shared_ptr<Device> deviceFromSessionRow(const SessionRow& row) {
    return std::make_shared<Device>(row.dev_addr, row.device_eui, row.join_eui, row.app_eui,
                                    static_cast<uint32_t>(row.net_id), row.fnwk_sint_key, row.app_senc_key,
                                    row.nwk_down_counter, row.up_counter, 0, true, row.created_at,
                                    row.device_profile_id, row.network_profile_id, row.name, row.product_id,
                                    row.serial_number, row.hardware_version, row.firmware_version);
}

// Without a database, the empty SessionDetailRow makes applyStoredSession reset the MAC settings
// to defaults.
void loadDeviceSession(Device& device) {
    ILoraDatabase* database = currentDatabase();
    applyStoredSession(device,
                       database != nullptr ? database->getSessionByAddress(device.getDevAddr()) : SessionDetailRow());
}

void applyStoredSession(Device& device, const SessionDetailRow& row) {
    // With no stored session, the MAC settings come from the configuration and the plan. Keys,
    // counters and channel tables are left as they are.
    if (row.id == SessionDetailRow::NO_ROW) {
        device.resetSessionMacSettings();
        return;
    }
    DeviceSession& session = device.session();
    session.snwk_sint_key = row.snwk_sint_key;
    session.nwk_senc_key = row.nwk_senc_key;
    session.js_enc_key = row.js_enc_key;
    session.js_int_key = row.js_int_key;
    session.app_down_counter = row.app_down_counter;
    session.tx_power = static_cast<int16_t>(row.tx_power);
    session.tx_datarate = row.tx_datarate;
    session.rx1_delay = row.rx1_delay;
    session.rx1_datarate_offset = row.rx1_datarate_offset;
    session.rx2_datarate_index = row.rx2_datarate_index;
    session.rx2_frequency = row.rx2_frequency;
    session.channel_mask = row.channel_mask;
    session.redundancy = row.redundancy;
    session.max_duty_cycle = row.max_duty_cycle;
    session.downlink_dwell_time = row.downlink_dwell_time;
    session.uplink_dwell_time = row.uplink_dwell_time;
    session.max_eirp = row.max_eirp;
    session.adr_ack_limit = row.adr_ack_limit;
    session.adr_ack_delay = row.adr_ack_delay;
    session.ping_slot_periodicity = row.ping_slot_periodicity;
    session.ping_slot_datarate = row.ping_slot_datarate;
    session.ping_slot_frequency = row.ping_slot_frequency;
    session.beacon_frequency = row.beacon_frequency;
    session.status_battery = static_cast<uint8_t>(row.status_battery);
    session.status_snr = row.status_snr;
    session.remote_join = row.remote_join;
    session.created_at = row.created_at;
    session.is_class_b = row.is_class_b;
    session.multicast = row.multicast;
    session.last_seen = row.last_seen;
    // A stored text that does not read is refused whole (and logged); the
    // plan's channels stay in place of it.
    device.setUplinkChannels(row.uplink_channels);
    device.setDownlinkChannels(row.downlink_channels);
}

// Loads the stored devices in pages keyed by session id, all inside one transaction. The downlink
// table is read once before paging, and each device's queue is restored as the device is added.
void DeviceMemoryList::loadFromDatabase() {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return;
    SqlDb::Connection& connection = database->connection();
    LoadTransaction transaction(connection);
    const NetworkAddressRange range = configuredAddressRange();
    // Without a downlink side the stored entries stay stored for later.
    const bool restoreDownlinks = static_cast<bool>(macLinks().queueDownlink);
    const StoredDownlinks downlinks = restoreDownlinks ? readStoredDownlinks(*database) : StoredDownlinks();
    // Used for devices that have no stored downlinks.
    const std::vector<DownlinkQueueEntry> noDownlinks;

    // Each page starts after the last session id seen, so pages never overlap. Paging stops when a
    // page returns fewer than LOAD_PAGE_ROWS rows; for example, 1100 sessions are read as pages of
    // 512, 512 and 76.
    uint32_t lastSessionId = 0;
    for (;;) {
        DeviceLoadClient page(&connection, lastSessionId, LOAD_PAGE_ROWS);
        // rowCount counts the rows the page returned, unreadable ones included, so skipped rows do
        // not end the paging early.
        const std::size_t rows = page.rowCount();
        for (;;) {
            DeviceLoadRow row;
            try {
                if (!page.readRow(row)) break;
            } catch (const Exception& exception) {
                // One unreadable row does not keep the other devices out.
                NRV_LOG_WARNING("Skipping a stored session that cannot be read: %s", exception.what());
                // A skipped row still moves lastSessionId on, so the next page starts after it.
                lastSessionId = row.sessionId;
                continue;
            }
            lastSessionId = row.sessionId;
            const uint32_t devAddr = row.device.dev_addr;

            // The lock is held for the rest of this row, across the delete, the device setup and
            // the downlink restore.
            NRV::LockGuard guard(m_lock);
            // The range is checked only when it is valid. A device outside the range is deleted
            // from the database rather than loaded.
            if (range.valid && !range.contains(devAddr)) {
                NRV_LOG_WARNING("Deleting saved device %s, address out of range", uint64ToHex(devAddr, 8, ':').c_str());
                database->deleteDeviceByAddress(devAddr);
                continue;
            }
            // A device already in memory keeps its entry, and a later stored device with the same
            // address is skipped.
            if (m_devices.contains(devAddr)) continue;
            std::shared_ptr<Device> device = deviceFromSessionRow(row.device);
            m_devices.add(device);
            device->setLastDevNonce(static_cast<uint16_t>(row.device.last_nonce));
            device->setJoinNonce(static_cast<uint32_t>(row.device.last_app_nonce));
            // The stored session is applied only when the row marks it as the sole session.
            // Otherwise the defaults are used.
            applyStoredSession(*device, row.soleSession ? row.session : SessionDetailRow());
            // Runs after applyStoredSession, since that call may load an RX2 datarate the plan
            // lacks.
            fitRx2Datarate(*device);
            addGatewayCandidates(*device, row.device.last_gateway_eui);
            if (restoreDownlinks) {
                const auto stored = downlinks.find(row.device.device_eui.plainText());
                restoreQueuedDownlinks(*database, *device, stored != downlinks.end() ? stored->second : noDownlinks);
            }
        }
        // If the last page holds exactly 512 rows, one more query returns an empty page and the
        // load ends there.
        if (rows < LOAD_PAGE_ROWS) return;
    }
}
