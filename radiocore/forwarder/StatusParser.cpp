/*
 * Reads the gateway status ("stat") and spectral-scan messages of the packet-forwarder protocol
 * and passes them to the gateway registry. parseStat first works out which members the reported
 * "hal" version requires. It then reads the optional position and the full report before touching
 * any gateway, and finally sets the channel count, the statistics and the averaged position.
 * parseSpectralScan accepts a result only when it echoes the range currently being scanned in the
 * shared spectralScanSettings, and then moves that cursor on. rejectCommand always refuses,
 * choosing the message by whether a "node" member is present.
 */
#include "Forwarder/StatusParser.h"

#include <rapidjson/document.h>

#include <limits>

#include "Database/LoraDatabase.h"
#include "Forwarder/ForwarderLinks.h"
#include "Forwarder/GatewayRegistry.h"
#include "Forwarder/GatewayStatus.h"
#include "Forwarder/PushData.h"
#include "JsonMembers.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/SpectralScan.h"
#include "nrv/Logger.h"

namespace JSON {
namespace Receive {

namespace {

constexpr uint8_t CHANNELS_OF_PLAIN_CARD = 10;
constexpr uint8_t CHANNELS_OF_EXTENDED_CARD = 20;
// An all-ones EUI, which like 0 is not taken as a real gateway.
constexpr uint64_t NO_GATEWAY = std::numeric_limits<uint64_t>::max();

TimeRecord readTime(const MemberReader& member, const char* name) {
    TimeRecord time;
    parseIsoTime(time, member.requireString(name));
    return time;
}

bool readPosition(const MemberReader& member, PositionSample& position) {
    // A position counts only when all three members are present. With any one missing, no sample
    // is taken and nothing is refused.
    if (!member.has("lati") || !member.has("long") || !member.has("alti")) return false;
    position.latitude = member.requireNumber("lati");
    position.longitude = member.requireNumber("long");
    double altitude = member.requireNumber("alti");
    // The negated test also refuses NaN, and the bounds keep the cast to int32_t defined.
    if (!(altitude > INT32_MIN && altitude < INT32_MAX)) member.reject("Invalid 'alti' data member");
    position.altitude = static_cast<int32_t>(altitude);
    return true;
}

GatewayStatusReport readReport(const MemberReader& member, bool extended) {
    GatewayStatusReport status;
    status.time.setValue(readTime(member, "time"));
    status.received.setValue(member.requireUint("rxnb"));
    status.receivedOk.setValue(member.requireUint("rxok"));
    status.forwarded.setValue(member.requireUint("rxfw"));
    // "ackr" arrives as a percentage, so 100 is stored as 1.0.
    status.ackRatio.setValue(static_cast<float>(member.requireNumber("ackr") / 100));
    status.downlinks.setValue(member.requireUint("dwnb"));
    status.transmitted.setValue(member.requireUint("txnb"));
    status.extended = extended;
    // Only the extended hal version carries boot time, listen, temperature and firmware members.
    // "lpps" is optional even then.
    if (!extended) return status;
    status.boot.setValue(readTime(member, "boot"));
    status.listenOk.setValue(member.requireInt("lmok"));
    status.listenStatus.setValue(member.requireInt("lmst"));
    status.temperature.setValue(member.requireInt("temp"));
    status.fpgaVersion.setValue(static_cast<uint16_t>(member.requireUint("fpga", UINT16_MAX)));
    status.dspVersion.setValue(static_cast<uint16_t>(member.requireUint("dsp", UINT16_MAX)));
    uint32_t ppsCount = 0;
    if (member.optionalUint("lpps", ppsCount)) status.ppsCount.setValue(ppsCount);
    return status;
}

}  // namespace

void parseStat(const rapidjson::Value& stat, uint64_t gatewayEui) {
    if (!stat.IsObject()) reject(stat, "Invalid 'stat' data member");
    const MemberReader member(stat);
    const rapidjson::Value* hal = findMember(stat, "hal");
    const std::string halText = hal != nullptr && hal->IsString() ? hal->GetString() : "";
    // The required member set depends on the "hal" text. A missing or non-string "hal" is treated
    // as empty.
    const std::string missing =
        firstMissingStatField(halText, [&member](const std::string& name) { return member.has(name.c_str()); });
    if (!missing.empty()) member.reject("Missing '" + missing + "' data member");

    // Everything is read before anything changes, so a refused report
    // leaves the gateway as it was.
    const bool extended = halText == ExtendedStatHalVersion;
    PositionSample position;
    const bool hasPosition = readPosition(member, position);
    const GatewayStatusReport status = readReport(member, extended);

    GatewayRegistry* gateways = forwarderLinks().gateways;
    if (gateways == nullptr) return;
    gateways->setChannelCountIfUnset(gatewayEui, extended ? CHANNELS_OF_EXTENDED_CARD : CHANNELS_OF_PLAIN_CARD);
    // The channel count is still set for EUI 0 and the all-ones EUI, but no statistics or position
    // are recorded for them.
    if (gatewayEui == 0 || gatewayEui == NO_GATEWAY) return;
    gateways->reportStatistics(gatewayEui, status);
    if (!hasPosition) return;
    gateways->updatePosition(gatewayEui, [gatewayEui, &position](GatewayPositionAverage& average) {
        // The sample joins the running average, and the database is written only when add reports
        // true.
        if (average.add(position)) databaseUpdateGatewayPosition(gatewayEui, average.toPosition());
    });
}

void parseSpectralScan(const rapidjson::Value& result, uint64_t gatewayEui) {
    SpectralScan& scan = spectralScanSettings;
    const rapidjson::Value* start = findMember(result, "start");
    const rapidjson::Value* stop = findMember(result, "stop");
    // The result must name exactly the start and stop of the current range. This also covers a
    // cursor that has run past an empty range list.
    const bool matches = start != nullptr && start->IsUint() && stop != nullptr && stop->IsUint() &&
                         scan.currentRange < scan.ranges.size() &&
                         scan.ranges[scan.currentRange].start == start->GetUint() &&
                         scan.ranges[scan.currentRange].stop == stop->GetUint();
    if (!matches) {
        NRV_LOG_INFO("Spectral scan result is invalid");
        return;
    }
    scan.ranges[scan.currentRange].completed = 1;
    const ForwarderLinks& links = forwarderLinks();
    if (links.postSpectralScan) links.postSpectralScan(gatewayEui, compactText(result));
    // The cursor stops on the last range, so a repeated final result marks and posts that range
    // again.
    if (scan.currentRange + 1u < scan.ranges.size()) ++scan.currentRange;
}

void rejectCommand(const rapidjson::Value& command) {
    if (findMember(command, "node") != nullptr)
        reject(command, "Commands not supported by packet forwarder protocol");
    reject(command, "Missing 'node' data member");
}

}  // namespace Receive
}  // namespace JSON
