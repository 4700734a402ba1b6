#pragma once
// The join requests accepted in the last ten minutes, by JoinEUI, DevEUI and
// DevNonce, so that a join request heard again (a replay, or the same
// request through a second gateway) is tossed. Requests are recorded only
// once their MIC has been checked, so that forged requests cannot fill the
// record or lock a device out; entries older than ten minutes are dropped
// as new ones come in, and the record never holds more than MAX_ENTRIES.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <tuple>

#include "Lora/EUI.h"
#include "nrv/Lock.h"

namespace Lora {

class RecentJoinRequests {
public:
    static constexpr uint64_t MEMORY_MS = 600000;
    static constexpr std::size_t MAX_ENTRIES = 100000;

    // True when the request was recorded at most MEMORY_MS before `nowMs`.
    bool isRecent(const EUI& joinEui, const EUI& devEui, uint16_t devNonce, uint64_t nowMs);
    // Records the request at `nowMs`, replacing an older record of it.
    void record(const EUI& joinEui, const EUI& devEui, uint16_t devNonce, uint64_t nowMs);
    std::size_t size();
    void clear();

private:
    using Key = std::tuple<uint64_t, uint64_t, uint16_t>;

    void dropOld(uint64_t nowMs);

    NRV::Lock m_lock;
    std::map<Key, uint64_t> m_recordedAt;
    // Keys in recording order; a key recorded again appears once more and
    // its older place is skipped when it comes up.
    std::deque<std::pair<uint64_t, Key>> m_order;
};

RecentJoinRequests& recentJoinRequests();

}  // namespace Lora
