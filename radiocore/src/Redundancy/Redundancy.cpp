/*
 * Implements the three role objects of a redundant pair and the process-wide pointer to the
 * current role. The base class keeps the state and interval in atomics and the two time records
 * under a mutex, so that other threads can read them while the role thread alone drives the link.
 * Each protocol exchange sends one datagram and then waits one answer time in receive, which also
 * acknowledges stray data frames. Each subclass decides from the state number which questions
 * answer true, and its enter methods choose the interval that goes with the new state.
 */
#include "Redundancy/Redundancy.h"

#include "Database/Exception.h"
#include "Process/ProcessIdentity.h"
#include "Redundancy/DatabaseTransfer.h"
#include "Util/Clock.h"
#include "nrv/Logger.h"

namespace {

// Null until setRedundancyRole runs; atomic so that threads reading it need no lock.
std::atomic<Redundancy*> processRole{nullptr};

// Maps a state number to its short shown name; Disabled and both Default states all read
// "Default".
const char* stateNameOf(uint32_t state) {
    switch (state) {
        case Redundancy::DISABLED:
        case Redundancy::PRIMARY_DEFAULT:
        case Redundancy::SECONDARY_DEFAULT:
            return "Default";
        case Redundancy::PRIMARY_INIT:
        case Redundancy::SECONDARY_INIT:
            return "Init";
        case Redundancy::PRIMARY_FAILOVER:
        case Redundancy::SECONDARY_FAILOVER:
            return "Failover";
        default:
            return "Invalid";
    }
}

// Never returns: it throws, so the constructor that calls it does not finish and no role object is
// made.
[[noreturn]] void failToOpen(const char* message) {
    throw Exception(Exception::KIND, __LINE__, Exception::sourceName(__FILE__), message, -1);
}

}  // namespace

Redundancy* redundancyRole() { return processRole.load(); }

void setRedundancyRole(Redundancy* role) { processRole.store(role); }

// With no role yet the server counts as active, so code that runs before start-up creates the role
// is not held back.
bool isRedundancyActive() {
    const Redundancy* role = processRole.load();
    return role == nullptr || role->isActive();
}

Redundancy::Redundancy(const char* roleName, State initial, const RedundancySettings& settings, bool machineInfoKnown)
    : m_roleName(roleName),
      m_settings(settings),
      m_state(initial),
      m_intervalMs(settings.failoverIntervalMs),
      m_machineInfoKnown(machineInfoKnown) {}

// The old state comes back from the same atomic step that stores the new one, and nothing is
// logged when the two are equal. A zero interval leaves the current one: the primary's
// enterResumed and enterForcedFailover rely on this to keep whatever interval they had.
void Redundancy::setState(State state, uint64_t intervalMs) {
    const uint32_t previous = m_state.exchange(state);
    if (intervalMs != 0) m_intervalMs.store(intervalMs);
    if (previous != state) {
        // States 4, 5, 9 and 10 all read "Invalid": the numbers tell them apart.
        NRV_LOG_INFO("Redundancy %s state %s (%u), was %s (%u)", m_roleName.c_str(), stateNameOf(state),
                     static_cast<unsigned>(state), stateNameOf(previous), static_cast<unsigned>(previous));
    }
}

TimeRecord Redundancy::lastSyncTime() const {
    std::lock_guard<std::mutex> guard(m_timesMutex);
    return m_lastSync;
}

TimeRecord Redundancy::lastHeartbeatTime() const {
    std::lock_guard<std::mutex> guard(m_timesMutex);
    return m_lastHeartbeat;
}

// The clock is read before the lock is taken, so readers of the time records never wait on the
// clock call.
void Redundancy::markSyncTime() {
    TimeRecord now;
    currentUtcTime(now);
    std::lock_guard<std::mutex> guard(m_timesMutex);
    m_lastSync = now;
}

void Redundancy::markHeartbeatTime() {
    TimeRecord now;
    currentUtcTime(now);
    std::lock_guard<std::mutex> guard(m_timesMutex);
    m_lastHeartbeat = now;
}

// Sends this server's state as the number and its gateway identity as payload text, cut at
// PAYLOAD_SIZE bytes; requestMachineInfo on the peer reads both.
bool Redundancy::sendMachineInfo() {
    RedundancyProtocol::Datagram info;
    info.type = RedundancyProtocol::MACHINE_INFO;
    info.number = state();
    info.setPayloadText(processIdentity().gatewayIdentity);
    return m_link.send(info);
}

// The deadline is fixed once, so skipped data frames use up the same wait. With a 500 ms timeout
// and a frame arriving after 300 ms, the next try waits only 200 ms. m_received is cleared before
// each try so that no field of an earlier datagram survives.
bool Redundancy::receive(uint64_t timeoutMs) {
    const uint64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        m_received = RedundancyProtocol::Datagram();
        const uint64_t now = monotonicMs();
        // A deadline already passed becomes a wait of 0 rather than an unsigned wrap to a huge
        // value; on failure m_received is left empty.
        if (!m_link.receive(m_received, deadline > now ? deadline - now : 0)) {
            m_received = RedundancyProtocol::Datagram();
            return false;
        }
        // Any type other than a data frame is the answer, and it stays in m_received for
        // isReceived and received().
        if (m_received.type != RedundancyProtocol::DATA_FRAME) return true;
        // The last frame of a finished transfer whose acknowledgement was
        // lost: its sender repeats it until it hears one.
        m_link.sendAck(m_received.number);
    }
}

// The send's result is not checked: a failed send shows up as no answer within the answer time.
bool Redundancy::exchange(uint32_t type) {
    m_link.send(type);
    return receive(m_settings.answerTimeoutMs);
}

bool Redundancy::sendHeartbeat() {
    return exchange(RedundancyProtocol::HEARTBEAT) && isReceived(RedundancyProtocol::HEARTBEAT_ANSWER);
}

bool Redundancy::reportFailover() { return exchange(RedundancyProtocol::FAILOVER_REPORT); }

// A header whose frame count (number) is 0 counts as no database, so receiveDatabase is only
// reached with frames to take.
bool Redundancy::requestDatabase() {
    return exchange(RedundancyProtocol::DATABASE_REQUEST) && isReceived(RedundancyProtocol::DATABASE_HEADER) &&
           m_received.number != 0;
}

// Passes only on a database header with a non-zero number, the same test as requestDatabase.
bool Redundancy::requestDatabaseFromSecondary() {
    return exchange(RedundancyProtocol::DATABASE_REQUEST_FROM_SECONDARY) &&
           isReceived(RedundancyProtocol::DATABASE_HEADER) && m_received.number != 0;
}

bool Redundancy::requestMachineInfo() {
    // No answer, or an answer of another type, leaves the identity and the known flag as they
    // were.
    if (!exchange(RedundancyProtocol::MACHINE_INFO_REQUEST) || !isReceived(RedundancyProtocol::MACHINE_INFO)) {
        NRV_LOG_TRACE("Initialization failed, assuming primary role");
        return false;
    }
    const std::string identity = m_received.payloadText();
    // Only a standing-by server asks, so no join is using the text.
    std::string& gatewayIdentity = processIdentity().gatewayIdentity;
    if (gatewayIdentity != identity) gatewayIdentity = identity;
    m_machineInfoKnown.store(true);
    NRV_LOG_TRACE("Machine info updated: %s", identity.c_str());
    // The peer's state travels in the 64-bit number, and only exactly 1 (PRIMARY_INIT) or 6
    // (SECONDARY_INIT) passes. A peer in Default or Failover therefore gives false, even though
    // its identity has already been taken above.
    const uint64_t peerState = m_received.number;
    return (peerState >> 32) == 0 && (peerState == PRIMARY_INIT || peerState == SECONDARY_INIT);
}

bool Redundancy::sendDatabase(const std::string& boardPath) {
    return DatabaseTransfer::send(m_link, boardPath, m_settings.answerTimeoutMs);
}

// Uses m_received as the header, so it must directly follow the receipt of a database header, with
// no other receive in between.
bool Redundancy::receiveDatabase(const std::string& boardPath) {
    return DatabaseTransfer::receive(m_link, m_received, boardPath, m_settings.answerTimeoutMs);
}

// ---------------------------------------------------------------- disabled

Redundancy_Disabled::Redundancy_Disabled() : Redundancy("disabled", DISABLED, RedundancySettings(), true) {}

// This role only ever holds DISABLED, because every one of its enter methods sets that state.
const char* Redundancy_Disabled::stateName() const { return state() == DISABLED ? "Default" : "Invalid"; }

// ----------------------------------------------------------------- primary

Redundancy_Primary::Redundancy_Primary(const RedundancySettings& settings)
    : Redundancy("primary", PRIMARY_INIT, settings, true) {
    // Answers leave from the address the secondary knows us by.
    if (!link().open(settings.primaryAddressSet ? settings.primaryAddress : 0, settings.port)) {
        // Open asks for settings.port so the secondary can reach this end at the configured port.
        // acceptPeer with port 0 then takes the secondary from any source port, and answers go to
        // wherever it last sent from.
        failToOpen("Unable to bind socket");
    }
    // Without a valid secondary address nothing is accepted.
    link().acceptPeer(settings.secondaryAddressSet ? settings.secondaryAddress : 0, 0);
}

// The primary handles traffic in Init, Default and Resumed, but not in Failover or after handing
// over.
bool Redundancy_Primary::isActive() const {
    const uint32_t current = state();
    return current == PRIMARY_INIT || current == PRIMARY_DEFAULT || current == PRIMARY_RESUMED;
}

// Paired in Default, Resumed and handed-over; Init and Failover are not paired.
bool Redundancy_Primary::isPaired() const {
    const uint32_t current = state();
    return current == PRIMARY_DEFAULT || current == PRIMARY_RESUMED || current == PRIMARY_HANDED_OVER;
}

// Init and Failover use the short failover interval and Default the long default one; Resumed and
// the forced failover pass 0 and so keep the interval set before.
void Redundancy_Primary::enterInit() { setState(PRIMARY_INIT, settings().failoverIntervalMs); }
void Redundancy_Primary::enterDefault() { setState(PRIMARY_DEFAULT, settings().defaultIntervalMs); }
void Redundancy_Primary::enterFailover() { setState(PRIMARY_FAILOVER, settings().failoverIntervalMs); }
void Redundancy_Primary::enterResumed() { setState(PRIMARY_RESUMED, 0); }
void Redundancy_Primary::enterForcedFailover() { setState(PRIMARY_HANDED_OVER, 0); }

const char* Redundancy_Primary::stateName() const { return stateNameOf(state()); }

// --------------------------------------------------------------- secondary

Redundancy_Secondary::Redundancy_Secondary(const RedundancySettings& settings)
    : Redundancy("secondary", SECONDARY_INIT, settings, false) {
    // Requests leave from the address the primary accepts.
    if (!link().open(settings.secondaryAddressSet ? settings.secondaryAddress : 0, 0)) {
        NRV_LOG_ERROR("Unable to create socket");
        failToOpen("Unable to create socket");
    }
    // The secondary's own socket was opened on port 0, so the system picks its port. This call
    // names the primary's configured port, which is where requests go first and the only source
    // port accepted back.
    link().acceptPeer(settings.primaryAddressSet ? settings.primaryAddress : 0, settings.port);
}

// Every secondary state is either standby (Init, Default, Resumed) or active (Failover,
// taken-over), and never both.
bool Redundancy_Secondary::isStandby() const {
    const uint32_t current = state();
    return current == SECONDARY_INIT || current == SECONDARY_DEFAULT || current == SECONDARY_RESUMED;
}

bool Redundancy_Secondary::isActive() const {
    const uint32_t current = state();
    return current == SECONDARY_FAILOVER || current == SECONDARY_TAKEN_OVER;
}

// Paired in Default, Resumed and taken-over; Init and Failover are not paired.
bool Redundancy_Secondary::isPaired() const {
    const uint32_t current = state();
    return current == SECONDARY_DEFAULT || current == SECONDARY_RESUMED || current == SECONDARY_TAKEN_OVER;
}

// Unlike the primary's methods, Resumed and taken-over set an interval here: the default and the
// failover interval respectively.
void Redundancy_Secondary::enterInit() { setState(SECONDARY_INIT, settings().failoverIntervalMs); }
void Redundancy_Secondary::enterDefault() { setState(SECONDARY_DEFAULT, settings().defaultIntervalMs); }
void Redundancy_Secondary::enterFailover() { setState(SECONDARY_FAILOVER, settings().failoverIntervalMs); }
void Redundancy_Secondary::enterResumed() { setState(SECONDARY_RESUMED, settings().defaultIntervalMs); }
void Redundancy_Secondary::enterForcedFailover() { setState(SECONDARY_TAKEN_OVER, settings().failoverIntervalMs); }

const char* Redundancy_Secondary::stateName() const { return stateNameOf(state()); }
