// Building one LoRaWAN data-down frame from the head of a device's queue and
// the MAC commands that are pending: header, FOpts or a port 0 payload of
// commands, FPort, the encrypted FRMPayload and the MIC.
//
// The queued entry itself is not changed: MAC commands for port 0 go into a
// copy, so a frame that is built again (after a refused window) carries
// each command once.
#include <algorithm>
#include <string>

#include "ConfigValues.h"
#include "Device/Device.h"
#include "Device/DeviceTransmitController.h"
#include "DownlinkEvents.h"
#include "Lora/ChannelPlan.h"
#include "Lora/LoraCrypto.h"
#include "Lora/TimeOnAir.h"
#include "MacExchange.h"
#include "Util/Base64.h"
#include "Util/ByteOrder.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

// FCtrl keeps the FOpts length in its low four bits (see where fctrl starts from fOptsLength), so
// no more than 15 bytes of commands can ride in FOpts.
constexpr int MAX_FOPTS = 15;
// MHDR, DevAddr, FCtrl, FCnt, FPort and MIC around the application payload.
constexpr int FRAME_OVERHEAD = 13;
// LoRaWAN MHDR values for data-down frames; the choice between them is made from
// m_confirmedDownlink once the frame is built.
constexpr uint8_t MHDR_UNCONFIRMED_DOWN = 0x60;
constexpr uint8_t MHDR_CONFIRMED_DOWN = 0xA0;
// FCtrl bits of a downlink, ORed onto the FOpts length when the header byte is finished.
constexpr uint8_t FCTRL_ADR = 0x80;
constexpr uint8_t FCTRL_ACK = 0x20;
constexpr uint8_t FCTRL_FPENDING = 0x10;
// Channel texts are cut to these lengths before session and profile records are compared, so
// records past the limit are never sent.
constexpr std::size_t UPLINK_CHANNEL_TEXT_LIMIT = 120;
constexpr std::size_t DOWNLINK_CHANNEL_TEXT_LIMIT = 65;
// ChMaskCntl 5 placed in bits 6..4 of the LinkADRReq redundancy byte: 5 << 4 is 0x50.
constexpr uint8_t BANK_MASK_CONTROL = 0x50;

// Both an all-zero and an all-ones EUI are refused before the gateway lookup.
bool isValidGateway(uint64_t eui) { return eui != 0 && eui != ~0ull; }

// Frames for these windows get no FOpts room, and MAC commands go into them only when the device
// has a transmit pending.
bool isBlindWindow(uint8_t kind) {
    return kind == Lora::TransmitWindow::PING_SLOT || kind == Lora::TransmitWindow::CLASS_C;
}

// ChMask for ChMaskCntl 5: one bit per bank of eight channels, set when the
// bank's first channel is enabled in the plan.
void buildBankChannelMask(uint8_t mask[2]) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    mask[0] = 0;
    mask[1] = 0;
    if (plan == nullptr) return;
    // Bank b's first channel is b * 8, looked up in the plan's 32-bit mask words: bank 5 is
    // channel 40, bit 8 of word 1. Only mask[0] is ever set; mask[1] stays 0.
    for (uint32_t bank = 0; bank < 8; ++bank) {
        const uint32_t channel = bank * 8;
        if ((plan->getChannelMask(channel / 32) >> (channel % 32) & 1u) != 0) mask[0] |= static_cast<uint8_t>(1u << bank);
    }
}

// True only for a plan text of exactly US915 or AU915 and a device above MAC_1_0_2; then an
// all-zero channel mask is replaced by the bank mask in LinkADRReq.
bool is64ChannelPlanForNewDevices(const Device& device) {
    const std::string channelPlan = ConfigValues::text("lora", "channelPlan");
    return (channelPlan == "US915" || channelPlan == "AU915") && device.getMacVersion() > Device::MAC_1_0_2;
}

// Decides whether TxParamSetupReq is sent: any plan text containing AS923, or AU915 for devices
// above MAC_1_0_2.
bool hasDwellTimes(const Device& device) {
    const std::string channelPlan = ConfigValues::text("lora", "channelPlan");
    return channelPlan.find("AS923") != std::string::npos ||
           (channelPlan == "AU915" && device.getMacVersion() > Device::MAC_1_0_2);
}

// Frequency in 100 Hz units, or 0 (hopping) when the setting asks to hop
// and the plan has several beacon frequencies.
uint32_t commandFrequency(uint32_t hz, const char* hopSetting) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (ConfigValues::isTrue("lora", hopSetting) && plan != nullptr && plan->getBeaconFrequencyCount() > 1) return 0;
    // The command field is three bytes, so the value is cut to 24 bits: 869525000 Hz gives
    // 8695250. The caller may OR a datarate into the top byte.
    return (hz / 100) & 0xFFFFFF;
}

}  // namespace

// Where the MAC commands of one frame go (FOpts, or the port 0 payload) and
// how much room they still have.
struct DeviceTransmitController::CommandRoom {
    // Bytes still free for commands in this frame; it starts at 0 and is set by GenerateDataFrame
    // only when commands are allowed, so with no room set every add fails.
    int room = 0;
    // Refers to GenerateDataFrame's own counter, so each command byte also shrinks the room
    // checked against the application payload.
    int& applicationRoom;
    // True for a non-zero port, where commands go after the header as FOpts; for port 0 they are
    // appended to the copy of the queue head and become the payload.
    bool intoFOpts;
    Lora::Frame& frame;
    Entry& body;
    // Counts only FOpts bytes; it becomes the FCtrl low nibble, so port 0 commands leave it at 0.
    int fOptsLength = 0;

    bool add(const uint8_t* bytes, std::size_t count) {
        // A command is placed whole or not at all; on false the caller leaves the controller
        // pending for a later frame.
        if (count == 0 || static_cast<int>(count) > room) return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (intoFOpts) frame.append(bytes[i]);
            else body.append(bytes[i]);
        }
        if (intoFOpts) fOptsLength += static_cast<int>(count);
        room -= static_cast<int>(count);
        applicationRoom -= static_cast<int>(count);
        return true;
    }
    bool add(const OptionController& controller) {
        return add(controller.getCommand().data, controller.getCommand().length);
    }
};

// Commands are tried in a fixed order, so earlier ones take the room first. A controller is
// disabled only when its bytes were placed; refused ones stay pending and are tried again when the
// next frame is built.
void DeviceTransmitController::addMacCommands(CommandRoom& room, const Lora::TransmitWindow& window) {
    Device& device = m_device;
    MacCommandControllers& c = m_macCommands;

    if (c.linkCheck.isPending()) {
        NRV_LOG_TRACE("Link controller active");
        c.linkCheck.buildCommand();
        if (room.add(c.linkCheck)) c.linkCheck.disable();
    }
    if (c.ping.isPending()) {
        NRV_LOG_TRACE("Ping controller active");
        c.ping.buildCommand();
        if (room.add(c.ping)) c.ping.disable();
    }
    if (c.pingSlotInfo.isPending()) {
        NRV_LOG_TRACE("Ping Slot Info controller active");
        if (room.add(c.pingSlotInfo)) c.pingSlotInfo.disable();
    }
    // Not sent inside a ping slot window itself.
    if (c.pingSlotChannel.isPending() && window.kind != Lora::TransmitWindow::PING_SLOT) {
        NRV_LOG_TRACE("Ping Slot Channel controller active");
        // Frequency in the low 24 bits, datarate in the top byte: 869525000 Hz at datarate 3 gives
        // 8695250 | 3 << 24.
        c.pingSlotChannel.setParameter(commandFrequency(device.getPingSlotFrequencyHz(), "pingSlotFreqHop") |
                                       static_cast<uint32_t>(device.getPingSlotDatarate()) << 24);
        if (room.add(c.pingSlotChannel)) c.pingSlotChannel.disable();
    }
    if (c.beaconFrequency.isPending()) {
        NRV_LOG_TRACE("Beacon Frequency controller active");
        c.beaconFrequency.setParameter(commandFrequency(MacExchange::configuredBeaconFrequencyHz(), "beaconFreqHop"));
        if (room.add(c.beaconFrequency)) c.beaconFrequency.disable();
    }
    // Setting commands carry the profile's values: the device's answer
    // makes them the session's.
    if (c.dutyCycle.isPending()) {
        c.dutyCycle.setParameter(device.getProfileMaxDutyCycle());
        if (room.add(c.dutyCycle)) c.dutyCycle.disable();
    }
    if (!device.isMacAnswerApplied()) {
        if (c.rxParamSetup.isPending()) {
            // Byte 0 holds the RX1 offset shifted by four plus the RX2 datarate's low nibble, and
            // the frequency in 100 Hz units fills bits 8 and up. Offset 1, datarate 8 and
            // 923300000 Hz give 0x18 | 9233000 << 8.
            const uint32_t downlinkSettings =
                ((device.getProfileRx1DatarateOffset() << 4) + (device.getProfileRx2Datarate() & 0x0F)) & 0xFF;
            c.rxParamSetup.setParameter(downlinkSettings | (device.getProfileRx2FrequencyHz() / 100) << 8);
            if (room.add(c.rxParamSetup)) c.rxParamSetup.disable();
        }
        if (c.rxTimingSetup.isPending()) {
            c.rxTimingSetup.setParameter(device.getProfileRx1Delay());
            if (room.add(c.rxTimingSetup)) c.rxTimingSetup.disable();
        }
    }
    if (c.txParamSetup.isPending() && hasDwellTimes(device)) {
        NRV_LOG_TRACE("Tx param controller active");
        // EIRP index in the low bits, with 0x20 for a downlink dwell time and 0x10 for an uplink
        // dwell time.
        uint8_t parameter = TxParamSetupController::maxEirpIndex(device.getProfileMaxEirp());
        if (device.getProfileDownlinkDwellTime() != 0) parameter |= 0x20;
        if (device.getProfileUplinkDwellTime() != 0) parameter |= 0x10;
        c.txParamSetup.setParameter(parameter);
        // Pending until the device's TxParamSetupAns.
        room.add(c.txParamSetup);
    }
    if (c.deviceStatus.isPending()) {
        NRV_LOG_TRACE("Device status requester");
        if (room.add(c.deviceStatus)) c.deviceStatus.disable();
    }
    // Sent only while the device's MAC answer has not been applied.
    if (c.uplinkChannel.isPending()) addNewChannelRequests(room);
    if (c.downlinkChannel.isPending() && !device.isMacAnswerApplied()) addDownlinkChannelRequests(room);

    // Built in a local buffer so the bank-mask rewrite changes only the bytes sent, not the
    // controller's own command.
    if (ConfigValues::isTrue("lora", "enableAdr") && !device.checkUplinkChannels() && c.adr.shouldSendLinkAdrReq()) {
        uint8_t command[AdaptiveDataRateController::SEQUENCE_CAPACITY] = {};
        std::size_t length = 0;
        // A prepared sequence from the controller is sent as it stands, with no mask rewrite.
        if (c.adr.hasCommandSequence()) {
            length = c.adr.commandSequenceLength();
            std::copy(c.adr.commandSequence(), c.adr.commandSequence() + length, command);
        } else {
            uint8_t mask[2];
            device.getChannelMaskBytes(mask);
            // Redundancy's low nibble in bits 0..3 and the two channel mask bytes in bits 16..31
            // of the parameter.
            c.adr.setParameter((device.getRedundancy() & 0x0Fu) | static_cast<uint32_t>(mask[0]) << 16 |
                               static_cast<uint32_t>(mask[1]) << 24);
            length = c.adr.getCommand().length;
            std::copy(c.adr.getCommand().data, c.adr.getCommand().data + length, command);
            // An all-zero mask on a 64-channel plan would switch off every channel; bytes 2..3
            // then get the bank mask and byte 4 gets ChMaskCntl 5 while keeping its low nibble.
            if (mask[0] == 0 && mask[1] == 0 && is64ChannelPlanForNewDevices(device)) {
                buildBankChannelMask(command + 2);
                command[4] = static_cast<uint8_t>(BANK_MASK_CONTROL | (command[4] & 0x0F));
            }
        }
        if (room.add(command, length)) {
            // The device's power and datarate are recorded from byte 1's nibbles as soon as the
            // command is placed in the frame.
            device.setTxPower(command[1] & 0x0F);
            device.setTxDatarate(command[1] >> 4);
            c.adr.disable();
        }
    }
    if (c.deviceTime.isPending()) {
        const uint64_t gpsMs = device.getLastUplinkGpsTime();
        if (gpsMs != 0) {
            uint8_t answer[DeviceTimeController::LENGTH] = {DeviceTimeController::CID};
            // Whole seconds go in bytes 1..4, little-endian, and byte 5 holds the milliseconds
            // divided by four: 1234567890123 ms gives 1234567890 and 30.
            uint64ToBytesLE(gpsMs / 1000, 4, answer + 1);
            answer[5] = static_cast<uint8_t>((gpsMs % 1000) / 4);
            if (room.add(answer, sizeof answer)) c.deviceTime.disable();
        } else {
            // The time of the request: the device measures from its uplink.
            const uint64_t now = monotonicMs();
            // The difference is clamped to 0 when the clock is not past the last uplink, so the
            // unsigned subtraction cannot wrap.
            const uint64_t since = now > device.getLastUplinkTime() ? now - device.getLastUplinkTime() : 0;
            c.deviceTime.setParameter(static_cast<uint32_t>(since));
            if (room.add(c.deviceTime)) c.deviceTime.disable();
        }
    }
}

// Session and profile texts are compared as fixed-width hex records, and each remaining target
// record is sent as one command. The controller is disabled when a command was placed or nothing
// differs; otherwise it stays pending.
void DeviceTransmitController::addNewChannelRequests(CommandRoom& room) {
    Device& device = m_device;
    UplinkChannelController& controller = m_macCommands.uplinkChannel;
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    const std::string session = device.getUplinkChannels().substr(0, UPLINK_CHANNEL_TEXT_LIMIT);
    const std::string target = MacExchange::targetUplinkChannels(
        session, device.getProfileUplinkChannels().substr(0, UPLINK_CHANNEL_TEXT_LIMIT));
    NRV_LOG_TRACE("Session Channels: %s", session.c_str());
    NRV_LOG_TRACE("Profile Channels: %s", target.c_str());

    const std::size_t digits = MacExchange::UPLINK_RECORD_DIGITS;
    std::size_t equal = 0;
    // Counts record positions that match in both texts; sending starts at that record index. When
    // the first three records match and the rest differ, the fourth is the first sent.
    for (std::size_t at = 0; at + digits <= session.size() && at + digits <= target.size(); at += digits)
        if (session.compare(at, digits, target, at, digits) == 0) ++equal;

    // Room is spent in whole commands: with 15 bytes free and a LENGTH of 6, two commands fit,
    // which allows 10 record bytes.
    const int recordBytesAllowed = (room.room / UplinkChannelController::LENGTH) * (UplinkChannelController::LENGTH - 1);
    int recordBytesUsed = 0;
    bool added = false;
    std::size_t at = equal * digits;
    // When every target record is already covered, there is nothing left to send, and the
    // controller is disabled below without adding anything.
    const bool nothingToSend = at + digits > target.size();
    for (; at + digits <= target.size() && room.room >= UplinkChannelController::LENGTH &&
           recordBytesUsed + (UplinkChannelController::LENGTH - 1) <= recordBytesAllowed;
         at += digits) {
        uint8_t record[UplinkChannelController::LENGTH - 1];
        // The budget is charged before the checks, so records skipped as bad hex or default
        // channels still use up room.
        recordBytesUsed += UplinkChannelController::LENGTH - 1;
        if (!hexToBytes(target.substr(at, digits), record, sizeof record, false)) continue;
        // The plan's default channels are not the device's to change.
        if (plan != nullptr && record[0] < plan->getDefaultChannelCount()) continue;
        if (controller.setPayload(record, sizeof record) && room.add(controller)) added = true;
    }
    if (added || nothingToSend) controller.disable();
}

void DeviceTransmitController::addDownlinkChannelRequests(CommandRoom& room) {
    Device& device = m_device;
    DownlinkChannelController& controller = m_macCommands.downlinkChannel;
    const std::string session = device.getDownlinkChannels().substr(0, DOWNLINK_CHANNEL_TEXT_LIMIT);
    const std::string profile = device.getProfileDownlinkChannels().substr(0, DOWNLINK_CHANNEL_TEXT_LIMIT);
    const std::size_t digits = MacExchange::DOWNLINK_RECORD_DIGITS;

    const int recordBytesAllowed =
        (room.room / DownlinkChannelController::LENGTH) * (DownlinkChannelController::LENGTH - 1);
    int recordBytesUsed = 0;
    bool added = false;
    // When the profile begins with the whole session text, only what follows is sent; otherwise
    // the whole profile is sent from its first record. An empty session always matches, so sending
    // starts at 0.
    std::size_t at = profile.compare(0, session.size(), session) == 0 ? session.size() : 0;
    for (; at + digits <= profile.size() && room.room >= DownlinkChannelController::LENGTH &&
           recordBytesUsed + (DownlinkChannelController::LENGTH - 1) <= recordBytesAllowed;
         at += digits) {
        uint8_t record[DownlinkChannelController::LENGTH - 1];
        recordBytesUsed += DownlinkChannelController::LENGTH - 1;
        if (!hexToBytes(profile.substr(at, digits), record, sizeof record, false)) continue;
        if (controller.setPayload(record, sizeof record) && room.add(controller)) added = true;
    }
    // Unlike uplink channels, this controller stays pending whenever nothing was placed, including
    // when the profile adds nothing to the session.
    if (added) controller.disable();
}

bool DeviceTransmitController::GenerateDataFrame(uint64_t gatewayEui, const Lora::TransmitWindow& window) {
    // The gateway must be both a valid EUI and one of the device's candidate gateways.
    const GatewayCandidate* candidate = isValidGateway(gatewayEui) ? m_bestGateways.find(gatewayEui) : nullptr;
    if (candidate == nullptr) {
        NRV_LOG_WARNING("GW:%s|FRAME-TX|GenerateDataFrame called with empty or invalid gateway address",
                        euiText(gatewayEui).c_str());
        return false;
    }
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr) return false;
    Device& device = m_device;
    const Lora::EUI& deviceEui = device.session().deveui;
    const std::string eui = deviceEui.text();

    Outgoing& out = outgoing();
    // Output state from any earlier attempt is cleared before the frame is rebuilt.
    out.frame.clear();
    m_joinAccept = false;
    out.carriesHead = false;
    out.macCommandHex.clear();
    out.payloadText.clear();

    const bool queued = !m_queue.empty();
    // A copy of the queue head, or an empty entry when the queue is empty; then the frame carries
    // only MAC commands.
    Entry body = queued ? m_queue.front() : Entry();
    // FOpts room is 15, capped by what the payload leaves of MAX_QUEUED_PAYLOAD: a payload that
    // leaves 10 bytes limits FOpts to 10.
    int fOptsRoom = queued ? std::min<int>(MAX_FOPTS, static_cast<int>(MAX_QUEUED_PAYLOAD) - body.length) : MAX_FOPTS;

    if (window.kind == Lora::TransmitWindow::PING_SLOT) plan->getPingSlotHopFrequency(&device, 0);
    const Lora::RxWindowParameters radio = plan->getRxWindowParameters(
        &device, false, candidate->frequency, candidate->uplinkDatarate(), static_cast<int8_t>(window.kind));
    if (isBlindWindow(window.kind)) fOptsRoom = 0;
    // The datarate follows from the window's bandwidth and spreading factor. With a maximum of 51,
    // applicationRoom starts at 38 and shrinks as commands are added.
    const int maxPayload =
        plan->getMaxPayloadSize(Lora::DatarateSpec{radio.bandwidth, radio.spreadingFactor}.toDatarate(false));
    int applicationRoom = maxPayload - FRAME_OVERHEAD;

    // Header; a join accept has no counter of its own.
    const uint32_t devAddr = device.getDevAddr();
    // A join response uses counter 0.
    const uint32_t counter = body.joinResponse ? 0 : device.nextNwkDownCounter();
    // Byte 0 is the MHDR and byte 5 the FCtrl; both are filled in once the commands are known.
    // Bytes 1..4 hold DevAddr and bytes 6..7 the low 16 bits of the counter. FOpts are appended
    // from byte 8.
    uint64ToBytesLE(devAddr, 4, out.frame.data + 1);
    out.frame.data[5] = 0;
    uint64ToBytesLE(counter & 0xFFFF, 2, out.frame.data + 6);
    out.frame.length = 8;

    // A confirmed downlink still waiting for its acknowledgement keeps both.
    if (!m_confirmedDownlink || m_acknowledgementReceived) {
        m_confirmedDownlink = false;
        m_acknowledgementReceived = false;
    }

    std::array<OptionController*, MacCommandControllers::COUNT> controllers = m_macCommands.all();
    // Each controller's pending state is recorded before the commands below disable any of them.
    for (std::size_t i = 0; i < controllers.size(); ++i) out.pendingBeforeFrame[i] = controllers[i]->isPending();

    CommandRoom commands{0, applicationRoom, body.port != 0, out.frame, body};
    // No commands go with a join response. Otherwise they go when the device has a transmit
    // pending, or when the frame is neither multicast nor for a ping or class C window.
    if (!body.joinResponse &&
        (device.isTransmitPending() || !(device.isMulticast() || isBlindWindow(window.kind)))) {
        // For port 0 the commands fill the payload: a maximum of 51 with an empty body gives 51 -
        // 0 - 14 = 37 bytes.
        commands.room = body.port != 0 ? fOptsRoom : maxPayload - body.length - (FRAME_OVERHEAD + 1);
        addMacCommands(commands, window);
    }
    // The value fits FCtrl's nibble because FOpts room never exceeds 15.
    const uint8_t fOptsLength = static_cast<uint8_t>(commands.fOptsLength);
    out.macCommandHex = body.port != 0 ? bytesToHex(out.frame.data + 8, fOptsLength, true)
                                     : bytesToHex(body.data, body.length, true);
    NRV_LOG_DEBUG("ED:%s|MAC-COMMAND|%s", eui.c_str(), out.macCommandHex.c_str());
    NRV_LOG_INFO("ED:%s|SCHED-TX|Q-SIZE: %d PKT-ROOM: %d", eui.c_str(), static_cast<int>(m_queue.size()),
                 applicationRoom);

    // The frame is still finished below, with header, FOpts and MIC but no FPort or payload, and
    // the function returns true.
    if (body.port != 0 && applicationRoom < static_cast<int>(body.length)) {
        NRV_LOG_WARNING("ED:%s|PACKET-TX|Downlink payload would not fit in max packet size at this datarate",
                        eui.c_str());
        // It would not fit this window either next time: the application
        // hears of it instead of losing it silently.
        const Entry dropped = m_queue.front();
        m_queue.pop_front();
        DownlinkEvents::discard(dropped, deviceEui);
    } else if (body.joinResponse) {
        loadJoinAccept();
        return false;
    } else {
        m_inFlightId = body.queueId;
        m_gpsTime = body.gpsTime != 0;
        m_scheduledTime = body.scheduledTime;
        // A gateway timestamp of 0 or all ones counts as none, and the window's tmst is then
        // logged as 0.
        const bool candidateHasTimestamp = candidate->tmst != 0 && candidate->tmst != ~0ull;
        const uint64_t tmst = candidateHasTimestamp ? window.tmst : 0;
        NRV_LOG_DEBUG("ED:%s|PACKET-TX|SCHED: %llu ms TMST: %llu us DIFF: %llu ms", eui.c_str(),
                      static_cast<unsigned long long>(window.start), static_cast<unsigned long long>(tmst),
                      static_cast<unsigned long long>(window.start - tmst / 1000));
        // Airtime covers the frame so far, the payload and 5 more bytes, which is enough for the
        // FPort and the four-byte MIC.
        const uint32_t duration =
            Lora::computeTimeOnAirPadded(radio.spreadingFactor, out.frame.length + body.length + 5, radio.bandwidth);
        if (!candidate->isWindowFree(window.start, tmst, duration)) {
            NRV_LOG_INFO("ED:%s|SCHED-TX|DEFER-TX %08x RX-WND:%d Scheduling conflict", eui.c_str(), devAddr,
                         static_cast<int>(window.kind));
            // The abandoned frame's outcome is returned in place of true.
            return abandonFrame() != 0;
        }
        NRV_LOG_DEBUG("ED:%s|PACKET-TX|ADDR: %08x PORT: %d ACK: %d FCNT: %08x", eui.c_str(), devAddr,
                      static_cast<int>(body.port), body.confirmed ? 1 : 0, counter);
        // FPort is left out only for a port 0 frame with an empty payload, which then holds FOpts
        // alone.
        if (body.port != 0 || body.length != 0) out.frame.append(body.port);
        m_confirmedDownlink = body.confirmed;
        out.payloadText = base64Encode(body.data, body.length, true);
        // A port 0 payload holds MAC commands, so it is encrypted with the network key; any other
        // port uses the application key.
        const Lora::CypherKey& key = body.port != 0 ? device.getAppSEncKey() : device.getFNwkSIntKey();
        // The payload is cut to the space left in the frame buffer, with the encryption writing
        // straight after the header.
        const std::size_t length = std::min<std::size_t>(body.length, Lora::Frame::CAPACITY - out.frame.length);
        Lora::cryptFramePayload(body.data, length, key, devAddr, Lora::DIRECTION_DOWNLINK, counter,
                                out.frame.data + out.frame.length);
        out.frame.length = static_cast<unsigned short>(out.frame.length + length);
        out.carriesHead = queued;
    }

    // In the dropped-payload case m_confirmedDownlink was not reassigned, so it keeps any
    // confirmed downlink still awaiting its acknowledgement.
    out.frame.data[0] = m_confirmedDownlink ? MHDR_CONFIRMED_DOWN : MHDR_UNCONFIRMED_DOWN;
    uint8_t fctrl = fOptsLength;
    if (ConfigValues::isTrue("lora", "enableAdr")) fctrl |= FCTRL_ADR;
    if (m_acknowledgementPending) fctrl |= FCTRL_ACK;
    // FPending is set when entries remain besides the head.
    if (m_queue.size() > 1) fctrl |= FCTRL_FPENDING;
    out.frame.data[5] = fctrl;
    // Requests for an answer and for an acknowledgement are both cleared once a frame carries
    // them.
    m_deviceResponseRequested = false;
    m_acknowledgementPending = false;

    uint8_t mic[Lora::LORA_MIC_SIZE];
    // The MIC covers every byte written so far and is appended last, so nothing may be added to
    // the frame after it.
    Lora::computeDataMic(out.frame.data, out.frame.length, device.getFNwkSIntKey(), devAddr, Lora::DIRECTION_DOWNLINK,
                         counter, mic);
    for (uint8_t byte : mic) out.frame.append(byte);
    return true;
}
