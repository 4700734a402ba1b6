#pragma once
// Refused logins counted per user name, and the bans they lead to. Both
// lists live in memory only and start empty; the clock is replaceable so
// that tests move time themselves.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "session/AccountName.h"

namespace NRV {
namespace API {

class BruteForceGuard {
public:
    // Milliseconds on any steady scale.
    using Clock = std::function<uint64_t()>;

    BruteForceGuard();
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Counts one refusal of the user; answers the refusals left before a
    // ban, 0 when this one reached `maxAttempts` (the strikes are then
    // forgotten and the caller bans the user). A maximum of 0 counts as 1.
    // `listed` tells whether the user was on the strike list before (never
    // with a maximum of 0 or 1, which bans without a list).
    uint32_t addStrike(const std::string& user, uint32_t maxAttempts, bool& listed);
    void clearStrikes(const std::string& user) { m_strikes.erase(keyOf(user)); }
    // Bans the user for `lengthMs` from now; false (and the running ban
    // kept) when the user is banned already.
    bool ban(const std::string& user, uint64_t lengthMs);
    // Whether the user is on the ban list; `leftMs` is what is left of the
    // ban, 0 once it is over (the entry stays until `liftBan`).
    bool findBan(const std::string& user, uint64_t& leftMs) const;
    void liftBan(const std::string& user) { m_bans.erase(keyOf(user)); }

    // A user name longer than any account's is counted under its first
    // bytes, so that a caller who is not logged in cannot make the lists
    // hold megabytes per refusal. Such a name never reaches PAM; every name
    // that does is counted whole.
    static const std::size_t MAX_NAME = MAX_ACCOUNT_NAME;

private:
    static std::string keyOf(const std::string& user) { return user.substr(0, MAX_NAME); }

    struct Ban {
        uint64_t startMs;
        uint64_t lengthMs;
    };
    Clock m_clock;
    std::map<std::string, uint32_t> m_strikes;
    std::map<std::string, Ban> m_bans;
};

}  // namespace API
}  // namespace NRV
