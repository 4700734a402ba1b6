#pragma once
// The role threads of a redundant pair. The primary's thread serves the
// secondary's datagrams; the secondary's thread runs one cycle per interval:
// it learns the primary's identity, sends heartbeats, copies the primary's
// database after every fifth, takes over when the primary stops answering
// and hands its database back when the primary returns.
//
// The services do one step each, so that tests can drive a pair in one
// process; the thread entries loop over them until the stop flag is set.
#include <cstdint>

class Redundancy;
class Redundancy_Primary;
class Redundancy_Secondary;
class RedundancyDatabase;

class PrimaryService {
public:
    PrimaryService(Redundancy_Primary& role, RedundancyDatabase& database);
    // Waits up to `timeoutMs` for one datagram of the secondary and serves
    // it; false when none came.
    bool serveOne(uint64_t timeoutMs);

private:
    void takeDatabaseFromSecondary();

    Redundancy_Primary& m_role;
    RedundancyDatabase& m_database;
};

class SecondaryService {
public:
    // Successful heartbeats between two copies of the primary's database.
    static const unsigned HEARTBEATS_PER_SYNC = 5;

    SecondaryService(Redundancy_Secondary& role, RedundancyDatabase& database);
    // One cycle (the caller waits the role's current interval between them).
    void runCycle();
    unsigned heartbeatCount() const { return m_heartbeats; }

private:
    void runActiveCycle();
    void runStandbyCycle();

    Redundancy_Secondary& m_role;
    RedundancyDatabase& m_database;
    unsigned m_heartbeats = 0;
};

// Both sides: copies the database out and sends it to the peer.
bool sendDatabaseCopy(Redundancy& role, RedundancyDatabase& database);
// Both sides, after a database header: takes the peer's copy in and, when
// it is whole and installed, marks the sync time and enters Default.
bool receiveDatabaseCopy(Redundancy& role, RedundancyDatabase& database);

// Thread entries of the thread table; they return once the stop flag is set.
void* RedundancyPrimaryThread(void*);
void* RedundancySecondaryThread(void*);
