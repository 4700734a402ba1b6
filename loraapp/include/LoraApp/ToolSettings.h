#pragma once
// The settings of one multicast or firmware-update run, as read from the
// tool's JSON settings file (also the body of a schedule file).
//
// Every field is optional: a presence bit per field records what was given,
// so defaults fill only absent fields and only present fields are saved.
// `get` answers the stored value also when the field is absent.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoraApp/Eui64.h"

namespace NRV {

// A settings combination that cannot run; what() is one of the fixed texts
// of ToolSettings::applyDefaultsAndValidate.
class InvalidSettingsError : public std::exception {
public:
    explicit InvalidSettingsError(const char* text) : m_text(text) {}
    const char* what() const noexcept override { return m_text; }

private:
    const char* m_text;
};

}  // namespace NRV

// Any text other than the listed ones reads as the first value.
enum class MessageFormat : uint8_t { Unknown = 0, Hexadecimal = 1, Base64 = 2 };
enum class TransmissionType : uint8_t { Unsupported = 0, Message = 1, FOTA = 2 };
enum class ScheduleSource : uint8_t { Unknown = 0, Brisal = 1, KELP = 2 };

const char* messageFormatText(MessageFormat format);
const char* transmissionTypeText(TransmissionType type);
const char* scheduleSourceText(ScheduleSource source);

class ToolSettings {
public:
    using Eui64 = NRV::LoRa::Eui64;

    // Presence bits of the main mask.
    enum Field : uint32_t {
        SCHEDULED_TIME = 0x1,
        KEEP_LOG = 0x2,
        SSLEEP_TIME = 0x4,
        PSLEEP_TIME = 0x8,
        SLEEP_TIME = 0x10,
        SCHEDULE_FILENAME = 0x20,
        SETUP_TIME_FROM_SCHEDULED_TIME = 0x40,
        LAUNCH_TIME_FROM_SETUP_TIME = 0x80,
        BROWSER_TIME_BIAS = 0x100,
        TRANSMISSION_TYPE = 0x200,
        MULTICAST_DEVEUI = 0x400,
        END_DEVICE_DEVEUIS = 0x800,
        SCHEDULE_SOURCE = 0x1000,
        FOTA_FILE = 0x2000,
        KELP_PATH = 0x4000,
        MULTICAST_MESSAGE = 0x8000,
        MAX_SESSION_SECONDS = 0x10000,
        MULTICAST_SESSION_TIMEOUT = 0x20000,
        MULTICAST_SESSION_PERIODICITY = 0x40000,
        MULTICAST_ADDRESS = 0x80000,
        NETWORK_ID = 0x100000,
        SETUP_WAIT_TIME = 0x200000,
        MULTICAST_SESSION_TYPE = 0x400000,
        MULTICAST_GROUP_ID = 0x800000,
        FOTA_DESCRIPTOR = 0x1000000,
        FRAGMENTATION_MAX_PARITY = 0x2000000,
        MAX_PACKET_SIZE = 0x4000000,
        FRAGMENTATION_SETUP_MARGIN = 0x8000000,
    };
    // Presence bits of "multicastMessage"; each also needs MULTICAST_MESSAGE.
    enum MessageField : uint32_t {
        MESSAGE_PORT = 0x1,
        MESSAGE_FORMAT = 0x2,
        MESSAGE_PAYLOAD = 0x4,
        MESSAGE_PAYLOAD_FILE = 0x8,
    };

    // The largest multicast payload kept in max_packet_size; larger means
    // the network maximum (0).
    static constexpr uint32_t LARGEST_PACKET_SIZE = 242;

    ToolSettings() = default;

    uint32_t presenceMask() const { return m_present; }
    uint32_t messagePresenceMask() const { return m_messagePresent; }

    // Clears the presence mask (values stay but count as absent) and reads
    // the file. False, after one error log line, when the file cannot be
    // read, is no valid JSON or holds a value that does not fit its key; the
    // fields read before the error then stay present.
    bool loadFromFile(const std::string& path);
    // Writes the present fields as one compact JSON object (through a
    // temporary file and a rename). False, logged, when it cannot be written.
    bool saveToFile(const std::string& path) const;
    // The present fields as saveToFile writes them.
    std::string toJson() const;

    // Fills defaults for absent fields and throws NRV::InvalidSettingsError
    // for a combination that cannot run. Generating a multicast address or
    // DevEUI asks the network server (and may throw std::runtime_error); an
    // absent networkID takes NetworkSettings' netId, so load the network
    // configuration first.
    void applyDefaultsAndValidate();

#define NRV_TOOL_SETTING(Name, Type, bit)                      \
    bool has##Name() const { return (m_present & (bit)) != 0; } \
    Type get##Name() const { return m_##Name; }                 \
    void set##Name(Type value) {                                \
        m_##Name = value;                                       \
        m_present |= (bit);                                     \
    }
#define NRV_TOOL_TEXT_SETTING(Name, bit)                                  \
    bool has##Name() const { return (m_present & (bit)) != 0; }            \
    const std::string& get##Name() const { return m_##Name; }              \
    void set##Name(const std::string& value) {                             \
        m_##Name = value;                                                  \
        m_present |= (bit);                                                \
    }
#define NRV_TOOL_MESSAGE_SETTING(Name, Type, GetterType, bit)                                        \
    bool has##Name() const { return (m_present & MULTICAST_MESSAGE) && (m_messagePresent & (bit)); } \
    GetterType get##Name() const { return m_##Name; }                                                \
    void set##Name(Type value) {                                                                     \
        m_##Name = value;                                                                            \
        m_messagePresent |= (bit);                                                                   \
        m_present |= MULTICAST_MESSAGE;                                                              \
    }

    NRV_TOOL_SETTING(ScheduledTimeSinceUnixEpoch, int32_t, SCHEDULED_TIME)
    NRV_TOOL_SETTING(KeepLog, bool, KEEP_LOG)
    NRV_TOOL_SETTING(SsleepTime, uint32_t, SSLEEP_TIME)
    NRV_TOOL_SETTING(PsleepTime, uint32_t, PSLEEP_TIME)
    NRV_TOOL_SETTING(SleepTime, uint32_t, SLEEP_TIME)
    NRV_TOOL_TEXT_SETTING(ScheduleFilename, SCHEDULE_FILENAME)
    NRV_TOOL_SETTING(SetupTimeFromScheduledTime, int32_t, SETUP_TIME_FROM_SCHEDULED_TIME)
    NRV_TOOL_SETTING(LaunchTimeFromSetupTime, int32_t, LAUNCH_TIME_FROM_SETUP_TIME)
    NRV_TOOL_SETTING(BrowserTimeBias, int32_t, BROWSER_TIME_BIAS)
    NRV_TOOL_SETTING(TransmissionType, ::TransmissionType, TRANSMISSION_TYPE)
    NRV_TOOL_SETTING(MulticastDeveui, Eui64, MULTICAST_DEVEUI)
    NRV_TOOL_SETTING(ScheduleSource, ::ScheduleSource, SCHEDULE_SOURCE)
    NRV_TOOL_TEXT_SETTING(FotaFile, FOTA_FILE)
    NRV_TOOL_TEXT_SETTING(KelpPath, KELP_PATH)
    NRV_TOOL_SETTING(MaxSessionSeconds, uint32_t, MAX_SESSION_SECONDS)
    NRV_TOOL_SETTING(MulticastSessionTimeout, uint32_t, MULTICAST_SESSION_TIMEOUT)
    NRV_TOOL_SETTING(MulticastSessionPeriodicity, int32_t, MULTICAST_SESSION_PERIODICITY)
    NRV_TOOL_SETTING(MulticastAddress, uint32_t, MULTICAST_ADDRESS)
    NRV_TOOL_SETTING(NetworkID, uint32_t, NETWORK_ID)
    NRV_TOOL_SETTING(SetupWaitTime, uint32_t, SETUP_WAIT_TIME)
    NRV_TOOL_SETTING(MulticastSessionType, char, MULTICAST_SESSION_TYPE)
    NRV_TOOL_SETTING(MulticastGroupID, uint8_t, MULTICAST_GROUP_ID)
    NRV_TOOL_SETTING(FotaDescriptor, uint32_t, FOTA_DESCRIPTOR)
    NRV_TOOL_SETTING(FragmentationMaxParity, uint16_t, FRAGMENTATION_MAX_PARITY)
    NRV_TOOL_SETTING(MaxPacketSize, uint32_t, MAX_PACKET_SIZE)
    // Seconds the fragmentation setup waits beyond setupWaitTime; absent
    // means the session's default (Frag::setupMarginSeconds).
    NRV_TOOL_SETTING(FragmentationSetupMargin, uint32_t, FRAGMENTATION_SETUP_MARGIN)

    bool hasMulticastMessage() const { return (m_present & MULTICAST_MESSAGE) != 0; }
    NRV_TOOL_MESSAGE_SETTING(MessagePort, uint32_t, uint32_t, MESSAGE_PORT)
    NRV_TOOL_MESSAGE_SETTING(MessageFormat, ::MessageFormat, ::MessageFormat, MESSAGE_FORMAT)
    NRV_TOOL_MESSAGE_SETTING(MessagePayload, const std::string&, const std::string&, MESSAGE_PAYLOAD)
    NRV_TOOL_MESSAGE_SETTING(MessagePayloadFile, const std::string&, const std::string&, MESSAGE_PAYLOAD_FILE)

#undef NRV_TOOL_SETTING
#undef NRV_TOOL_TEXT_SETTING
#undef NRV_TOOL_MESSAGE_SETTING

    const char* getTransmissionTypeText() const { return transmissionTypeText(m_TransmissionType); }
    const char* getScheduleSourceText() const { return scheduleSourceText(m_ScheduleSource); }
    const char* getMessageFormatText() const { return messageFormatText(m_MessageFormat); }

    bool hasEndDeviceDeveuis() const { return (m_present & END_DEVICE_DEVEUIS) != 0; }
    const std::vector<Eui64>& getEndDeviceDeveuis() const { return m_EndDeviceDeveuis; }
    void setEndDeviceDeveuis(const std::vector<Eui64>& euis) {
        m_EndDeviceDeveuis = euis;
        m_present |= END_DEVICE_DEVEUIS;
    }
    void addEndDeviceDeveui(const Eui64& eui) {
        m_EndDeviceDeveuis.push_back(eui);
        m_present |= END_DEVICE_DEVEUIS;
    }
    void clearEndDeviceDeveuis() {
        m_EndDeviceDeveuis.clear();
        m_present &= ~static_cast<uint32_t>(END_DEVICE_DEVEUIS);
    }

private:
    uint32_t m_present = 0;
    uint32_t m_messagePresent = 0;

    int32_t m_ScheduledTimeSinceUnixEpoch = 0;
    bool m_KeepLog = false;
    uint32_t m_SsleepTime = 0;
    uint32_t m_PsleepTime = 0;
    uint32_t m_SleepTime = 0;
    std::string m_ScheduleFilename;
    int32_t m_SetupTimeFromScheduledTime = 0;
    int32_t m_LaunchTimeFromSetupTime = 0;
    int32_t m_BrowserTimeBias = 0;
    ::TransmissionType m_TransmissionType = ::TransmissionType::Unsupported;
    Eui64 m_MulticastDeveui;
    std::vector<Eui64> m_EndDeviceDeveuis;
    ::ScheduleSource m_ScheduleSource = ::ScheduleSource::Unknown;
    std::string m_FotaFile;
    std::string m_KelpPath;
    uint32_t m_MaxSessionSeconds = 0;
    uint32_t m_MulticastSessionTimeout = 0;
    int32_t m_MulticastSessionPeriodicity = 0;
    uint32_t m_MulticastAddress = 0;
    uint32_t m_NetworkID = 0;
    uint32_t m_SetupWaitTime = 0;
    char m_MulticastSessionType = 0;
    uint8_t m_MulticastGroupID = 0;
    uint32_t m_FotaDescriptor = 0;
    uint16_t m_FragmentationMaxParity = 0;
    uint32_t m_MaxPacketSize = 0;
    uint32_t m_FragmentationSetupMargin = 0;

    uint32_t m_MessagePort = 0;
    ::MessageFormat m_MessageFormat = ::MessageFormat::Unknown;
    std::string m_MessagePayload;
    std::string m_MessagePayloadFile;
};
