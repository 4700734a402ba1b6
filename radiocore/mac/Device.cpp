/*
 * Holds one end device's session record (addresses, EUIs, session keys, frame counters and radio
 * settings) plus optional descriptive fields. Parts of the record are written to the current
 * database when there is one. Counter writes happen only for devices created with persistCounters,
 * while saveSession and saveSessionKeys write regardless. Frequencies are kept in the session as
 * MHz and converted in the setters and getters. The descriptive fields exist only once one is
 * given or changed.
 */
#include "Device/Device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Database/LoraDatabase.h"
#include "Util/Clock.h"
#include "nrv/Logger.h"

namespace {

// Copies at most SIZE bytes. A shorter input leaves the remaining key bytes zero, and a longer one
// is cut off.
Lora::CypherKey keyFromBytes(const uint8_t* bytes, std::size_t length) {
    uint8_t buffer[Lora::CypherKey::SIZE] = {};
    std::memcpy(buffer, bytes, std::min(length, Lora::CypherKey::SIZE));
    return Lora::CypherKey(buffer);
}

// Column names go into statement texts, so only plain identifiers pass.
bool isPlainColumnName(const std::string& name) {
    // Allows letters, digits and underscores only, with no leading digit: rx2_freq passes, while
    // 2g and a-b fail.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

Device::Device(uint32_t devAddr, const Lora::EUI& devEui, const Lora::EUI& joinEui, const Lora::EUI& appEui,
               uint32_t netId, const Lora::CypherKey& networkSessionKey, const Lora::CypherKey& applicationSessionKey,
               uint32_t nwkDownCounter, uint32_t upCounter, uint32_t lastUplinkAgeMs, bool persistCounters,
               const UtcTimeRecord& joinTime, const std::string& deviceProfileId, const std::string& networkProfileId,
               const std::string& name, const std::string& productId, const std::string& serialNumber,
               const std::string& hardwareVersion, const std::string& firmwareVersion)
    : ElementTemplate(devAddr),
      m_joinTime(joinTime),
      m_persistCounters(persistCounters),
      m_networkProfileId(networkProfileId),
      m_deviceProfileId(deviceProfileId) {
    // The information record is allocated only when at least one descriptive field is non-empty.
    if (!name.empty() || !productId.empty() || !serialNumber.empty() || !hardwareVersion.empty() ||
        !firmwareVersion.empty()) {
        m_information.reset(new Information{name, productId, serialNumber, hardwareVersion, firmwareVersion});
    }
    const uint64_t now = monotonicMs();
    // The last uplink time is back-dated by its age; an age at or beyond the current monotonic
    // time gives 0.
    m_lastUplinkTime = now > lastUplinkAgeMs ? now - lastUplinkAgeMs : 0;
    m_createdTime = now;

    // This runs before the assignments below, so the identity, counters and keys passed in are
    // what the session holds afterwards.
    resetSessionMacSettings();
    m_session.dev_addr = devAddr;
    m_session.deveui = devEui;
    m_session.joineui = joinEui;
    m_session.appeui = appEui;
    m_session.net_id = netId;
    m_session.nwk_down_counter = nwkDownCounter;
    m_session.up_counter = upCounter;
    m_session.fnwk_sint_key = networkSessionKey;
    m_session.app_senc_key = applicationSessionKey;
    m_session.status_battery = 0;
    m_session.status_snr = 0;

    resetChannels(0);
    resetDownlinkFrequencies();
}

Device::~Device() {
    // A transmission in progress ends before the record goes away.
    NRV::LockGuard guard(m_transmitLock);
    m_transmitPending = true;
}

void Device::resetUpCounter() { setUpCounterAndSave(0); }

void Device::setUpCounterAndSave(uint32_t value) {
    m_session.up_counter = value;
    // Only devices that persist counters have the value stored; for the others only memory
    // changes.
    if (m_persistCounters) storeUpCounter(value);
}

void Device::storeUpCounter(uint32_t value) {
    if (ILoraDatabase* database = currentDatabase()) database->updateUpCounter(getDevAddr(), value);
}

void Device::saveDownlinkState() {
    if (!m_persistCounters) return;
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return;
    Json::Value state(Json::objectValue);
    state["deveui"] = m_session.deveui.text();
    state["nwk_down_counter"] = Json::UInt(m_session.nwk_down_counter);
    state["tx_datarate"] = Json::Int(m_session.tx_datarate);
    state["tx_power"] = Json::Int(m_session.tx_power);
    database->updateSession(state);
}

uint32_t Device::nextNwkDownCounter() {
    // An expired counter stays as it is. Otherwise the counter goes up, for example from 41 to 42,
    // and the new value is saved with the downlink state and returned.
    if (m_session.nwk_down_counter != DeviceSession::EXPIRED_COUNTER) ++m_session.nwk_down_counter;
    saveDownlinkState();
    return m_session.nwk_down_counter;
}

void Device::decrementNwkDownCounter() {
    // An expired session stays expired.
    uint32_t& counter = m_session.nwk_down_counter;
    // A counter at 0 is not decremented, so it cannot wrap below zero.
    if (counter != 0 && counter != DeviceSession::EXPIRED_COUNTER) --counter;
    if (!m_persistCounters) return;
    // Only the counter is written here, unlike saveDownlinkState, which also writes datarate and
    // power.
    if (ILoraDatabase* database = currentDatabase()) database->updateDownCounter(getDevAddr(), counter);
}

void Device::resetNwkDownCounter() { setNwkDownCounterAndSave(0); }

void Device::setNwkDownCounterAndSave(uint32_t value) {
    m_session.nwk_down_counter = value;
    saveDownlinkState();
}

void Device::markJoinTime() {
    m_lastUplinkTime = monotonicMs();
    currentUtcTime(m_joinTime);
}

void Device::saveSession() {
    // The changed flag is cleared even when there is no database to write to.
    m_settingsChanged = false;
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return;
    Json::Value record = m_session.toJson();
    database->updateSession(record);
}

void Device::saveSessionKeys() {
    if (ILoraDatabase* database = currentDatabase())
        database->saveSessionKeys(getDevAddr(), m_session.fnwk_sint_key, m_session.app_senc_key);
}

void Device::setFNwkSIntKey(const uint8_t* bytes, std::size_t length) {
    m_session.fnwk_sint_key = keyFromBytes(bytes, length);
}

void Device::setAppSEncKey(const uint8_t* bytes, std::size_t length) {
    m_session.app_senc_key = keyFromBytes(bytes, length);
}

void Device::setRx2Frequency(uint32_t hz) { m_session.rx2_frequency = DeviceSession::hzToMhz(hz); }

uint32_t Device::getRx2FrequencyHz() const { return DeviceSession::mhzToHz(m_session.rx2_frequency); }

void Device::setPingSlotFrequency(uint32_t hz) { m_session.ping_slot_frequency = DeviceSession::hzToMhz(hz); }

uint32_t Device::getPingSlotFrequencyHz() const { return DeviceSession::mhzToHz(m_session.ping_slot_frequency); }

void Device::setBeaconFrequency(uint32_t hz) { m_session.beacon_frequency = DeviceSession::hzToMhz(hz); }

uint32_t Device::getBeaconFrequencyHz() const { return DeviceSession::mhzToHz(m_session.beacon_frequency); }

bool Device::setMulticastClass(uint8_t kind) {
    if (kind != 1 && kind != 2) return false;
    m_session.multicast = kind;
    m_session.is_class_b = kind == 1 ? 1 : 0;
    // Kind 1 marks the group as class B and kind 2 as class C. The up counter is set to 1 in
    // memory only; nothing here writes it to the database.
    m_session.up_counter = 1;
    return true;
}

void Device::setDeviceStatus(uint8_t battery, int8_t margin) {
    m_session.status_battery = battery;
    // The margin is stored in tenths: -5 becomes -50.
    m_session.status_snr = static_cast<int16_t>(margin * 10);
}

bool Device::updateInfoField(const std::string& key, const std::string& value) {
    if (!isPlainColumnName(key)) {
        NRV_LOG_WARNING("ED:%s|INFO|Refused device field name of %zu characters", m_session.deveui.text().c_str(),
                        key.size());
        return false;
    }
    // Any accepted key is written to the database, including keys that are not among the five
    // fields below.
    if (ILoraDatabase* database = currentDatabase()) database->updateDeviceFrequency(getDevAddr(), key, value);

    // Only the five known keys change the in-memory record, and only they create it when it is
    // absent. The result is true even without a database.
    std::string* text = nullptr;
    if (key == "name") text = &changeableInformation().name;
    else if (key == "product_id") text = &changeableInformation().product_id;
    else if (key == "serial_number") text = &changeableInformation().serial_number;
    else if (key == "firmware_version") text = &changeableInformation().firmware_version;
    else if (key == "hardware_version") text = &changeableInformation().hardware_version;
    if (text != nullptr) *text = value;
    return true;
}

const Device::Information& Device::information() const {
    static const Information none;
    // When no record was created, a static empty one is returned, so callers always get a valid
    // reference.
    return m_information ? *m_information : none;
}

Device::Information& Device::changeableInformation() {
    if (!m_information) m_information.reset(new Information());
    return *m_information;
}
