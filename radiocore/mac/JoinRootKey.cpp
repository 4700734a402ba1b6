// Which root key answers a join request: the local join server's, the
// allow-list's or the zero-touch one, checked by the request's MIC.
#include <cstring>

#include "ConfigValues.h"
#include "Database/NetworkStatistics.h"
#include "JoinContext.h"
#include "Lora/JoinRequest.h"
#include "Lora/LoraCrypto.h"
#include "Lora/MacLinks.h"
#include "Lora/Provisioning.h"
#include "Lora/ReceivedFrame.h"
#include "Util/StatisticsCount.h"
#include "nrv/Logger.h"

namespace JoinSteps {
namespace {

// Returns false for an unset key or a frame shorter than a MIC. Otherwise it computes the join MIC
// over everything but the last four bytes and compares it with those bytes.
bool fits(const JoinContext& join, const Lora::CypherKey& key) {
    const Lora::ReceivedFrame& frame = join.frame;
    if (key.isNotSet() || frame.length < Lora::LORA_MIC_SIZE) return false;
    const std::size_t signedLength = frame.length - Lora::LORA_MIC_SIZE;
    uint8_t mic[Lora::LORA_MIC_SIZE];
    Lora::computeJoinMic(frame.data, signedLength, key, mic);
    return std::memcmp(mic, frame.data + signedLength, Lora::LORA_MIC_SIZE) == 0;
}

// id is overwritten only when the network setting exists and is a string; otherwise it keeps its
// value.
void takeDefaultProfile(std::string& id, const char* key) {
    const Json::Value* value = ConfigValues::member("network", key);
    if (value != nullptr && value->isString()) id = value->asString();
}

void handOverToJoinServer(JoinContext& join) {
    // A failed DevAddr allocation ends the hand-over without a log line or a record.
    if (!Lora::allocateDevAddr(join.devEui, join.devAddr, join.reservation)) return;
    const MacLinks& links = macLinks();
    if (!links.requestJoinFromServer) {
        NRV_LOG_INFO("ED:%s|CHECK-KEY|No join server to ask", join.deviceText().c_str());
        return;
    }
    JoinServerHandOver handOver{join.frame,   join.request, join.response, join.eventPayload, join.devAddr,
                                join.devEui,  join.joinEui, join.devNonce, join.startMs,      join.elapsedMs};
    links.requestJoinFromServer(handOver);
}

}  // namespace

RootKey findRootKey(JoinContext& join) {
    // The local join server's key is tried first. The allow-list is searched only when that key
    // fails, and it is given the context's class and profile fields.
    const Lora::CypherKey localKey = Lora::getLocalJoinServerKey(join.joinEui);
    const bool local = fits(join, localKey);
    Lora::CypherKey listedKey = Lora::UnsetKey;
    if (!local)
        listedKey = Lora::findAllowListKey(join.devEui, join.appEui, join.deviceClass, join.deviceProfileId,
                                           join.networkProfileId);
    if (local || fits(join, listedKey)) {
        // The local and allow-list keys share this branch. Default network and device profiles are
        // taken only for the local key.
        join.rootKey = local ? localKey : listedKey;
        NRV_LOG_DEBUG("ED:%s|CHECK-KEY|MIC Valid", join.deviceText().c_str());
        if (local) {
            takeDefaultProfile(join.networkProfileId, "defaultProfile");
            takeDefaultProfile(join.deviceProfileId, "defaultDeviceProfile");
        }
        return RootKey::FOUND;
    }

    const Lora::CypherKey zeroTouchKey = Lora::deriveZeroTouchKey(join.devEui, join.joinEui);
    // The zero-touch key is derived from the two EUIs and is tried last. When it fits, only the
    // default network profile is taken.
    if (fits(join, zeroTouchKey)) {
        join.rootKey = zeroTouchKey;
        NRV_LOG_DEBUG("ED:%s|CHECK-KEY|0-Touch MIC Valid", join.deviceText().c_str());
        takeDefaultProfile(join.networkProfileId, "defaultProfile");
        return RootKey::FOUND;
    }

    // With the allow-list enabled, a request no key fits is refused. It is recorded as
    // UnknownDevEUI when the allow-list gave no key, and as MICFailed when it gave a key that
    // failed.
    if (ConfigValues::isTrue("whitelist", "enabled")) {
        NRV_LOG_INFO("ED:%s|CHECK-KEY|%s", join.deviceText().c_str(), "Join Request rejected");
        addCount(networkStatistics().rx_joins_nok_mic);
        join.record(listedKey.isNotSet() ? "UnknownDevEUI" : "MICFailed");
        return RootKey::STOPPED;
    }
    // The join server path also returns STOPPED, so the caller ends local processing and the join
    // server's answer finishes the join.
    handOverToJoinServer(join);
    return RootKey::STOPPED;
}

}  // namespace JoinSteps
