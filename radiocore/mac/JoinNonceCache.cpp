#include "Lora/JoinNonceCache.h"

#include "Util/Clock.h"
#include "nrv/Lock.h"

namespace Lora {
namespace {

constexpr uint64_t NONCE_MEMORY_MS = 600000;

}  // namespace

bool isRecentJoinNonce(JoinRequestBookkeeping& bookkeeping, const std::string& key, uint32_t nonce, uint64_t nowMs) {
    NRV::LockGuard guard(bookkeeping.lock);
    Json::Value& state = bookkeeping.state;
    const std::string nonceText = std::to_string(nonce);
    if (state.isObject() && state.isMember(key) && state[key].isMember(nonceText)) {
        const uint64_t firstSeenMs = state[key][nonceText].asUInt64() * 1000;
        if (nowMs >= firstSeenMs && nowMs - firstSeenMs <= NONCE_MEMORY_MS) return true;
        state[key].removeMember(nonceText);
    }
    // Entries are only dropped when their nonce comes back; the cache grows
    // with the number of distinct joins for the life of the process.
    state[key][nonceText] = Json::UInt64(nowMs / 1000);
    return false;
}

bool isRecentJoinNonce(const std::string& key, uint32_t nonce) {
    return isRecentJoinNonce(joinRequestBookkeeping, key, nonce, monotonicMs());
}

}  // namespace Lora
