// Start-up loading of the device list: every stored device with a session,
// its session settings, its gateway candidates and its queued downlinks.
#include "AddressRangeSetting.h"
#include "Database/DeviceStatements.h"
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

namespace {

bool isGatewayEuiSet(const Lora::EUI& eui) { return eui.value() != 0 && eui != Lora::EUI(); }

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

std::shared_ptr<Device> deviceFromRow(const SessionRow& row) {
    return std::make_shared<Device>(row.dev_addr, row.device_eui, row.join_eui, row.app_eui,
                                    static_cast<uint32_t>(row.net_id), row.fnwk_sint_key, row.app_senc_key,
                                    row.nwk_down_counter, row.up_counter, 0, true, row.created_at,
                                    row.device_profile_id, row.network_profile_id, row.name, row.product_id,
                                    row.serial_number, row.hardware_version, row.firmware_version);
}

// An RX2 datarate the plan does not have is replaced by the plan's default.
void fitRx2Datarate(Device& device) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr) return;
    const int datarate = device.getRx2DatarateIndex();
    if (datarate > plan->getMaxDatarate() || datarate < plan->getMinDatarate())
        device.setRx2DatarateIndex(plan->getDefaultRx2Datarate());
}

void addGatewayCandidates(Device& device, const Lora::EUI& lastGateway) {
    const MacLinks& links = macLinks();
    if (!links.addGatewayCandidate || links.gateways == nullptr) return;
    if (isGatewayEuiSet(lastGateway) && links.gateways->contains(lastGateway.value())) {
        links.addGatewayCandidate(device, lastGateway.value());
        return;
    }
    for (uint64_t gateway : links.gateways->gatewayEuis()) links.addGatewayCandidate(device, gateway);
}

void restoreQueuedDownlinks(ILoraDatabase& database, Device& device) {
    const MacLinks& links = macLinks();
    // Without a downlink side the stored entries stay stored for later.
    if (!links.queueDownlink) return;
    const Lora::EUI& devEui = device.session().deveui;
    LoraDatabase::DownlinkQueueClient client(&database.connection(),
                                             "SELECT * FROM downlink_queue WHERE device_eui = ?;",
                                             {devEui.plainText()});
    for (DownlinkQueueEntry entry = client.readRow(); entry.id != DownlinkQueueEntry::NO_ROW;
         entry = client.readRow()) {
        RestoredDownlink downlink;
        uint8_t bytes[Lora::FrameApplicationData::CAPACITY] = {};
        const uint16_t decoded = base64Decode(entry.data, bytes, entry.data_size);
        if (entry.data_size != 0 && decoded == 0) {
            NRV_LOG_WARNING("Dropping downstream message - Unable parse 'data' as base64");
            continue;
        }
        downlink.payload.assign(bytes, decoded);
        downlink.port = entry.port;
        downlink.confirmed = entry.ack;
        downlink.retryMax = entry.retry_max;
        downlink.queueId = entry.id;
        if (entry.port == 0) {
            const std::string json = Json::writeString(Json::StreamWriterBuilder(), queueEntryJson(entry));
            NRV_LOG_WARNING("ED:%s|QUEUE-TX|MAC Command: %s", devEui.text().c_str(), json.c_str());
        }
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

}  // namespace

void loadDeviceSession(Device& device) {
    ILoraDatabase* database = currentDatabase();
    const SessionDetailRow row =
        database != nullptr ? database->getSessionByAddress(device.getDevAddr()) : SessionDetailRow();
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

void DeviceMemoryList::loadFromDatabase() {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return;
    LoraDatabase::DeviceSessionClient client(&database->connection(),
                                             std::string(DeviceStatements::SELECT_DEVICE_SESSIONS) + ";");
    const NetworkAddressRange range = configuredAddressRange();
    for (;;) {
        SessionRow row;
        try {
            row = client.readRow();
        } catch (const Exception& exception) {
            // One unreadable row does not keep the other devices out.
            NRV_LOG_WARNING("Skipping a stored session that cannot be read: %s", exception.what());
            continue;
        }
        if (row.dev_addr == SessionRow::NO_ROW) return;

        NRV::LockGuard guard(m_lock);
        if (range.valid && !range.contains(row.dev_addr)) {
            NRV_LOG_WARNING("Deleting saved device %s, address out of range", uint64ToHex(row.dev_addr, 8, ':').c_str());
            database->deleteDeviceByAddress(row.dev_addr);
            continue;
        }
        if (m_devices.contains(row.dev_addr)) continue;
        std::shared_ptr<Device> device = deviceFromRow(row);
        m_devices.add(device);
        device->setLastDevNonce(static_cast<uint16_t>(row.last_nonce));
        device->setJoinNonce(static_cast<uint32_t>(row.last_app_nonce));
        loadDeviceSession(*device);
        fitRx2Datarate(*device);
        addGatewayCandidates(*device, row.last_gateway_eui);
        restoreQueuedDownlinks(*database, *device);
    }
}
