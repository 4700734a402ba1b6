/*
 * Drives the redundancy protocol on each side of a pair. The primary's thread waits for one
 * datagram at a time and answers it by its type. The secondary's thread runs one cycle per
 * interval, which either sends a heartbeat and copies the primary's database or reports failover.
 * Both sides move a database through a ScratchFile made in the database's scratch directory, and
 * install is attempted only after the whole copy has been received. Flags such as force-failover
 * and stop-failover are set on the role by other code, and this code clears them once it has acted
 * on them. The role's state decides which cycle the secondary runs.
 */
#include "Redundancy/RedundancyThreads.h"

#include "Database/Exception.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Redundancy/Redundancy.h"
#include "Redundancy/RedundancyDatabase.h"
#include "nrv/Logger.h"

using namespace RedundancyProtocol;

namespace {

// The primary's thread sees the stop flag at least this often.
const uint64_t PRIMARY_RECEIVE_MS = 100;

}  // namespace

// Snapshots the database into a fresh scratch file and sends that file, so the transfer reads a
// fixed copy and not the live database. If the file cannot be made or the snapshot fails, it logs
// and returns false without sending anything.
bool sendDatabaseCopy(Redundancy& role, RedundancyDatabase& database) {
    ScratchFile copy(database.scratchDirectory(), "send");
    if (!copy.isReady() || !database.snapshot(copy.path())) {
        NRV_LOG_ERROR("Unable to open db file");
        return false;
    }
    return role.sendDatabase(copy.path());
}

// The order matters: the sync time is marked and Default is entered only after install succeeds. A
// failed receive or install therefore leaves the role's state and last sync time as they were.
bool receiveDatabaseCopy(Redundancy& role, RedundancyDatabase& database) {
    // An incomplete or damaged copy goes with the scratch file.
    ScratchFile copy(database.scratchDirectory(), "received");
    if (!copy.isReady() || !role.receiveDatabase(copy.path())) return false;
    if (!database.install(copy.path())) return false;
    role.markSyncTime();
    role.enterDefault();
    return true;
}

// ------------------------------------------------------------------ primary

PrimaryService::PrimaryService(Redundancy_Primary& role, RedundancyDatabase& database)
    : m_role(role), m_database(database) {}

bool PrimaryService::serveOne(uint64_t timeoutMs) {
    if (!m_role.receive(timeoutMs)) return false;
    const Datagram& received = m_role.received();
    switch (received.type) {
        case HEARTBEAT:
            // A requested forced failover is answered at the secondary's next heartbeat in place
            // of the heartbeat answer. The flag is cleared here, so the hand-over is sent only
            // once.
            if (m_role.isForceFailoverRequested()) {
                m_role.sendForceFailover();
                m_role.setForceFailover(false);
                m_role.enterForcedFailover();
            } else {
                m_role.answerHeartbeat();
                m_role.markHeartbeatTime();
            }
            break;
        // KEEP_FAILOVER comes from a secondary that holds the traffic. Only a requested stop ends
        // that and returns the primary to Default; otherwise the primary tells it to keep going.
        case KEEP_FAILOVER:
            if (m_role.isStopFailoverRequested()) {
                NRV_LOG_TRACE("Sending stop failover");
                m_role.sendStopFailover();
                m_role.enterDefault();
                m_role.setStopFailover(false);
            } else {
                NRV_LOG_TRACE("Sending keep failover");
                m_role.sendKeepFailover();
            }
            break;
        case FAILOVER_REPORT:
            takeDatabaseFromSecondary();
            break;
        case DATABASE_REQUEST:
            sendDatabaseCopy(m_role, m_database);
            break;
        // The first MACHINE_INFO_REQUEST pairs a primary that is in Init, moving it to Default.
        // Later requests are only answered.
        case MACHINE_INFO_REQUEST:
            m_role.sendMachineInfo();
            if (m_role.isInit()) m_role.enterDefault();
            break;
        default:
            NRV_LOG_ERROR("Invalid frame type");
            break;
    }
    return true;
}

// A secondary that reports failover holds the newer database. A primary still in Init asks with
// the request that the secondary in failover accepts. Past Init it uses the plain request, which
// the secondary's active cycle does not take as an answer. Either request going unanswered puts
// the primary into failover.
void PrimaryService::takeDatabaseFromSecondary() {
    if (m_role.isInit()) {
        NRV_LOG_WARNING("Secondary in failover mode, requesting db update");
        if (!m_role.requestDatabaseFromSecondary()) {
            m_role.enterFailover();
            NRV_LOG_INFO("No response from secondary");
            return;
        }
    } else if (!m_role.requestDatabase()) {
        NRV_LOG_INFO("No response from secondary");
        m_role.enterFailover();
        return;
    }
    receiveDatabaseCopy(m_role, m_database);
}

void* RedundancyPrimaryThread(void*) {
    // dynamic_cast gives null when the configured role is not a primary, so on any other role the
    // thread ends at once.
    Redundancy_Primary* role = dynamic_cast<Redundancy_Primary*>(redundancyRole());
    if (role == nullptr) return nullptr;
    NRV_LOG_INFO("Redundancy role set to primary");
    PrimaryService service(*role, serverRedundancyDatabase());
    while (!isProcessStopping()) {
        try {
            // The short receive wait keeps the stop flag checked often. An Exception from one
            // datagram is logged and the loop carries on.
            service.serveOne(PRIMARY_RECEIVE_MS);
        } catch (const Exception& exception) {
            logThreadException("Redundancy exception : ", exception);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- secondary

SecondaryService::SecondaryService(Redundancy_Secondary& role, RedundancyDatabase& database)
    : m_role(role), m_database(database) {}

void SecondaryService::runCycle() {
    if (m_role.isActive()) {
        runActiveCycle();
    } else {
        runStandbyCycle();
    }
}

void SecondaryService::runActiveCycle() {
    // isTakenOver marks a forced failover. The secondary keeps asking to continue and returns to
    // Default only when the primary answers STOP_FAILOVER.
    if (m_role.isTakenOver()) {
        // The primary ends a forced failover by answering stop; a primary
        // that no longer answers leaves us active.
        m_role.sendKeepFailover();
        if (!m_role.receive(m_role.settings().answerTimeoutMs) || !m_role.isReceived(STOP_FAILOVER)) return;
        NRV_LOG_TRACE("Forced failover ended");
    } else {
        // Otherwise it reports failover. A primary that wants the database gets a copy, and one
        // that needs none answers SYNC_NOT_REQUIRED. Any other answer, or no answer, leaves the
        // secondary active for the next cycle.
        if (!m_role.reportFailover()) return;
        if (m_role.isReceived(DATABASE_REQUEST_FROM_SECONDARY)) {
            if (!sendDatabaseCopy(m_role, m_database)) return;
        } else if (m_role.isReceived(SYNC_NOT_REQUIRED)) {
            m_role.enterDefault();
            NRV_LOG_INFO("Db sync not required");
            return;
        } else {
            NRV_LOG_ERROR("Invalid response from primary");
            return;
        }
    }
    m_role.enterDefault();
}

void SecondaryService::runStandbyCycle() {
    // Learning the machine info is the whole cycle when it succeeds; no heartbeat is sent in that
    // cycle.
    if (!m_role.isMachineInfoKnown() && m_role.requestMachineInfo()) {
        m_role.enterDefault();
        m_role.markHeartbeatTime();
        return;
    }
    // A failed heartbeat answered with FORCE_FAILOVER means a forced takeover, and any other
    // failure means plain failover.
    if (m_heartbeats < HEARTBEATS_PER_SYNC) {
        if (m_role.sendHeartbeat()) {
            m_role.markHeartbeatTime();
            ++m_heartbeats;
        } else if (m_role.isReceived(FORCE_FAILOVER)) {
            m_role.enterForcedFailover();
        } else {
            m_role.enterFailover();
        }
    }
    // Example: with the count at 4, a fifth successful heartbeat makes it 5 and the copy follows
    // in the same cycle. A failed heartbeat ends the cycle here without a copy.
    if (m_heartbeats < HEARTBEATS_PER_SYNC) return;
    if (!m_role.requestDatabase()) {
        NRV_LOG_INFO("No response for db sync from primary, assuming primary role");
        m_role.enterFailover();
        return;
    }
    // A failed copy keeps the count at HEARTBEATS_PER_SYNC, so the next cycle skips the heartbeat
    // and asks for the copy again.
    if (receiveDatabaseCopy(m_role, m_database)) m_heartbeats = 0;
}

void* RedundancySecondaryThread(void*) {
    Redundancy_Secondary* role = dynamic_cast<Redundancy_Secondary*>(redundancyRole());
    if (role == nullptr) return nullptr;
    NRV_LOG_INFO("Redundancy role set to secondary");
    SecondaryService service(*role, serverRedundancyDatabase());
    // The interval is read before each sleep, so a state change in one cycle sets the wait before
    // the next cycle. The loop ends once the stop flag is set.
    while (sleepUnlessStopping(role->currentInterval())) {
        try {
            service.runCycle();
        } catch (const Exception& exception) {
            logThreadException("Redundancy exception : ", exception);
        }
    }
    return nullptr;
}
