#pragma once
// The redundancy role of this server, as the receive loops, the MQTT thread
// and the backup thread see it. The role object exists before any worker
// starts and lives until the workers have ended; without redundancy it is
// the disabled role, which is always active.
#include <netinet/in.h>

class Redundancy {
public:
    virtual ~Redundancy() = default;
    // This server handles the gateway traffic itself.
    virtual bool isActive() const = 0;
    // The link to the primary failed: this server takes over.
    virtual void enterFailover() = 0;
    // The primary's IPv4 address (network byte order); 0 without one.
    virtual in_addr_t primaryAddress() const = 0;
    // A redundant pair is configured and running.
    virtual bool isEnabled() const { return false; }
    // Operator requests, read by the primary's redundancy thread: force a
    // failover to the secondary, or end a forced one.
    virtual void setForceFailover(bool) {}
    virtual void setStopFailover(bool) {}
};

class DisabledRedundancy final : public Redundancy {
public:
    bool isActive() const override { return true; }
    void enterFailover() override {}
    in_addr_t primaryAddress() const override { return 0; }
};

// The process's role; null only before start-up creates it.
Redundancy* redundancyRole();
void setRedundancyRole(Redundancy* role);
// True while this server handles the gateway traffic (also before a role
// exists).
bool isRedundancyActive();
