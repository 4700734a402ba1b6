/*
 * Maps the three settings enums to their display text and fills in defaults on a ToolSettings
 * record before checking it. applyDefaultsAndValidate first sets any unset timing, logging and
 * packet-size fields. For Message or FOTA transmissions it then requires a payload or a FOTA file,
 * generates a multicast address and DevEUI through NetworkServerQuery when none is given, and
 * takes the network ID from NetworkSettings. The group ID and session type are checked only in
 * that case, while the schedule source is checked whatever the transmission type. Failures are
 * thrown as NRV::InvalidSettingsError.
 */
#include "LoraApp/ToolSettings.h"

#include <ctime>
#include <string>

#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/NetworkSettings.h"

namespace {

// 256 lies outside the byte range 0 to 255, so in the spec arrays it cannot be confused with a
// fixed byte value.
constexpr unsigned RANDOM_BYTE = 256;
// Generated multicast addresses: 0xF0DA and two random bytes.
const unsigned MULTICAST_ADDRESS_SPECS[4] = {0xF0, 0xDA, RANDOM_BYTE, RANDOM_BYTE};
// Generated multicast DevEUIs: 00-80-00-ff and four random bytes.
const unsigned MULTICAST_DEVEUI_SPECS[8] = {0x00, 0x80, 0x00, 0xFF, RANDOM_BYTE, RANDOM_BYTE, RANDOM_BYTE, RANDOM_BYTE};

// Group IDs 0 to 3 pass; a present value of 4 or more throws.
constexpr uint8_t LARGEST_GROUP_ID = 3;

}  // namespace

// Any value not named here gives "Unknown". The reader's enumFromText compares settings-file text
// against these strings, so they are also the spellings the file must use.
const char* messageFormatText(MessageFormat format) {
    switch (format) {
        case MessageFormat::Hexadecimal: return "Hexadecimal";
        case MessageFormat::Base64: return "Base64";
        default: return "Unknown";
    }
}

const char* transmissionTypeText(TransmissionType type) {
    switch (type) {
        case TransmissionType::Message: return "Message";
        case TransmissionType::FOTA: return "FOTA";
        default: return "Unsupported";
    }
}

const char* scheduleSourceText(ScheduleSource source) {
    switch (source) {
        case ScheduleSource::Brisal: return "Brisal";
        case ScheduleSource::KELP: return "KELP";
        default: return "Unknown";
    }
}

void ToolSettings::applyDefaultsAndValidate() {
    // An unset scheduled time becomes the current wall-clock time in seconds, narrowed to 32 bits.
    if (!hasScheduledTimeSinceUnixEpoch()) setScheduledTimeSinceUnixEpoch(static_cast<int32_t>(std::time(nullptr)));
    if (!hasSetupTimeFromScheduledTime()) setSetupTimeFromScheduledTime(0);
    if (!hasLaunchTimeFromSetupTime()) setLaunchTimeFromSetupTime(60);
    if (!hasKeepLog()) setKeepLog(true);
    if (!hasSsleepTime()) setSsleepTime(1000);
    if (!hasPsleepTime()) setPsleepTime(4000);
    if (!hasSleepTime()) setSleepTime(1500);
    // A size above LARGEST_PACKET_SIZE is reset to 0 rather than rejected, the same as an unset
    // size.
    if (!hasMaxPacketSize() || getMaxPacketSize() > LARGEST_PACKET_SIZE) setMaxPacketSize(0);

    const TransmissionType type = getTransmissionType();
    // The value is read before the presence check, but it counts only when hasTransmissionType is
    // true; any other type skips the whole multicast block.
    if (hasTransmissionType() && (type == TransmissionType::Message || type == TransmissionType::FOTA)) {
        if (type == TransmissionType::Message) {
            if (!hasMessagePayload() && !hasMessagePayloadFile()) throw NRV::InvalidSettingsError("No multicast payload");
        } else {
            if (!hasFotaFile()) throw NRV::InvalidSettingsError("No FOTA file");
            // A FOTA transmission without an explicit parity limit gets 300.
            if (!hasFragmentationMaxParity()) setFragmentationMaxParity(300);
        }
        if (!hasMulticastAddress()) {
            setMulticastAddress(NRV::LoRa::NetworkServerQuery::generateUniqueDevAddr(MULTICAST_ADDRESS_SPECS));
        }
        // An absent group ID stays absent; only a present value above LARGEST_GROUP_ID throws.
        if (hasMulticastGroupID() && getMulticastGroupID() > LARGEST_GROUP_ID) {
            throw NRV::InvalidSettingsError("multicastGroupID out of range");
        }
        if (!hasNetworkID()) setNetworkID(static_cast<uint32_t>(NRV::LoRa::NetworkSettings::instance().netId));
        if (!hasMulticastDeveui()) {
            setMulticastDeveui(NRV::LoRa::NetworkServerQuery::generateUniqueDevEui(MULTICAST_DEVEUI_SPECS));
        }
        // Any letter other than 'B' or 'C' falls back to 'C'. This includes the '\0' that the
        // reader stores for an empty string.
        if (!hasMulticastSessionType() || (getMulticastSessionType() != 'B' && getMulticastSessionType() != 'C')) {
            setMulticastSessionType('C');
        }
        // A negative launch offset would wrap to a wait of many years.
        if (!hasSetupWaitTime()) {
            // Example: the default launch offset of 60 gives a wait of 60, and an offset of -5
            // gives 0.
            const int32_t launch = getLaunchTimeFromSetupTime();
            setSetupWaitTime(launch > 0 ? static_cast<uint32_t>(launch) : 0);
        }
    }

    if (hasScheduleSource()) {
        const ScheduleSource source = getScheduleSource();
        if (source == ScheduleSource::KELP && !hasKelpPath()) throw NRV::InvalidSettingsError("KELP path not provided");
        // This runs after the KELP path check; any other source is normalised to Unknown instead
        // of throwing.
        if (source != ScheduleSource::Brisal && source != ScheduleSource::KELP) setScheduleSource(ScheduleSource::Unknown);
    }
}
