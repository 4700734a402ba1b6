// The device side of the MAC-command exchange: the commands an uplink
// carries, which setting commands go pending (after a join and when the
// session and the profiles differ), and the initial channel-mask sequence of
// the 64-channel plans.
#include <bitset>
#include <string>
#include <vector>

#include "ConfigValues.h"
#include "Device/Device.h"
#include "Device/DeviceTransmitController.h"
#include "DownlinkEvents.h"
#include "Lora/ChannelPlan.h"
#include "Lora/EventQueue.h"
#include "Lora/ReceivedFrame.h"
#include "MacExchange.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

using MacExchange::DOWNLINK_RECORD_DIGITS;
using MacExchange::UPLINK_RECORD_DIGITS;

// Uplink command identifiers and their lengths (identifier included).
struct UplinkCommand {
    // The identifier byte that starts each command in the uplink bytes.
    uint8_t cid;
    // This is how far ReceiveOption advances to reach the next command.
    std::size_t length;
};
// Searched linearly by commandLength. An identifier missing from this table ends parsing in
// ReceiveOption.
constexpr UplinkCommand UPLINK_COMMANDS[] = {
    {0x02, 1},  // LinkCheckReq
    {0x03, 2},  // LinkADRAns
    {0x04, 1},  // DutyCycleAns
    {0x05, 2},  // RxParamSetupAns
    {0x06, 3},  // DevStatusAns
    {0x07, 2},  // NewChannelAns
    {0x08, 1},  // RxTimingSetupAns
    {0x09, 1},  // TxParamSetupAns
    {0x0A, 2},  // DlChannelAns
    {0x0D, 1},  // DeviceTimeReq
    {0x10, 2},  // PingSlotInfoReq
    {0x11, 2},  // PingSlotChannelAns
    {0x13, 2},  // BeaconFreqAns
    {0x80, 1},  // our proprietary ping
};

// 0 for a command we do not know.
std::size_t commandLength(uint8_t cid) {
    for (const UplinkCommand& command : UPLINK_COMMANDS)
        if (command.cid == cid) return command.length;
    return 0;
}

// True only when every bit of bits is set. For example, status 0x05 against bits 0x07 gives 0x05
// != 0x07, which is false.
bool allSet(uint8_t status, uint8_t bits) { return (status & bits) == bits; }

// The margin of DevStatusAns is a signed 6-bit number.
int8_t statusMargin(uint8_t field) {
    // Bit 5 is the sign bit, giving a range of -32 to 31. For example, 0x3E becomes 0xFE = -2, and
    // 0x1F stays 31.
    return static_cast<int8_t>((field & 0x20) != 0 ? (field | 0xC0) : (field & 0x3F));
}

// The session list one record closer to the profile's: the session list
// followed by the profile's next record when the session list is where the
// profile's starts, else that record alone. Unchanged when the profile has
// no record there.
std::string nextChannelList(const std::string& session, const std::string& profile, std::size_t recordDigits) {
    // A whole record must exist past the session's length. With 4-digit records, a 4-character
    // session and a 6-character profile return the session unchanged.
    if (profile.size() < session.size() + recordDigits) return session;
    const std::string next = profile.substr(session.size(), recordDigits);
    // With 4-digit records, session "AAAA" and profile "AAAABBBB" give "AAAABBBB". Session "CCCC"
    // with the same profile gives just "BBBB".
    return profile.compare(0, session.size(), session) == 0 ? session + next : next;
}

bool channelPlanHasDwellTimes(const Device& device) {
    // The plan name is read from configuration on every call.
    const std::string channelPlan = ConfigValues::text("lora", "channelPlan");
    // Any plan name containing AS923 qualifies, such as AS923-2. AU915 qualifies only for MAC
    // versions above Device::MAC_1_0_2.
    return channelPlan.find("AS923") != std::string::npos ||
           (channelPlan == "AU915" && device.getMacVersion() > Device::MAC_1_0_2);
}

std::size_t countSetBits(uint32_t value) { return std::bitset<32>(value).count(); }

}  // namespace

// A configured beaconFrequency wins and is narrowed to 32 bits. Otherwise the current plan
// supplies the value, or 0 when there is none. The qualified call uses ChannelPlan's own
// getPingSlotFrequency even if the current plan overrides it.
uint32_t MacExchange::configuredBeaconFrequencyHz() {
    uint64_t frequency = 0;
    if (ConfigValues::readUnsigned("lora", "beaconFrequency", frequency)) return static_cast<uint32_t>(frequency);
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    return plan != nullptr ? plan->ChannelPlan::getPingSlotFrequency() : 0;
}

// Returns the profile list extended to the session's length. If the profile is already as long as
// the session, it comes back unchanged.
std::string MacExchange::targetUplinkChannels(const std::string& session, const std::string& profile) {
    std::string copy = profile;
    // For each whole session record past the profile's end, the first two digits of that record
    // are appended, followed by eight zeros. A partial trailing session record is ignored.
    for (std::size_t at = profile.size(); at + UPLINK_RECORD_DIGITS <= session.size(); at += UPLINK_RECORD_DIGITS)
        copy += session.substr(at, 2) + "00000000";
    return copy;
}

// Walks the MAC commands carried by an uplink and applies each answer to the device session and
// the matching command controller. Every parsed command is published as a mac_recv MQTT event. The
// session is saved once at the end if any command changed it.
void DeviceTransmitController::ReceiveOption(const Lora::ReceivedFrame& frame, const uint8_t* bytes,
                                             std::size_t count) {
    NRV_LOG_TRACE("ReceiveOption %d bytes", static_cast<int>(count));
    Device& device = m_device;
    MacCommandControllers& c = m_macCommands;
    const DeviceSession& session = device.session();
    // Collecting changes in this flag keeps saveSession to at most one call per frame.
    bool save = false;

    for (std::size_t at = 0; at < count;) {
        const uint8_t cid = bytes[at];
        const std::size_t length = commandLength(cid);
        // An unknown command hides where the next one starts; a command cut
        // short by the end of the bytes is not applied.
        if (length == 0 || at + length > count) break;
        // Holds the status byte of most answers. It is 0 for one-byte commands, which carry no
        // parameter.
        const uint8_t parameter = length > 1 ? bytes[at + 1] : 0;

        switch (cid) {
            case 0x02:
                // LinkCheckReq: the frame counter, bandwidth, spreading factor and SNR of this
                // reception are recorded for the link-check answer.
                c.linkCheck.recordReception(frame.frameCounter(), frame.reception.datarate.bandwidth,
                                            frame.reception.datarate.spreadingFactor, frame.reception.snr);
                break;
            case 0x03:
                // LinkADRAns: 0x07 means all three acknowledgement bits are set. Status 0x06,
                // where only bit 0 is clear, resets the channels, but only when the session's
                // uplink channels already equal the profile's.
                if (allSet(parameter, 0x07)) c.adr.setLinkAdrAnsValue(4);
                else if ((parameter & 0x07) == 0x06 && session.uplink_channels == device.getProfileUplinkChannels())
                    device.resetChannels(0);
                // The pending mask sequence is dropped whatever the status was.
                c.adr.clearCommandSequence();
                save = true;
                break;
            case 0x04:
                // DutyCycleAns has no status byte, so the profile's duty cycle is taken on every
                // answer.
                c.dutyCycle.disable();
                device.setMaxDutyCycle(device.getProfileMaxDutyCycle());
                save = true;
                break;
            case 0x05:
                c.rxParamSetup.disable();
                NRV_LOG_TRACE("MAC RxParamSetupAns %02X %02X", cid, parameter);
                // Unless all three bits are set, the controller is still disabled but the session
                // keeps its old receive settings.
                if (allSet(parameter, 0x07)) {
                    NRV_LOG_INFO("OPT_RX_PARAM_SETUP Update device session with profile settings");
                    device.setRx1DatarateOffset(device.getProfileRx1DatarateOffset());
                    device.setRx2DatarateIndex(device.getProfileRx2Datarate());
                    device.setRx2Frequency(device.getProfileRx2FrequencyHz());
                    device.setMacAnswerApplied(true);
                    save = true;
                }
                break;
            case 0x06:
                // The second byte goes through as is. The third is made signed, so 0x3E is stored
                // as -2.
                device.setDeviceStatus(bytes[at + 1], statusMargin(bytes[at + 2]));
                break;
            case 0x07:
                // A NewChannelAns arriving while no request is pending changes nothing, though it
                // is still published below.
                if (c.uplinkChannel.isPending()) {
                    c.uplinkChannel.disable();
                    if (allSet(parameter, 0x03)) {
                        NRV_LOG_INFO("OPT_NEW_CHANNEL Update device session with profile settings");
                        const std::string profile =
                            MacExchange::targetUplinkChannels(session.uplink_channels, device.getProfileUplinkChannels());
                        // On acceptance the session list moves one record toward the target built
                        // from the profile.
                        device.setUplinkChannels(nextChannelList(session.uplink_channels, profile, UPLINK_RECORD_DIGITS));
                        save = true;
                    }
                }
                break;
            case 0x08:
                c.rxTimingSetup.disable();
                NRV_LOG_TRACE("OPT_RX_TIMING_SETUP Update device session with profile settings rx delay %d",
                              device.getProfileRx1Delay());
                // RxTimingSetupAns has no status byte, so the profile's delay is applied
                // unconditionally.
                device.setRx1Delay(device.getProfileRx1Delay());
                device.setMacAnswerApplied(true);
                save = true;
                break;
            case 0x09:
                c.txParamSetup.disable();
                NRV_LOG_INFO("OPT_TX_PARAM_SETUP_REQ Update device session with profile settings");
                // TxParamSetupAns also has no status byte, so all three dwell and EIRP values are
                // copied from the profile.
                device.setUplinkDwellTime(device.getProfileUplinkDwellTime());
                device.setDownlinkDwellTime(device.getProfileDownlinkDwellTime());
                device.setMaxEirp(device.getProfileMaxEirp());
                save = true;
                break;
            case 0x0A:
                // DlChannelAns needs both bits set to advance the downlink list. The controller is
                // disabled and the answer is marked applied either way.
                if (allSet(parameter, 0x03)) {
                    NRV_LOG_INFO("OPT_DL_CHANNEL_REQ Update device session with profile settings");
                    device.setDownlinkChannels(nextChannelList(session.downlink_channels,
                                                               device.getProfileDownlinkChannels(),
                                                               DOWNLINK_RECORD_DIGITS));
                    save = true;
                }
                device.setMacAnswerApplied(true);
                c.downlinkChannel.disable();
                break;
            case 0x0D:
                // This is a request from the device, so a controller is enabled here rather than
                // disabled.
                c.deviceTime.enable();
                break;
            case 0x10:
                // Only the low three bits are used, giving a periodicity from 0 to 7.
                device.setPingSlotPeriodicity(parameter & 0x07);
                c.pingSlotInfo.enable();
                save = true;
                break;
            case 0x11:
                // Both acknowledgement bits must be set before the profile's ping-slot values
                // enter the session.
                if (allSet(parameter, 0x03)) {
                    device.setPingSlotDatarate(device.getProfilePingSlotDatarate());
                    device.setPingSlotFrequency(device.getProfilePingSlotFrequencyHz());
                    save = true;
                }
                c.pingSlotChannel.disable();
                break;
            case 0x13:
                // Only bit 0 is checked. The new frequency is the configured one or the plan's
                // default.
                if (allSet(parameter, 0x01)) {
                    device.setBeaconFrequency(MacExchange::configuredBeaconFrequencyHz());
                    save = true;
                }
                c.beaconFrequency.disable();
                break;
            case 0x80:
                // RSSI and SNR are each logged as signed decimals and also as their low byte in
                // hex.
                NRV_LOG_DEBUG("PING RESPONSE| RSSI: %d %02x SNR: %d %02x", frame.reception.rssi,
                              static_cast<unsigned>(frame.reception.rssi) & 0xFF, frame.reception.snr,
                              static_cast<unsigned>(frame.reception.snr) & 0xFF);
                c.ping.setPingResponse(frame.reception.rssi, frame.reception.snr);
                break;
        }

        // An event is built for every command parsed, including rejected answers.
        Json::Value event(Json::objectValue);
        event["id"] = cid;
        // The data field holds the bytes after the identifier and is left out for one-byte
        // commands.
        if (length > 1) event["data"] = bytesToHex(bytes + at + 1, length - 1, true);
        event["appeui"] = session.appeui.text();
        event["deveui"] = session.deveui.text();
        event["gweui"] = euiText(frame.reception.gatewayEui);
        queueMqttText(session.deveui.text(), "mac_recv", DownlinkEvents::text(event));
        at += length;
    }
    // Settings changed before an unknown command are kept as well.
    if (save) device.saveSession();
}

// Compares the session with the profile and enables a controller for each group of changed
// settings. Controllers are only ever enabled here, never disabled; ReceiveOption disables them
// when the answers arrive.
void DeviceTransmitController::reviewSettings() {
    Device& device = m_device;
    device.checkProfileChanges();
    if (!device.isSettingsChanged()) return;
    MacCommandControllers& c = m_macCommands;
    if (device.isMaxDutyCycleChanged()) c.dutyCycle.enable();
    if (device.isRx1DatarateOffsetChanged() || device.isRx2DatarateChanged() || device.isRx2FrequencyChanged())
        c.rxParamSetup.enable();
    if (device.isRx1DelayChanged()) c.rxTimingSetup.enable();
    if (device.isBeaconFrequencyChanged()) c.beaconFrequency.enable();
    // The ping-slot channel request is made only when either class B check holds.
    if ((device.isClassBDevice() || device.isClassB()) &&
        (device.isPingSlotDatarateChanged() || device.isPingSlotFrequencyChanged()))
        c.pingSlotChannel.enable();
    if (channelPlanHasDwellTimes(device) &&
        (device.isMaxEirpChanged() || device.isDownlinkDwellTimeChanged() || device.isUplinkDwellTimeChanged()))
        c.txParamSetup.enable();
    // US915 and AU915 skip the channel and downlink-channel requests. Their channels are set
    // through the LinkADR mask sequence in setUpFirstUplink.
    const std::string channelPlan = ConfigValues::text("lora", "channelPlan");
    if (channelPlan != "US915" && channelPlan != "AU915") {
        if (device.checkUplinkChannels()) c.uplinkChannel.enable();
        if (device.isDownlinkChannelsChanged()) c.downlinkChannel.enable();
    }
}

void DeviceTransmitController::setUpFirstUplink(const Lora::ReceivedFrame& frame) {
    Device& device = m_device;
    MacCommandControllers& c = m_macCommands;
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // Passes 1 only when a current plan exists and its CFList hex text is non-empty.
    device.applyProfileSettings(plan != nullptr && !plan->getCfListHex().empty() ? 1 : 0);
    // A MAC-only entry left from before the join answers nothing now.
    if (!m_queue.empty() && m_queue.front().port == 0 && m_queue.front().queueId == 0) m_queue.pop_front();

    const int macVersion = device.getMacVersion();
    // DeviceTime is offered for MAC versions above Device::MAC_1_0_2.
    if (macVersion > Device::MAC_1_0_2) c.deviceTime.enable();

    // The band comes from the frequencyBand key, not the channelPlan key that reviewSettings
    // reads.
    const std::string band = ConfigValues::text("lora", "frequencyBand");
    if (band == "AS923" || band == "AS923-1" || band == "AS923-2" || band == "AS923-3" || band == "AS923-4") {
        if (macVersion > Device::MAC_1_0) c.txParamSetup.enable();
        uint64_t dwellTimeDown = 0;
        // A dwelltimeDown of exactly 1 turns DeviceTime back off. A missing or different value
        // leaves it as set above.
        if (ConfigValues::readUnsigned("lora", "dwelltimeDown", dwellTimeDown) && dwellTimeDown == 1)
            c.deviceTime.disable();
    } else if (band == "US915" || band == "AU915") {
        // The mask sequence is built only for MAC versions up to Device::MAC_1_0_3, using this
        // uplink's datarate.
        if (macVersion <= Device::MAC_1_0_3) {
            const std::vector<uint8_t> sequence =
                MacExchange::initialChannelMaskSequence(device, frame.reception.datarate.toDatarate(true));
            // The sequence stays loaded until any LinkADRAns clears it in ReceiveOption.
            c.adr.setCommandSequence(sequence.data(), sequence.size());
        }
        if (band == "AU915" && macVersion > Device::MAC_1_0) c.txParamSetup.enable();
    }
}

// Builds back-to-back 5-byte LinkADR commands that bring the device onto the profile's channel
// mask, falling back to the plan's mask. low and high each cover 32 channels, split into two
// 16-bit blocks each.
std::vector<uint8_t> MacExchange::initialChannelMaskSequence(const Device& device, uint8_t uplinkDatarate) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    uint32_t low = plan != nullptr ? plan->getChannelMask(0) : 0;
    uint32_t high = plan != nullptr ? plan->getChannelMask(1) : 0;
    uint8_t wide = static_cast<uint8_t>(plan != nullptr ? plan->getChannelMask(2) : 0);
    const uint32_t profileLow = device.getProfileChannelMask(0);
    const uint32_t profileHigh = device.getProfileChannelMask(1);
    const uint32_t profileWide = device.getProfileChannelMask(2);
    // The profile's three masks replace the plan's as a set whenever any one of them is nonzero.
    if (profileLow != 0 || profileHigh != 0 || profileWide != 0) {
        low = profileLow;
        high = profileHigh;
        wide = static_cast<uint8_t>(profileWide);
    }
    // The datarate goes into the high nibble and the TX power nibble stays 0. Datarate 3 gives
    // 0x30.
    const uint8_t datarateTxPower = static_cast<uint8_t>(uplinkDatarate << 4);
    std::vector<uint8_t> sequence;
    const auto add = [&](uint16_t mask, uint8_t maskControl) {
        // The control value goes into bits 4 to 6 with NbTrans left at 0. For example, add(0x00FF,
        // 1) yields CID, 0x30, 0xFF, 0x00, 0x10.
        const uint8_t command[] = {AdaptiveDataRateController::CID, datarateTxPower, static_cast<uint8_t>(mask),
                                   static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(maskControl << 4)};
        sequence.insert(sequence.end(), command, command + sizeof command);
    };

    const std::size_t enabled = countSetBits(low) + countSetBits(high);
    if (enabled == 64) {
        // With all 64 channels on, a single command with control 6 and the wide mask is enough.
        add(wide, 6);
    } else {
        // Few channels: all off but the 500 kHz ones, then each block that
        // has channels on. Many: all on, then each block with channels off.
        const bool few = enabled <= 32;
        add(wide, few ? 7 : 6);
        for (uint8_t block = 0; block < 4; ++block) {
            // Blocks 0 and 1 come from low and blocks 2 and 3 from high. Odd blocks take the upper
            // 16 bits.
            const uint32_t word = block < 2 ? low : high;
            const uint16_t mask = static_cast<uint16_t>(word >> (16 * (block % 2)));
            const uint8_t first = static_cast<uint8_t>(mask);
            const uint8_t second = static_cast<uint8_t>(mask >> 8);
            // The block number doubles as the control value. For example, in the few case with low
            // = 0x000000FF, block 0 has first byte 0xFF and is added as add(0x00FF, 0).
            if (few ? (first == 0xFF || second == 0xFF) : (first == 0 || second == 0)) add(mask, block);
        }
    }
    // Commands past SEQUENCE_CAPACITY bytes are dropped, so the later blocks are lost first.
    if (sequence.size() > AdaptiveDataRateController::SEQUENCE_CAPACITY)
        sequence.resize(AdaptiveDataRateController::SEQUENCE_CAPACITY);
    return sequence;
}
