/*
 * Receives the JSON body of a PUSH_DATA datagram. ReceivePushData checks the nesting depth and
 * parses the text, then handleDocument hands the "rxpk" array, a "stat" object, a "spectral_scan"
 * result and a "command" member to their readers, in that order. Before any packet is parsed,
 * dropDuplicates nulls out the weaker copies of a packet within the same array, so among entries
 * with a numeric SNR each packet reaches parseRxpk once. Rejections are thrown as
 * MessageRejectException and are caught and logged in ReceivePushData, so a bad message ends only
 * its own processing.
 */
#include "Forwarder/PushData.h"

#include <rapidjson/document.h>

#include <map>
#include <utility>
#include <vector>

#include "Forwarder/ForwarderActivity.h"
#include "Forwarder/ForwarderLinks.h"
#include "Forwarder/GatewayRegistry.h"
#include "Forwarder/RxpkParser.h"
#include "Forwarder/StatusParser.h"
#include "JsonMembers.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"
#include "Util/InlineJsonDocument.h"
#include "nrv/JsonNesting.h"

namespace {

using JSON::Receive::findMember;
using JSON::Receive::MessageRejectException;

// Copies of one packet are recognised by the end of their Base64 payload.
constexpr std::size_t DUPLICATE_KEY_LENGTH = 5;
// -32768 is the forwarders' "no value"; starting from it lets any real antenna reading take its
// place.
const double NO_SNR = -32768.0;
const int NO_RSSI = -32768;

void setMember(rapidjson::Value& object, const char* name, rapidjson::Value value,
               rapidjson::Document::AllocatorType& allocator) {
    // Overwrites an existing member in place, so an entry never ends up with two members of the
    // same name. StringRef does not copy, so `name` must outlive the document, as the literals
    // passed here do.
    auto member = object.FindMember(name);
    if (member != object.MemberEnd())
        member->value = value;
    else
        object.AddMember(rapidjson::StringRef(name), value, allocator);
}

// Gives a multi-antenna entry top-level "rssi", "lsnr" and "chan" from its
// strongest antenna, so copies of one packet compare by SNR and the packet
// counts on that antenna's channel.
void summariseAntennas(rapidjson::Value& entry, rapidjson::Document::AllocatorType& allocator) {
    // Defaults are written first, so an entry whose antennas carry no numeric rssic ends with rssi
    // and lsnr at -32768 and chan 0. That lsnr is numeric, so the entry still takes part in
    // duplicate dropping.
    setMember(entry, "lsnr", rapidjson::Value(NO_SNR), allocator);
    setMember(entry, "rssi", rapidjson::Value(NO_RSSI), allocator);
    setMember(entry, "chan", rapidjson::Value(0), allocator);
    const rapidjson::Value* signals = findMember(entry, "rsig");
    // Called only for entries that have "rsig", so the pointer is set; a non-array rsig keeps the
    // defaults.
    if (!signals->IsArray()) return;
    for (const rapidjson::Value& antenna : signals->GetArray()) {
        const rapidjson::Value* rssic = findMember(antenna, "rssic");
        if (rssic == nullptr || !rssic->IsNumber()) continue;
        // Example: antennas with rssic -110 and then -95 leave rssi at -95, with that antenna's
        // lsnr and chan; an equal rssic does not replace the earlier antenna.
        if (!(entry["rssi"].GetDouble() < rssic->GetDouble())) continue;
        entry["rssi"].CopyFrom(*rssic, allocator);
        if (const rapidjson::Value* snr = findMember(antenna, "lsnr")) entry["lsnr"].CopyFrom(*snr, allocator);
        if (const rapidjson::Value* chan = findMember(antenna, "chan")) entry["chan"].CopyFrom(*chan, allocator);
    }
}

bool isGoodPacket(const rapidjson::Value& entry) {
    const rapidjson::Value* data = findMember(entry, "data");
    const rapidjson::Value* stat = findMember(entry, "stat");
    // Only entries with string data and a stat of exactly 1 are compared; other entries are never
    // nulled and still reach parseRxpk.
    return data != nullptr && data->IsString() && stat != nullptr && stat->IsInt() && stat->GetInt() == 1;
}

// Replaces all but the best-heard copy of each packet by null. Entries
// without a numeric "lsnr" cannot be compared and are all kept.
void dropDuplicates(rapidjson::Value& packets, rapidjson::Document::AllocatorType& allocator,
                    GatewayRegistry* gateways, uint64_t gatewayEui) {
    struct Recorded {
        rapidjson::SizeType index;
        double snr;
    };
    std::map<std::string, Recorded> recorded;
    std::vector<rapidjson::SizeType> dropped;
    for (rapidjson::SizeType index = 0; index < packets.Size(); ++index) {
        rapidjson::Value& entry = packets[index];
        if (!entry.IsObject()) continue;
        if (!isGoodPacket(entry)) {
            // Still worth its timestamp: it tells how the gateway's clock runs.
            const rapidjson::Value* tmst = findMember(entry, "tmst");
            if (gateways != nullptr && tmst != nullptr && tmst->IsUint64())
                gateways->recordTmst(gatewayEui, tmst->GetUint64());
            continue;
        }
        const rapidjson::Value& data = entry["data"];
        std::string key;
        // Copies share the last five characters of their Base64 payload, and that tail is the map
        // key.
        if (data.GetStringLength() > DUPLICATE_KEY_LENGTH)
            key.assign(data.GetString() + data.GetStringLength() - DUPLICATE_KEY_LENGTH, DUPLICATE_KEY_LENGTH);
        if (findMember(entry, "rsig") != nullptr) summariseAntennas(entry, allocator);

        const rapidjson::Value* snr = findMember(entry, "lsnr");
        // Without a numeric lsnr, the entry stays in the array and is never compared.
        if (snr == nullptr || !snr->IsNumber()) continue;
        auto earlier = recorded.find(key);
        if (earlier == recorded.end()) {
            recorded.emplace(key, Recorded{index, static_cast<double>(static_cast<float>(snr->GetDouble()))});
        } else if (earlier->second.snr < snr->GetDouble()) {
            dropped.push_back(earlier->second.index);
            earlier->second = Recorded{index, snr->GetDouble()};
        } else {
            dropped.push_back(index);
        }
    }
    // Entries are nulled after the scan rather than erased, so each recorded index still points at
    // the same entry.
    for (rapidjson::SizeType index : dropped) packets[index].SetNull();
}

void receivePackets(rapidjson::Value& packets, rapidjson::Document::AllocatorType& allocator,
                    const sockaddr_in& from, uint64_t gatewayEui, uint64_t receivedAtMs) {
    if (!packets.IsArray()) JSON::Receive::reject(packets, "Invalid 'rxpk' data member");
    NRV_LOG_INFO("GW:%s|FRAME-RX|Parsing %d packets", euiText(gatewayEui).c_str(), static_cast<int>(packets.Size()));
    GatewayRegistry* gateways = forwarderLinks().gateways;
    dropDuplicates(packets, allocator, gateways, gatewayEui);
    for (const rapidjson::Value& entry : packets.GetArray()) {
        if (entry.IsNull()) continue;
        const rapidjson::Value* chan = findMember(entry, "chan");
        // Channels are counted only for surviving entries with an unsigned chan, which for a
        // multi-antenna entry is the channel of its strongest antenna.
        if (gateways != nullptr && chan != nullptr && chan->IsUint64())
            gateways->countChannelReceive(gatewayEui, chan->GetUint64());
        JSON::Receive::parseRxpk(entry, from, gatewayEui, receivedAtMs);
    }
}

void handleDocument(rapidjson::Document& document, const std::string& text, const sockaddr_in& from,
                    uint64_t gatewayEui, uint64_t receivedAtMs) {
    if (!document.IsObject()) JSON::Receive::reject(document, "PUSH_DATA body is not a JSON object");
    auto packets = document.FindMember("rxpk");
    // A rejection thrown while reading rxpk ends the whole document, so a stat in the same body is
    // not processed.
    if (packets != document.MemberEnd())
        receivePackets(packets->value, document.GetAllocator(), from, gatewayEui, receivedAtMs);
    if (const rapidjson::Value* stat = findMember(document, "stat")) {
        // A status report refreshes the liveness time, just as every PUSH_DATA datagram does.
        packetForwarderLastSeen = monotonicMs();
        NRV_LOG_TRACE("GW:%s|PUSH-DATA|%s", euiText(gatewayEui).c_str(), NRV::Text::forLog(text).c_str());
        JSON::Receive::parseStat(*stat, gatewayEui);
    }
    if (const rapidjson::Value* result = findMember(document, "spectral_scan"))
        JSON::Receive::parseSpectralScan(*result, gatewayEui);
    if (const rapidjson::Value* command = findMember(document, "command")) JSON::Receive::rejectCommand(*command);
}

}  // namespace

void ReceivePushData(const std::string& text, const sockaddr_in& from, uint64_t gatewayEui, uint64_t receivedAtMs) {
    try {
        InlineJsonDocument document;
        // Nesting depth is checked before Parse, so deeply nested text is refused without being
        // parsed.
        if (!NRV::jsonNestingWithinLimit(text) || document.Parse(text.data(), text.size()).HasParseError())
            throw MessageRejectException{"Unable parse text as JSON", "", -1};
        handleDocument(document, text, from, gatewayEui, receivedAtMs);
    } catch (const MessageRejectException& rejection) {
        NRV_LOG_WARNING("Message rejected - %s", NRV::Text::forLog(rejection.reason).c_str());
        if (rejection.code != -1) NRV_LOG_WARNING(" %d", rejection.code);
        NRV_LOG_WARNING(" %s", NRV::Text::forLog(rejection.detail).c_str());
    }
}
