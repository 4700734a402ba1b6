#pragma once
// One activated end device: its DevAddr (the list key), its session, its
// profile links and device information, its uplink channel tables and the
// state that the uplink, join and downlink paths keep about it.
//
// The device list owns the devices. The transmit lock serialises all work on
// one device (uplinks, queued downlinks, transmissions, expiry and
// destruction); the session fields themselves have no lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Database/BinarySearchVector.h"
#include "Database/DeviceProfile.h"
#include "Database/NetworkProfile.h"
#include "Device/DeviceSession.h"
#include "Device/DeviceTransmitController.h"
#include "Lora/CypherKey.h"
#include "Lora/EUI.h"
#include "Lora/PlanDevice.h"
#include "Util/TimeRecord.h"
#include "nrv/Lock.h"

namespace Lora {
class ReceivedFrame;
}

class Device : public BinarySearchVector::ElementTemplate<unsigned int>, public Lora::PlanDevice {
public:
    static constexpr std::size_t CHANNEL_COUNT = 16;
    // Largest counter step accepted from devices before LoRaWAN 1.0.4.
    static constexpr uint32_t MAX_FCNT_GAP = 16384;

    // MAC version numbers of the device profile's texts.
    enum MacVersion { MAC_1_0 = 0, MAC_1_0_2 = 1, MAC_1_0_3 = 2, MAC_1_0_4 = 3, MAC_1_1 = 4, MAC_1_1_1 = 5 };

    struct UplinkChannel {
        uint32_t frequency = 0;     // Hz, 0 = unused
        int16_t index = 0;
        uint8_t datarateRange = 0;  // maximum in the high nibble, minimum in the low
    };
    struct DownlinkChannel {
        int32_t index = 0;
        uint32_t frequency = 0;  // Hz, 0 = the uplink frequency
    };
    using UplinkChannelTable = std::array<UplinkChannel, CHANNEL_COUNT>;
    using DownlinkChannelTable = std::array<DownlinkChannel, CHANNEL_COUNT>;

    struct Information {
        std::string name;
        std::string product_id;
        std::string serial_number;
        std::string hardware_version;
        std::string firmware_version;
    };

    // `lastUplinkAgeMs` dates the last uplink back from now. The MAC
    // settings start from the configuration and the channel plan.
    Device(uint32_t devAddr, const Lora::EUI& devEui, const Lora::EUI& joinEui, const Lora::EUI& appEui,
           uint32_t netId, const Lora::CypherKey& networkSessionKey, const Lora::CypherKey& applicationSessionKey,
           uint32_t nwkDownCounter, uint32_t upCounter, uint32_t lastUplinkAgeMs, bool persistCounters,
           const UtcTimeRecord& joinTime, const std::string& deviceProfileId, const std::string& networkProfileId,
           const std::string& name, const std::string& productId, const std::string& serialNumber,
           const std::string& hardwareVersion, const std::string& firmwareVersion);
    // Waits for a transmission in progress to end.
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceSession& session() { return m_session; }
    const DeviceSession& session() const { return m_session; }
    NRV::Lock& transmitLock() { return m_transmitLock; }
    DeviceTransmitController& transmitController() { return m_transmit; }
    const DeviceTransmitController& transmitController() const { return m_transmit; }

    // --- Downlinks (DeviceTransmit.cpp; under the transmit lock) ------------

    // Hands an application downlink to the queue; false when it is refused.
    bool queueDownlink(const Lora::FrameApplicationData& entry);
    // Erases the first queued downlink with the queue id, if any.
    void removeQueuedDownlink(int32_t queueId);
    // Destroys every queued downlink.
    void clearDownlinkQueue();
    // The time thread's hand-over of a due window: sends the device's frame
    // when it has one and the gateway's pull address is known.
    void transmitIfReady(uint64_t gatewayEui, const Lora::TransmitWindow& window);
    // Counts the transmission by window and sends it.
    bool transmitInWindow(uint64_t gatewayEui, const sockaddr_in& pullAddress, const Lora::TransmitWindow& window);
    void addGatewayCandidate(uint64_t gatewayEui);
    // The two ChMask bytes of a LinkADRReq from the profile's channel mask.
    void getChannelMaskBytes(uint8_t mask[2]) const;

    // --- Frame counters and session persistence ---------------------------

    uint32_t getUpCounter() const { return m_session.up_counter; }
    uint16_t getUpCounterHigh() const { return static_cast<uint16_t>(m_session.up_counter >> 16); }
    uint16_t getUpCounterLow() const { return static_cast<uint16_t>(m_session.up_counter); }
    uint32_t getNwkDownCounter() const { return m_session.nwk_down_counter; }
    void resetUpCounter();
    void setUpCounterAndSave(uint32_t value);
    // Writes the value to the database without touching the record.
    void storeUpCounter(uint32_t value);
    // Stores the network downlink counter, datarate and power.
    void saveDownlinkState();
    // Advances the downlink counter (an expired one stays) and saves it.
    uint32_t nextNwkDownCounter();
    // Gives back a counter that was not used after all.
    void decrementNwkDownCounter();
    void resetNwkDownCounter();
    void setNwkDownCounterAndSave(uint32_t value);
    void enableCounterPersistence() { m_persistCounters = true; }
    bool isPersistingCounters() const { return m_persistCounters; }
    void markJoinTime();
    void saveSession();
    void saveSessionKeys();

    // --- Uplink counter resolution and MIC (FrameCounter.cpp) -------------

    // The frame repeats the last accepted one.
    bool isRepeatedFrame(const Lora::ReceivedFrame& frame) const;
    bool checkMic(const Lora::ReceivedFrame& frame, uint32_t counter, bool sequenceTest);
    // Tries (high << 16) | FCnt for high = firstHigh..lastHigh; `counter`
    // holds the candidate last tried.
    bool checkMicForCounterRange(const Lora::ReceivedFrame& frame, uint32_t firstHigh, uint32_t lastHigh,
                                 uint32_t& counter, bool sequenceTest);
    // The 32-bit counter that the frame's 16-bit FCnt stands for, if it may
    // be accepted and its MIC is right.
    bool resolveUplinkCounter(const Lora::ReceivedFrame& frame, bool repeat, uint32_t& counter);
    // Resolves, logs and, for a new accepted frame, advances the session.
    bool checkUplinkCounterAndMic(const Lora::ReceivedFrame& frame, bool repeat);
    void acceptUplinkCounter(const Lora::ReceivedFrame& frame, uint32_t counter);
    bool hasSession() const;
    // Marks both counters expired and stores them.
    void expireSession();

    // --- Reception state ---------------------------------------------------

    const UtcTimeRecord& getJoinTime() const { return m_joinTime; }
    const UtcTimeRecord& getLastUplinkUtc() const { return m_lastUplinkUtc; }
    void setLastUplinkUtc(const UtcTimeRecord& time) { m_lastUplinkUtc = time; }
    uint64_t getLastUplinkGpsTime() const { return m_lastUplinkGpsTime; }
    void setLastUplinkGpsTime(uint64_t milliseconds) { m_lastUplinkGpsTime = milliseconds; }
    uint64_t getLastUplinkTime() const { return m_lastUplinkTime; }
    void setLastUplinkTime(uint64_t milliseconds) { m_lastUplinkTime = milliseconds; }
    uint64_t getCreatedTime() const { return m_createdTime; }
    bool isUplinkAccepted() const { return m_uplinkAccepted; }
    // A new session: no uplink of it is accepted yet, so its FCnt 0 is no repeat.
    void setUplinkAccepted(bool accepted) { m_uplinkAccepted = accepted; }
    bool isTransmitPending() const { return m_transmitPending; }
    void setTransmitPending(bool pending) { m_transmitPending = pending; }
    bool isMacAnswerApplied() const { return m_macAnswerApplied; }
    void setMacAnswerApplied(bool applied) { m_macAnswerApplied = applied; }
    uint16_t getLastDevNonce() const { return m_lastDevNonce; }
    void setLastDevNonce(uint16_t nonce) { m_lastDevNonce = nonce; }
    uint32_t getJoinNonce() const { return m_joinNonce; }
    void setJoinNonce(uint32_t nonce) { m_joinNonce = nonce; }
    uint32_t getRepeatCount() const { return m_repeatCount; }
    void setRepeatCount(uint32_t count) { m_repeatCount = count; }

    // --- Keys ----------------------------------------------------------------

    // Copies up to 16 bytes (a shorter key is zero-filled).
    void setFNwkSIntKey(const uint8_t* bytes, std::size_t length = Lora::CypherKey::SIZE);
    void setAppSEncKey(const uint8_t* bytes, std::size_t length = Lora::CypherKey::SIZE);
    void copyFNwkSIntKey(const Lora::CypherKey& key) { m_session.fnwk_sint_key = key; }
    void copyAppSEncKey(const Lora::CypherKey& key) { m_session.app_senc_key = key; }
    const Lora::CypherKey& getFNwkSIntKey() const { return m_session.fnwk_sint_key; }
    const Lora::CypherKey& getAppSEncKey() const { return m_session.app_senc_key; }

    // --- Session settings as commanded (no range check, not stored) --------

    int16_t getTxPower() const { return m_session.tx_power; }
    void setTxPower(int16_t value) { m_session.tx_power = value; }
    uint8_t getTxDatarate() const { return m_session.tx_datarate; }
    void setTxDatarate(uint8_t value) { m_session.tx_datarate = value; }
    uint8_t getRx1Delay() const { return m_session.rx1_delay; }
    void setRx1Delay(uint8_t value) { m_session.rx1_delay = value; }
    uint8_t getRx1DatarateOffset() const override { return m_session.rx1_datarate_offset; }
    void setRx1DatarateOffset(uint8_t value) { m_session.rx1_datarate_offset = value; }
    uint8_t getRx2DatarateIndex() const override { return m_session.rx2_datarate_index; }
    void setRx2DatarateIndex(uint8_t value) { m_session.rx2_datarate_index = value; }
    uint8_t getRedundancy() const { return m_session.redundancy; }
    void setRedundancy(uint8_t value) { m_session.redundancy = value; }
    uint8_t getMaxDutyCycle() const { return m_session.max_duty_cycle; }
    void setMaxDutyCycle(uint8_t value) { m_session.max_duty_cycle = value; }
    uint8_t getMaxEirp() const { return m_session.max_eirp; }
    void setMaxEirp(uint8_t value) { m_session.max_eirp = value; }
    uint8_t getDownlinkDwellTime() const { return m_session.downlink_dwell_time; }
    void setDownlinkDwellTime(uint8_t value) { m_session.downlink_dwell_time = value; }
    uint8_t getUplinkDwellTime() const { return m_session.uplink_dwell_time; }
    void setUplinkDwellTime(uint8_t value) { m_session.uplink_dwell_time = value; }
    uint8_t getPingSlotPeriodicity() const { return m_session.ping_slot_periodicity; }
    void setPingSlotPeriodicity(uint8_t value) { m_session.ping_slot_periodicity = value; }
    uint8_t getPingSlotDatarate() const override { return m_session.ping_slot_datarate; }
    void setPingSlotDatarate(uint8_t value) { m_session.ping_slot_datarate = value; }
    uint8_t getBeaconDatarate() const { return m_session.beacon_datarate; }
    void setBeaconDatarate(uint8_t value) { m_session.beacon_datarate = value; }

    // Frequencies are given in Hz and kept in MHz.
    void setRx2Frequency(uint32_t hz);
    float getRx2Frequency() const { return m_session.rx2_frequency; }
    uint32_t getRx2FrequencyHz() const override;
    void setPingSlotFrequency(uint32_t hz);
    float getPingSlotFrequency() const { return m_session.ping_slot_frequency; }
    uint32_t getPingSlotFrequencyHz() const override;
    void setPingSlotFrequencyHz(uint32_t hz) override { setPingSlotFrequency(hz); }
    void setBeaconFrequency(uint32_t hz);
    float getBeaconFrequency() const { return m_session.beacon_frequency; }
    uint32_t getBeaconFrequencyHz() const;

    // --- Other state -----------------------------------------------------------

    bool isMulticast() const { return m_session.multicast == 1 || m_session.multicast == 2; }
    // Kind 1 (class B group) or 2 (class C group); false for anything else.
    bool setMulticastClass(uint8_t kind);
    bool isClassB() const { return m_session.is_class_b != 0; }
    // Margin in dB; kept in tenths.
    void setDeviceStatus(uint8_t battery, int8_t margin);
    void markSettingsChanged() { m_settingsChanged = true; }
    bool isSettingsChanged() const { return m_settingsChanged; }
    bool isProfilePending() const { return m_profilePending; }
    // A TxParamSetupReq is to go out with the next downlink.
    void requestTxParamSetup() override;

    // Empty texts for a device that has none.
    const Information& information() const;
    // Stores one end_devices column of the device, and the matching
    // information text when the key names one. False for a key that is not
    // a plain column name.
    bool updateInfoField(const std::string& key, const std::string& value);

    // --- Profiles (DeviceProfiles.cpp) ------------------------------------

    const std::string& getNetworkProfileId() const { return m_networkProfileId; }
    bool setNetworkProfileId(const std::string& id);
    void clearNetworkProfileId() { m_networkProfileId.clear(); }
    const std::string& getDeviceProfileId() const { return m_deviceProfileId; }
    bool setDeviceProfileId(const std::string& id);
    void clearDeviceProfileId() { m_deviceProfileId.clear(); }
    std::shared_ptr<NetworkProfile> findNetworkProfile() const;
    std::shared_ptr<DeviceProfile> findDeviceProfile() const;
    // MAC version number of the device profile's text; defaultMacVersion
    // without a profile or for an unknown text.
    int getMacVersion() const;
    int getDefaultMacVersion() const { return m_defaultMacVersion; }
    void setDefaultMacVersion(int version) { m_defaultMacVersion = version; }
    bool getRegParamsRevision(std::string& revision) const override;

    std::string getDeviceClass() const;
    int getDeviceClassNumber() const;
    bool isClassA() const;
    bool isClassBDevice() const;
    bool isClassCDevice() const;
    uint32_t getClassBAckTimeout() const;  // ms
    uint32_t getClassCAckTimeout() const;  // ms

    // --- MAC settings from configuration and profiles (DeviceMacSettings.cpp)

    void resetSessionMacSettings();
    // Defaults, then the profiles; `extraChannels` adds the plan's CFList
    // channels. Answers the redundancy set.
    uint8_t applyProfileSettings(int extraChannels);
    // Applies a device profile that arrived after the device was made, as
    // long as no uplink has been counted.
    void reapplyPendingProfile();
    // Compares the session with the profile targets; sets and answers
    // settingsChanged.
    bool checkProfileChanges();

    uint8_t getProfileRx1Delay() const;
    uint8_t getProfileRx1DatarateOffset() const;
    uint8_t getProfileRx2Datarate() const;
    float getProfileRx2Frequency() const;  // MHz
    uint32_t getProfileRx2FrequencyHz() const;
    uint8_t getProfileRedundancy() const;
    uint8_t getProfileMaxDutyCycle() const;
    uint8_t getProfileMaxEirp() const;
    uint8_t getProfileDownlinkDwellTime() const;
    uint8_t getProfileUplinkDwellTime() const;
    uint8_t getProfilePingSlotPeriodicity() const;
    uint8_t getProfilePingSlotDatarate() const;
    float getProfilePingSlotFrequency() const;  // MHz
    uint32_t getProfilePingSlotFrequencyHz() const;
    uint8_t getProfileAdrAckLimit() const;
    uint8_t getProfileAdrAckDelay() const;

    bool isRx1DelayChanged() const;
    bool isRx1DatarateOffsetChanged() const;
    bool isRx2DatarateChanged() const;
    bool isRx2FrequencyChanged() const;
    bool isMaxDutyCycleChanged() const;
    bool isMaxEirpChanged() const;
    bool isDownlinkDwellTimeChanged() const;
    bool isUplinkDwellTimeChanged() const;
    bool isPingSlotPeriodicityChanged() const;
    bool isPingSlotDatarateChanged() const;
    bool isPingSlotFrequencyChanged() const;
    bool isAdrAckLimitChanged() const;
    bool isAdrAckDelayChanged() const;
    bool isBeaconFrequencyChanged() const;

    // --- Channels (DeviceChannels.cpp) --------------------------------------

    // Channel texts are checked whole before anything changes: a text that is
    // not made of complete hex groups is refused (false, logged) and the
    // session and tables stay as they were. Groups for channel 16 and up
    // are kept in the text but have no table entry.
    bool setUplinkChannels(const std::string& text);
    bool setDownlinkChannels(const std::string& text);
    std::string getUplinkChannels() const { return m_session.uplink_channels; }
    std::string getDownlinkChannels() const { return m_session.downlink_channels; }
    const UplinkChannelTable& uplinkChannelTable() const { return m_uplinkChannels; }
    const DownlinkChannelTable& downlinkChannelTable() const { return m_downlinkChannels; }
    // The plan's default channels, with its CFList channels when
    // `extraChannels` is not 0.
    void resetChannels(int extraChannels);
    void resetDownlinkFrequencies();
    uint32_t findDownlinkFrequency(uint32_t uplinkFrequency, uint8_t uplinkDatarate) const override;
    std::string getProfileUplinkChannels() const;
    // True when the device's uplink channels are to be sent to it in a
    // CFList; resets channels that were not set from the plan's defaults.
    bool checkUplinkChannels();
    std::string getProfileDownlinkChannels() const;
    bool isDownlinkChannelsChanged() const;
    // The network profile's channel mask for one LinkADRReq block.
    uint32_t getProfileChannelMask(uint32_t block) const;

    uint32_t getDevAddr() const override { return key(); }

private:
    // Snapshots of the linked profiles' settings, read under their locks.
    std::optional<NetworkProfileFields> networkProfileSettings() const;
    std::optional<DeviceProfileFields> deviceProfileSettings() const;
    // Applies the factory-preset channel list of a device profile.
    void applyFactoryPresetChannels(const std::string& frequencies);
    // The texts to change, made on first use.
    Information& changeableInformation();

    UtcTimeRecord m_joinTime;
    UtcTimeRecord m_lastUplinkUtc;
    uint64_t m_lastUplinkGpsTime = 0;
    uint64_t m_lastUplinkTime = 0;
    uint64_t m_createdTime = 0;
    bool m_persistCounters = true;
    bool m_uplinkAccepted = false;
    NRV::Lock m_transmitLock;
    bool m_transmitPending = false;
    int m_defaultMacVersion = MAC_1_0;
    std::string m_networkProfileId;
    std::string m_deviceProfileId;
    bool m_settingsChanged = false;
    bool m_profilePending = false;
    DeviceSession m_session;
    UplinkChannelTable m_uplinkChannels;
    DownlinkChannelTable m_downlinkChannels;
    bool m_macAnswerApplied = false;
    uint16_t m_lastDevNonce = 0;
    uint32_t m_joinNonce = 0;
    uint32_t m_repeatCount = 0;
    // Only devices with information texts have them: most have none.
    std::unique_ptr<Information> m_information;
    DeviceTransmitController m_transmit{*this};
};
