#pragma once
// The redundancy role of this server: disabled (a server alone, always
// active), or the primary or the secondary of a redundant pair. The role
// object holds the pair's state, answers the other threads' questions
// (isActive above all: only the active server handles the gateway traffic,
// transmits and backs up) and carries the exchanges of the pair's protocol.
//
// Other threads only read the state and the time records and (the console)
// set the primary's requests; the protocol operations belong to the role
// thread alone (RedundancyThreads.h). The object exists before any worker
// starts and lives until the workers have ended.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Redundancy/RedundancyDatagram.h"
#include "Redundancy/RedundancyLink.h"
#include "Redundancy/RedundancySettings.h"
#include "Util/TimeRecord.h"

class Redundancy {
public:
    enum State : uint32_t {
        DISABLED = 0,
        PRIMARY_INIT = 1,
        PRIMARY_DEFAULT = 2,
        PRIMARY_FAILOVER = 3,
        PRIMARY_RESUMED = 4,
        PRIMARY_HANDED_OVER = 5,
        SECONDARY_INIT = 6,
        SECONDARY_DEFAULT = 7,
        SECONDARY_FAILOVER = 8,
        SECONDARY_RESUMED = 9,
        SECONDARY_TAKEN_OVER = 10,
    };

    virtual ~Redundancy() = default;
    Redundancy(const Redundancy&) = delete;
    Redundancy& operator=(const Redundancy&) = delete;

    virtual bool isEnabled() const = 0;
    // The secondary waiting for the primary to fail.
    virtual bool isStandby() const = 0;
    // This server handles the gateway traffic itself.
    virtual bool isActive() const = 0;
    virtual bool isInit() const = 0;
    // The primary has handed the traffic over on request (forced failover).
    virtual bool isHandedOver() const = 0;
    // The secondary has taken the traffic over on request.
    virtual bool isTakenOver() const = 0;
    virtual void enterInit() = 0;
    virtual void enterDefault() = 0;
    virtual void enterFailover() = 0;
    virtual void enterResumed() = 0;
    virtual void enterForcedFailover() = 0;
    virtual const char* stateName() const = 0;
    // Both servers know of each other.
    virtual bool isPaired() const = 0;

    const std::string& roleName() const { return m_roleName; }
    uint32_t state() const { return m_state.load(); }
    // The primary's IPv4 address (network order); 0 without one.
    in_addr_t primaryAddress() const { return m_settings.primaryAddress; }
    const RedundancySettings& settings() const { return m_settings; }
    uint64_t currentInterval() const { return m_intervalMs.load(); }
    TimeRecord lastSyncTime() const;
    TimeRecord lastHeartbeatTime() const;
    void markSyncTime();
    void markHeartbeatTime();
    bool isMachineInfoKnown() const { return m_machineInfoKnown.load(); }
    // The port of this server's end of the link.
    uint16_t localPort() const { return m_link.localPort(); }

    // ---- The protocol; the role thread's alone. ----
    // Plain sends to the peer.
    bool sendForceFailover() { return m_link.send(RedundancyProtocol::FORCE_FAILOVER); }
    bool sendStopFailover() { return m_link.send(RedundancyProtocol::STOP_FAILOVER); }
    bool sendKeepFailover() { return m_link.send(RedundancyProtocol::KEEP_FAILOVER); }
    bool answerHeartbeat() { return m_link.send(RedundancyProtocol::HEARTBEAT_ANSWER); }
    // This server's state and gateway identity.
    bool sendMachineInfo();
    // Exchanges: send, then wait one answer time for the peer's datagram.
    // True when the answer is a heartbeat answer.
    bool sendHeartbeat();
    // True when any answer came.
    bool reportFailover();
    // True when a database header with frames came back; it is then the
    // received datagram.
    bool requestDatabase();
    // True when an answer with a non-zero number came back.
    bool requestDatabaseFromSecondary();
    // Learns the primary's gateway identity. True when the primary answered
    // from its Init state (or a secondary's).
    bool requestMachineInfo();
    // Waits up to `timeoutMs` for a datagram from the peer.
    bool receive(uint64_t timeoutMs);
    const RedundancyProtocol::Datagram& received() const { return m_received; }
    bool isReceived(uint32_t type) const { return m_received.type == type; }
    // The database transfer of a file (board path), either way; receiving
    // follows a database header just received.
    bool sendDatabase(const std::string& boardPath);
    bool receiveDatabase(const std::string& boardPath);

protected:
    Redundancy(const char* roleName, State initial, const RedundancySettings& settings, bool machineInfoKnown);
    // Sets the state, and the interval when one is given (0 keeps it).
    void setState(State state, uint64_t intervalMs);
    RedundancyLink& link() { return m_link; }

private:
    bool exchange(uint32_t type);

    const std::string m_roleName;
    const RedundancySettings m_settings;
    std::atomic<uint32_t> m_state;
    std::atomic<uint64_t> m_intervalMs;
    std::atomic<bool> m_machineInfoKnown;
    mutable std::mutex m_timesMutex;
    TimeRecord m_lastHeartbeat;
    TimeRecord m_lastSync;
    RedundancyLink m_link;
    RedundancyProtocol::Datagram m_received;
};

class Redundancy_Disabled final : public Redundancy {
public:
    Redundancy_Disabled();
    bool isEnabled() const override { return false; }
    bool isStandby() const override { return false; }
    bool isActive() const override { return true; }
    bool isInit() const override { return false; }
    bool isHandedOver() const override { return false; }
    bool isTakenOver() const override { return false; }
    void enterInit() override { setState(DISABLED, 0); }
    void enterDefault() override { setState(DISABLED, 0); }
    void enterFailover() override { setState(DISABLED, 0); }
    void enterResumed() override { setState(DISABLED, 0); }
    void enterForcedFailover() override { setState(DISABLED, 0); }
    const char* stateName() const override;
    bool isPaired() const override { return false; }
};

class Redundancy_Primary final : public Redundancy {
public:
    // Binds the pair's port; throws the server's Exception when it cannot.
    explicit Redundancy_Primary(const RedundancySettings& settings);
    bool isEnabled() const override { return true; }
    bool isStandby() const override { return false; }
    bool isActive() const override;
    bool isInit() const override { return state() == PRIMARY_INIT; }
    bool isHandedOver() const override { return state() == PRIMARY_HANDED_OVER; }
    bool isTakenOver() const override { return state() == PRIMARY_RESUMED; }
    void enterInit() override;
    void enterDefault() override;
    void enterFailover() override;
    void enterResumed() override;
    void enterForcedFailover() override;
    const char* stateName() const override;
    bool isPaired() const override;

    // Operator requests, consumed by the primary's thread.
    void setForceFailover(bool requested) { m_forceFailover.store(requested); }
    void setStopFailover(bool requested) { m_stopFailover.store(requested); }
    bool isForceFailoverRequested() const { return m_forceFailover.load(); }
    bool isStopFailoverRequested() const { return m_stopFailover.load(); }

private:
    std::atomic<bool> m_forceFailover{false};
    std::atomic<bool> m_stopFailover{false};
};

class Redundancy_Secondary final : public Redundancy {
public:
    // Opens its socket; throws the server's Exception when it cannot.
    explicit Redundancy_Secondary(const RedundancySettings& settings);
    bool isEnabled() const override { return true; }
    bool isStandby() const override;
    bool isActive() const override;
    bool isInit() const override { return state() == SECONDARY_INIT; }
    bool isHandedOver() const override { return state() == SECONDARY_RESUMED; }
    bool isTakenOver() const override { return state() == SECONDARY_TAKEN_OVER; }
    void enterInit() override;
    void enterDefault() override;
    void enterFailover() override;
    void enterResumed() override;
    void enterForcedFailover() override;
    const char* stateName() const override;
    bool isPaired() const override;
};

// The process's role; null only before start-up creates it.
Redundancy* redundancyRole();
void setRedundancyRole(Redundancy* role);
// True while this server handles the gateway traffic (also before a role
// exists).
bool isRedundancyActive();
