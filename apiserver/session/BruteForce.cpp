// Brute-force prevention: refused logins count against the user name, and
// enough of them ban the name for a while.
#include "session/BruteForce.h"

#include "nrv/Logger.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

namespace {

// "HH:MM:SS" of a length in milliseconds.
std::string clockText(uint64_t milliseconds) {
    // Hours are not wrapped: 3,725,000 ms gives "01:02:05" and 90,000,000 ms gives "25:00:00".
    const uint64_t seconds = milliseconds / 1000;
    return Text::printf("%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                        static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
}

}  // namespace

// Milliseconds of the monotonic clock; setClock replaces it in tests.
BruteForceGuard::BruteForceGuard() : m_clock([] { return System::monoTimeMicros() / 1000; }) {}

uint32_t BruteForceGuard::addStrike(const std::string& name, uint32_t maxAttempts, bool& listed) {
    const std::string user = keyOf(name);
    // Read before counting, so `listed` reflects the list as it was before this strike.
    listed = m_strikes.count(user) != 0;
    // With a maximum of 0 or 1 every refusal bans at once, and any stale strike entry is cleared.
    if (maxAttempts <= 1) {
        m_strikes.erase(user);
        listed = false;
        return 0;
    }
    // operator[] starts an unknown user at 0. Example with a maximum of 3: the first strike
    // answers 2, the second 1, and the third erases the entry and answers 0.
    uint32_t& count = m_strikes[user];
    ++count;
    if (count < maxAttempts) return maxAttempts - count;
    m_strikes.erase(user);
    return 0;
}

bool BruteForceGuard::ban(const std::string& user, uint64_t lengthMs) {
    // emplace leaves an existing entry untouched, so a second ban cannot extend or restart the
    // running one.
    return m_bans.emplace(keyOf(user), Ban{m_clock(), lengthMs}).second;
}

bool BruteForceGuard::findBan(const std::string& user, uint64_t& leftMs) const {
    leftMs = 0;
    const auto found = m_bans.find(keyOf(user));
    if (found == m_bans.end()) return false;
    const uint64_t elapsed = m_clock() - found->second.startMs;
    // A ban that has run out still answers true with leftMs 0; the caller lifts it.
    if (elapsed < found->second.lengthMs) leftMs = found->second.lengthMs - elapsed;
    return true;
}

void SessionHandler::setBruteForcePrevention(uint32_t failAttempts, uint32_t lockoutSeconds, bool enabled) {
    m_failAttempts = failAttempts;
    m_lockoutSeconds = lockoutSeconds;
    m_bruteForcePrevention = enabled;
    NRV_LOG_DEBUG("[SESSION] setBruteForcePrevention MaxAttempts:%d BannedTimeoutSeconds:%d BruteForcePrevention:%d",
                  static_cast<int>(failAttempts), static_cast<int>(lockoutSeconds), enabled ? 1 : 0);
}

bool SessionHandler::isUserBanned(const Session& credentials) {
    const std::string user = credentials.getUser();
    uint64_t left = 0;
    if (!m_bruteForce.findBan(user, left)) return false;
    // A ban is lifted only when it is next checked and found over. After that the user starts
    // again with no strikes.
    if (left > 0) {
        NRV_LOG_WARNING("[SESSION] User [%s](%s) has been banned. Remaining timeout: %s (HH:MM:SS)",
                        Text::forLog(user).c_str(),
                        m_currentSession.getAddress().c_str(), clockText(left).c_str());
        m_response.setError("user has been banned", 403);
        return true;
    }
    NRV_LOG_INFO("[SESSION] User [%s] ban timeout has expired.", Text::forLog(user).c_str());
    m_bruteForce.liftBan(user);
    return false;
}

uint32_t SessionHandler::strikeAgainstUser(const Session& credentials) {
    const std::string user = credentials.getUser();
    bool listed = false;
    const uint32_t remaining = m_bruteForce.addStrike(user, m_failAttempts, listed);
    // Every strike after the first one is counted in the log, the banning
    // one included.
    if (listed) NRV_LOG_ERROR("strikeAgainstUser iAttemptsRemaining - %u", remaining);
    // A remaining count above 0 means the user is not banned yet; only the first strike is
    // announced as joining the list.
    if (remaining > 0) {
        if (!listed)
            NRV_LOG_WARNING("[SESSION] User [%s] has been added to the strike list", Text::forLog(user).c_str());
        return remaining;
    }
    // The lockout is widened before scaling, so that seconds times 1000 does not overflow 32 bits.
    const uint64_t lengthMs = static_cast<uint64_t>(m_lockoutSeconds) * 1000;
    NRV_LOG_WARNING("[SESSION] User [%s](%s) has been banned for %s (HH:MM:SS)", Text::forLog(user).c_str(),
                    credentials.getAddress().c_str(), clockText(lengthMs).c_str());
    onUserBanned(credentials);
    // A ban already running is kept as it is; only the log notes the repeat.
    if (!m_bruteForce.ban(user, lengthMs))
        NRV_LOG_WARNING("[SESSION] User [%s] has already been banned", Text::forLog(user).c_str());
    return 0;
}

}  // namespace API
}  // namespace NRV
