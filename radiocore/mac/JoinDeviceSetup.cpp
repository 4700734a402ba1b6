// The device and session of an accepted join request.
#include <cstdio>
#include <mutex>

#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/DeviceProfileLinks.h"
#include "JoinContext.h"
#include "Lora/ChannelPlan.h"
#include "Lora/DevNonceHistory.h"
#include "Lora/KeyFingerprint.h"
#include "Lora/LoraCrypto.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/Provisioning.h"
#include "Util/StatisticsCount.h"
#include "nrv/Logger.h"

namespace JoinSteps {
namespace {

constexpr uint32_t JOIN_NONCE_MASK = 0xFFFFFF;

UtcTimeRecord now() {
    UtcTimeRecord time;
    currentUtcTime(time);
    return time;
}

// A device that never joined here (setUpDevice found no stored address, so
// none is looked up again). Its session keys are the unset key until the
// session set-up derives the real ones: nothing protected with the unset key
// is ever accepted, so the record is harmless if the join stops early.
bool addNewDevice(JoinContext& join, DeviceMemoryList& list) {
    if (!Lora::allocateFreeDevAddr(join.devAddr, join.reservation)) return false;
    NRV_LOG_INFO("ED:%s|JOINREQ|New End Device assigning DevAddr %08X", join.deviceText().c_str(), join.devAddr);
    join.device = std::make_shared<Device>(join.devAddr, join.devEui, join.joinEui, join.appEui, join.netId,
                                           Lora::UnsetKey, Lora::UnsetKey, 0, 0, 0, true, now(), join.deviceProfileId,
                                           join.networkProfileId, "", "", "", "", "");
    if (list.addDevice(join.device, false)) return true;
    NRV_LOG_ERROR("ED:%s|JOINREQ|DevAddr %08X is taken by another device", join.deviceText().c_str(), join.devAddr);
    return false;
}

// A listed device joins again: LoRaWAN 1.0.4 and later count their DevNonce
// up, so a lower or repeated one is a replay.
bool refreshListedDevice(JoinContext& join) {
    Device& device = *join.device;
    std::lock_guard<NRV::Lock> deviceLock(device.transmitLock());
    if (device.getMacVersion() > Device::MAC_1_0_3 && join.devNonce <= device.getLastDevNonce()) {
        NRV_LOG_INFO("GW:%s|JOINREQ-RX|Tossing join request invalid nonce", join.gatewayText.c_str());
        join.record("Duplicate Dev Nonce");
        addCount(networkStatistics().rx_join_dups);
        return false;
    }
    device.setLastDevNonce(join.devNonce);
    if (join.deviceProfileId.empty())
        if (std::shared_ptr<DeviceProfile> profile = device.findDeviceProfile()) {
            std::lock_guard<std::mutex> guard(profile->mutex());
            join.deviceProfileId = profile->device_profile_id;
        }
    if (join.networkProfileId.empty())
        if (std::shared_ptr<NetworkProfile> profile = device.findNetworkProfile()) {
            std::lock_guard<std::mutex> guard(profile->mutex());
            join.networkProfileId = profile->network_profile_id;
        }
    return true;
}

// A stored device that is not listed is listed again from its stored row.
bool reloadStoredDevice(JoinContext& join, ILoraDatabase& database, DeviceMemoryList& list) {
    NRV_LOG_ERROR("ED:%s|JOINREQ|Device not found in memory list", join.deviceText().c_str());
    const SessionRow row = database.getDeviceSessionByEui(join.devEui);
    if (row.dev_addr == SessionRow::NO_ROW) {
        NRV_LOG_ERROR("Failed to load device from database");
        return false;
    }
    const std::string& deviceProfileId = join.deviceProfileId.empty() ? row.device_profile_id : join.deviceProfileId;
    const std::string& networkProfileId =
        join.networkProfileId.empty() ? row.network_profile_id : join.networkProfileId;
    join.devAddr = row.dev_addr;
    join.device = std::make_shared<Device>(
        row.dev_addr, row.device_eui, row.join_eui, row.app_eui, join.netId, row.fnwk_sint_key, row.app_senc_key,
        row.nwk_down_counter + 1, row.up_counter, 0, true, row.created_at, deviceProfileId, networkProfileId, row.name,
        row.product_id, row.serial_number, row.hardware_version, row.firmware_version);
    NRV_LOG_DEBUG("Adding device to list");
    if (list.addDevice(join.device, true)) return true;
    // Listed by another thread meanwhile: that one is the device.
    join.device = list.find(row.dev_addr);
    return join.device != nullptr;
}

}  // namespace

bool setUpDevice(JoinContext& join) {
    ILoraDatabase* database = currentDatabase();
    DeviceMemoryList* list = currentDeviceList();
    if (database == nullptr || list == nullptr) {
        NRV_LOG_ERROR("ED:%s|JOINREQ|No device list or database", join.deviceText().c_str());
        return false;
    }
    uint32_t storedAddress = 0;
    if (!database->getDeviceAddress(join.devEui, storedAddress)) {
        if (!addNewDevice(join, *list)) return false;
    } else {
        char addressText[16];
        std::snprintf(addressText, sizeof addressText, "%x", storedAddress);
        NRV_LOG_INFO("ED:%s|DEV-ADDR|%s", join.deviceText().c_str(), (std::string("Found End Device in DB ") + addressText).c_str());
        join.devAddr = storedAddress;
        join.device = list->find(storedAddress);
        if (join.device) {
            if (!refreshListedDevice(join)) return false;
        } else if (!reloadStoredDevice(join, *database, *list)) {
            return false;
        }
    }
    std::lock_guard<NRV::Lock> deviceLock(join.device->transmitLock());
    join.device->session().appeui = join.appEui;
    return true;
}

void setUpSession(JoinContext& join) {
    Device& device = *join.device;
    // Also a device made by this join remembers its DevNonce, so that its
    // next join is held to count up from it.
    device.setLastDevNonce(join.devNonce);
    device.setJoinNonce(device.getJoinNonce() + 1);
    const uint32_t joinNonce = device.getJoinNonce() & JOIN_NONCE_MASK;
    const uint8_t nonceBytes[3] = {static_cast<uint8_t>(joinNonce >> 16), static_cast<uint8_t>(joinNonce >> 8),
                                   static_cast<uint8_t>(joinNonce)};
    uint8_t networkKey[Lora::CypherKey::SIZE];
    uint8_t applicationKey[Lora::CypherKey::SIZE];
    Lora::deriveSessionKeys(join.rootKey, nonceBytes, join.netIdBytes, join.devNonce, networkKey, applicationKey);
    NRV_LOG_DEBUG("ED:%s|APP-NONCE|%02x%02x%02x", join.deviceText().c_str(), nonceBytes[0], nonceBytes[1], nonceBytes[2]);

    if (ILoraDatabase* database = currentDatabase()) {
        database->saveNonce(join.devEui, join.devNonce, device.getJoinNonce());
        database->updateSessionJoinEui(join.devEui, join.appEui, join.joinEui, false);
    }
    Lora::recordDevNonce(join.devEui, join.devNonce);
    setNetworkProfile(device, join.networkProfileId, true);
    setDeviceProfile(device, join.deviceProfileId, true);
    const bool planHasChannelList =
        Lora::currentChannelPlan != nullptr && !Lora::currentChannelPlan->getCfListHex().empty();
    device.applyProfileSettings(planHasChannelList ? 1 : 0);
    device.setFNwkSIntKey(networkKey);
    device.setAppSEncKey(applicationKey);
    NRV_LOG_DEBUG("ED:%s|JOINREQ|Session keys %s/%s", join.deviceText().c_str(),
                  Lora::keyFingerprint(device.getFNwkSIntKey()).c_str(),
                  Lora::keyFingerprint(device.getAppSEncKey()).c_str());
    device.saveSession();
}

}  // namespace JoinSteps
