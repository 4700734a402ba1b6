#pragma once
// Recently seen join nonces, so that a replayed join request is dropped.
#include <cstdint>
#include <string>

#include "Lora/NetworkServerConstants.h"

namespace Lora {

// True when the same key and nonce were recorded less than 10 minutes ago;
// otherwise records them now and answers false. Uses the process-wide
// bookkeeping and the monotonic clock.
bool isRecentJoinNonce(const std::string& key, uint32_t nonce);

// The same on a given bookkeeping record at a given monotonic time (ms).
bool isRecentJoinNonce(JoinRequestBookkeeping& bookkeeping, const std::string& key, uint32_t nonce, uint64_t nowMs);

}  // namespace Lora
