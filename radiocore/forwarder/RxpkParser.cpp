/*
 * Checks and decodes one "rxpk" object of a packet-forwarder push into a ReceivedPacket and hands
 * it to the frame processor wired in the forwarder links. parseRxpk drives the order. The raw text
 * is logged to the recent list first, and a CRC failure is counted and dropped. The field list is
 * checked, time, timestamps, size, modulation, frequency, coding rate, datarate and payload are
 * read, and then signal values come from the flat v1 fields or the v2 "rsig" antenna array. Later
 * readers depend on `packet.fsk`, so modulation must be read before them. The gateway registry is
 * optional throughout and is only touched when it is wired.
 */
#include "Forwarder/RxpkParser.h"

#include <rapidjson/document.h>

#include <cstdio>

#include "Database/NetworkStatistics.h"
#include "Forwarder/ForwarderActivity.h"
#include "Forwarder/ForwarderLinks.h"
#include "Forwarder/GatewayRegistry.h"
#include "Forwarder/PushData.h"
#include "Forwarder/RadioTexts.h"
#include "JsonMembers.h"
#include "Util/StatisticsCount.h"
#include "Util/Base64.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace JSON {
namespace Receive {

// Members that must be present in a version 1 rxpk unless the network server config skips the
// check.
const std::vector<const char*> RXPK_FIELDS_V1 = {"tmst", "stat", "size", "rssi", "chan",
                                                 "freq", "rfch", "datr", "modu", "data"};
// Version 2 replaces rssi/chan/rfch with the "rsig" array and adds the board number.
const std::vector<const char*> RXPK_FIELDS_V2 = {"brd", "tmst", "stat", "size", "rsig",
                                                 "freq", "datr", "modu", "data"};

namespace {

constexpr double HZ_PER_MHZ = 1000000.0;
constexpr double FREQUENCY_CEILING_HZ = 4294967296.0;  // 2^32
constexpr uint8_t CHANNELS_OF_VERSION_2_CARD = 20;
constexpr std::size_t MAX_ANTENNAS = 256;  // the best antenna is kept in a byte

void checkMemberList(const MemberReader& member, uint8_t jsonVersion) {
    // Version 1 selects the v1 list, and every other version, including an unknown one, is checked
    // against the v2 list. Each missing name is logged before the rejection.
    for (const char* name : jsonVersion == 1 ? RXPK_FIELDS_V1 : RXPK_FIELDS_V2) {
        if (member.has(name)) continue;
        NRV_LOG_ERROR("missing '%s'", name);
        member.reject(std::string("Missing '") + name + "' data member");
    }
}

void readTime(const MemberReader& member, ReceivedPacket& packet) {
    std::string text;
    if (member.optionalString("time", text))
        parseIsoTime(packet.time, text);
    else
        currentUtcTime(packet.time);
}

void readFrequency(const MemberReader& member, ReceivedPacket& packet) {
    // "freq" is in MHz, so 868.1 becomes 868100000 Hz. The negated range test below also refuses
    // NaN, and the ceiling keeps the value inside uint32_t.
    double hertz = member.requireNumber("freq") * HZ_PER_MHZ;
    // Below 1 Hz the truncated frequency is 0.
    if (!(hertz >= 1 && hertz < FREQUENCY_CEILING_HZ)) member.reject("Invalid freq value");
    packet.frequency = static_cast<uint32_t>(hertz);
}

void readCodingRate(const MemberReader& member, ReceivedPacket& packet) {
    std::string text;
    // FSK has no coding rate and forwarders leave "codr" out; LoRa needs one.
    if (!member.optionalString("codr", text) && packet.fsk) return;
    uint32_t codingRate = parseCodingRate(text);
    packet.codingRateNumerator = static_cast<uint16_t>(codingRate & 0xffff);
    packet.codingRateDenominator = static_cast<uint16_t>(codingRate >> 16);
    if (packet.codingRateNumerator == 0 || packet.codingRateDenominator == 0)
        member.reject("Unable to read codingrate value");
}

void readDatarate(const MemberReader& member, ReceivedPacket& packet) {
    const rapidjson::Value& value = member.require("datr");
    Datarate datarate;
    // A numeric "datr" is accepted only when it equals the FSK bit rate. Any other number, or a
    // LoRa text that does not parse, leaves the zero check below to refuse the packet.
    if (value.IsString())
        datarate = parseDatarate(std::string(value.GetString(), value.GetStringLength()));
    else if (value.IsNumber() && value.GetDouble() == Datarate::FSK_BIT_RATE)
        datarate = Datarate{Datarate::FSK_BIT_RATE, Datarate::FSK_SPREADING_FACTOR};
    if (datarate.bandwidth == 0 || datarate.spreadingFactor == 0) member.reject("Unable to read datarate value");
    packet.bandwidth = datarate.bandwidth;
    packet.spreadingFactor = datarate.spreadingFactor;
}

// Used only for logging. LoRa prints the bandwidth in Hz, for example "SF7BW125000".
std::string datarateText(const ReceivedPacket& packet) {
    if (packet.spreadingFactor == Datarate::FSK_SPREADING_FACTOR) return std::to_string(Datarate::FSK_BIT_RATE);
    return "SF" + std::to_string(packet.spreadingFactor) + "BW" + std::to_string(packet.bandwidth);
}

AntennaSignal readAntenna(const rapidjson::Value& entry, bool fsk) {
    if (!entry.IsObject()) reject(entry, "Invalid 'rsig' data member");
    MemberReader member(entry);
    AntennaSignal antenna;
    antenna.antenna = static_cast<uint8_t>(member.requireUint("ant", UINT8_MAX));
    antenna.channel = static_cast<uint16_t>(member.requireUint("chan", UINT16_MAX));
    // SNR is required only for LoRa. toCentibels turns the dB figure into centibels and fails on
    // values it cannot hold.
    if (!fsk && !toCentibels(member.requireNumber("lsnr"), antenna.snr)) member.reject("Invalid lsnr value");
    member.optionalInt("rssis", antenna.rssis);
    member.optionalUint("rssisd", antenna.rssisd);
    member.optionalInt("foff", antenna.frequencyOffset);
    member.optionalUint("ftime", antenna.fineTime);
    uint32_t status = 0;
    if (member.optionalUint("ftstat", status, UINT8_MAX)) {
        // The status byte is split into bits 0-4, bit 5 and bits 6-7. For example, 0xA3 gives
        // status 3, flag 1 and high part 2.
        antenna.fineTimeStatus = static_cast<uint8_t>(status & 0x1f);
        antenna.fineTimeFlag = static_cast<uint8_t>((status >> 5) & 0x1);
        antenna.fineTimeHigh = static_cast<uint8_t>((status >> 6) & 0x3);
    }
    member.optionalUint("ftver", antenna.fineTimeVersion);
    member.optionalInt("ftdelta", antenna.fineTimeDelta);
    member.optionalUint("dbg1", antenna.debug1);
    member.optionalUint("dbg2", antenna.debug2);
    int32_t rssic = member.requireInt("rssic");
    // INT16_MIN itself is refused, so any accepted rssic is above the starting bestRssi in
    // parseRsig and the first antenna always becomes the best one.
    if (rssic <= INT16_MIN || rssic > INT16_MAX) member.reject("Invalid rssic value");
    antenna.rssic = static_cast<int16_t>(rssic);
    return antenna;
}

void logAntenna(const std::string& eui, std::size_t index, const AntennaSignal& antenna) {
    NRV_LOG_DEBUG(
        "GW:%s|FRAME-RX|ANT %d|RSSIC %ddB|CHAN %d|SNR %dcB|RSSIS %d|RSSID %d|FTIME %d|FOFF %d|FTVER %d|FTDELTA "
        "%d|FTDBG1 %d|FTDBG2 %d",
        eui.c_str(), static_cast<int>(index), antenna.rssic, antenna.channel, antenna.snr, antenna.rssis,
        static_cast<int>(antenna.rssisd), static_cast<int>(antenna.fineTime), antenna.frequencyOffset,
        static_cast<int>(antenna.fineTimeVersion), antenna.fineTimeDelta, static_cast<int>(antenna.debug1),
        static_cast<int>(antenna.debug2));
}

void handOver(const ReceivedPacket& packet, const rapidjson::Value& rxpk, const std::string& rxpkText) {
    const ForwarderLinks& links = forwarderLinks();
    // The processor is optional. Without one, a default verdict decides which log line is written.
    FrameVerdict verdict = links.processFrame ? links.processFrame(packet, rxpk) : FrameVerdict{};
    const std::string eui = euiText(packet.gatewayEui);
    if (verdict.rejected)
        NRV_LOG_WARNING("GW:%s|FRAME-RX|REJECTED|REASON: %s VALUE: %d", eui.c_str(), verdict.reason.c_str(),
                        verdict.value);
    else
        NRV_LOG_DEBUG("GW:%s|FRAME-RX|JSON: %s", eui.c_str(), NRV::Text::forLog(rxpkText).c_str());
}

}  // namespace

bool skipPacketForwarderFieldCheck() {
    const Json::Value& config = networkServerConfig();
    if (!config.isObject()) return false;
    static const char LORA[] = "lora";
    // The end pointer is the array minus its terminating NUL, so the key length matches the text
    // exactly. The config is read again for every packet.
    const Json::Value* lora = config.find(LORA, LORA + sizeof LORA - 1);
    if (lora == nullptr || !lora->isObject()) return false;
    static const char KEY[] = "skipPacketForwarderFieldCheck";
    const Json::Value* skip = lora->find(KEY, KEY + sizeof KEY - 1);
    return skip != nullptr && skip->isBool() && skip->asBool();
}

void parseRxpk(const rapidjson::Value& rxpk, const sockaddr_in& from, uint64_t gatewayEui, uint64_t receivedAtMs) {
    if (!rxpk.IsObject()) reject(rxpk, "Invalid 'rxpk' data member");
    const std::string text = compactText(rxpk);
    // Appended before any validation, so refused and CRC-failed packets also appear in the recent
    // list.
    recentRxpkList().append(text);
    GatewayRegistry* gateways = forwarderLinks().gateways;
    const MemberReader member(rxpk);

    // Anything other than stat 1 counts as a CRC error: it is counted per gateway and globally,
    // and nothing else is read.
    if (member.requireInt("stat") != 1) {
        if (gateways != nullptr) gateways->countCrcError(gatewayEui);
        addCount(networkStatistics().rx_crc_errors);
        NRV_LOG_WARNING("GW:%s|FRAME-RX|CRC-ERROR", euiText(gatewayEui).c_str());
        return;
    }

    ReceivedPacket packet;
    packet.receivedAtMs = receivedAtMs;
    packet.gatewayAddress = from;
    packet.gatewayEui = gatewayEui;

    uint32_t jsonVersion = 1;
    // Defaults to version 1 when "jver" is absent. The byte cast relies on the bound passed here.
    member.optionalUint("jver", jsonVersion, UINT8_MAX);
    packet.jsonVersion = static_cast<uint8_t>(jsonVersion);
    if (!skipPacketForwarderFieldCheck()) checkMemberList(member, packet.jsonVersion);

    readTime(member, packet);
    packet.tmst = member.requireUint64("tmst");
    const bool hasTmms = member.optionalUint64("tmms", packet.tmms);
    if (gateways != nullptr) {
        // Timestamps are recorded before the remaining fields are checked, so a packet refused
        // later still updates the gateway's clock records.
        gateways->recordTmst(gatewayEui, packet.tmst);
        if (hasTmms) gateways->recordTmms(gatewayEui, packet.tmms);
    }
    packet.crcGood = true;
    packet.size = member.requireUint("size");
    // Any modulation not starting with "L" counts as FSK. This must be set before the coding-rate,
    // datarate and signal readers, which depend on it.
    packet.fsk = member.requireString("modu").compare(0, 1, "L") != 0;
    readFrequency(member, packet);
    readCodingRate(member, packet);
    readDatarate(member, packet);
    const std::string data = member.requireString("data");
    // The decode is limited to MAX_PAYLOAD bytes, and a length of 0 is refused after the signal
    // values are read.
    packet.payloadLength = base64Decode(data, packet.payload, ReceivedPacket::MAX_PAYLOAD);

    if (packet.jsonVersion == 1) {
        readSignalV1(rxpk, packet);
    } else {
        parseRsig(rxpk, packet);
        // A version 2 gateway is assumed to have 20 channels unless a count is already set, for
        // example by a status report.
        if (gateways != nullptr) gateways->setChannelCountIfUnset(gatewayEui, CHANNELS_OF_VERSION_2_CARD);
    }

    if (packet.payloadLength == 0) member.reject("Data invalid :" + data);
    if (packet.payloadLength != packet.size) member.reject("Data size does not match bytes received");
    handOver(packet, rxpk, text);
}

void readSignalV1(const rapidjson::Value& rxpk, ReceivedPacket& packet) {
    const MemberReader member(rxpk);
    int32_t rssi = member.requireInt("rssi");
    // All values are checked before any is stored, so a refused packet keeps its earlier signal
    // fields. Only channels 0-9 are accepted.
    if (rssi <= INT16_MIN || rssi > INT16_MAX) member.reject("Invalid rssi value");
    uint32_t channel = member.requireUint("chan");
    if (channel > 9) member.reject("Invalid chan value");
    uint32_t rfChain = 0;
    member.optionalUint("rfch", rfChain, UINT8_MAX);
    int16_t snr = 0;
    if (!packet.fsk && !toCentibels(member.requireNumber("lsnr"), snr)) member.reject("Invalid lsnr value");
    packet.rssi = static_cast<int16_t>(rssi);
    packet.channel = static_cast<int32_t>(channel);
    packet.rfChain = static_cast<uint8_t>(rfChain);
    packet.snr = snr;
}

void parseRsig(const rapidjson::Value& rxpk, ReceivedPacket& packet) {
    const MemberReader member(rxpk);
    const rapidjson::Value* board = findMember(rxpk, "brd");
    if (board == nullptr || !board->IsUint()) member.reject("Invalid board value");
    const rapidjson::Value* keyIndex = findMember(rxpk, "aesk");
    if (keyIndex == nullptr || !keyIndex->IsUint()) member.reject("AES Key index not found");
    packet.board = board->GetUint();
    packet.aesKeyIndex = keyIndex->GetUint();

    const rapidjson::Value& signals = member.require("rsig");
    // The 256-antenna limit keeps every index inside the byte that holds bestAntenna.
    if (!signals.IsArray() || signals.Size() > MAX_ANTENNAS) member.reject("Invalid 'rsig' data member");
    const std::string eui = euiText(packet.gatewayEui);
    packet.antennas.clear();
    int32_t bestRssi = INT16_MIN;
    // The packet's rssi, channel and snr come from the strongest antenna. With rssic values -90,
    // -80 and -80, antenna 1 is chosen.
    for (rapidjson::SizeType index = 0; index < signals.Size(); ++index) {
        AntennaSignal antenna = readAntenna(signals[index], packet.fsk);
        packet.antennas.push_back(antenna);
        // The first of equally strong antennas wins.
        if (antenna.rssic > bestRssi) {
            bestRssi = antenna.rssic;
            packet.bestAntenna = static_cast<uint8_t>(index);
            packet.rssi = antenna.rssic;
            packet.channel = antenna.channel;
            packet.snr = antenna.snr;
        }
        logAntenna(eui, index, antenna);
    }
    NRV_LOG_DEBUG("GW:%s|FRAME-RX|BRD %u|BEST ANT %u|DATA: %s|JVER %u|FREQ: %3f MHz|DR: %s|RSSI: %d dB SNR: %d cB",
                  eui.c_str(), packet.board, static_cast<unsigned>(packet.bestAntenna),
                  bytesToHex(packet.payload, packet.payloadLength, true).c_str(),
                  static_cast<unsigned>(packet.jsonVersion), packet.frequency / HZ_PER_MHZ,
                  datarateText(packet).c_str(), packet.rssi, packet.snr);
}

}  // namespace Receive
}  // namespace JSON
