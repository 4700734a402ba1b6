#pragma once
// One packet-forwarder gateway the server has heard from: where its
// downlinks go, its clock references, the duty-cycle budget of each band,
// its reported status, counters and position.
//
// The gateway list owns the gateways through shared pointers; a gateway
// taken from the list stays valid for its holder after the list lock is
// released. The pull address, protocol version and last-seen time are
// guarded by the list lock; the clock references, budgets and schedule tests
// by the gateway's own lock (taken after the list lock, before the
// schedule's). Counters are raised without a lock.
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "Database/BinarySearchVector.h"
#include "Forwarder/GatewayStatus.h"
#include "Lora/GatewayStat.h"
#include "nrv/Lock.h"

constexpr std::size_t DUTY_CYCLE_BANDS = 4;
// Budget of a band without a duty-cycle limit.
constexpr uint64_t UNRESTRICTED_BUDGET_MS = 0xFFFF;
// Minimum position fixes before a position is reported.
constexpr uint16_t POSITION_THRESHOLD = 5;

// Where a gateway's `tmst` (or GPS time) counter stood at a moment of the
// monotonic clock.
struct ClockReference {
    uint64_t gatewayTime = 0;  // µs (tmst) or ms (tmms)
    uint64_t clockMs = 0;

    bool isKnown() const { return gatewayTime != 0 && clockMs != 0; }
};

class Gateway : public BinarySearchVector::ElementTemplate<unsigned long long> {
public:
    // `address` may be null: the pull address is then unknown (all zero).
    // The band divisors follow the configuration (frequencyBand,
    // frequencyEU, dutyCycleEnabled, dutyCycleRatio, country) and the
    // maxima its dutyCyclePeriod.
    Gateway(uint64_t eui, int protocolVersion, const sockaddr_in* address);
    ~Gateway() override = default;
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    uint64_t eui() const { return key(); }
    NRV::Lock& lock() { return m_lock; }

    // --- Under the list lock -------------------------------------------------
    const sockaddr_in& pullAddress() const { return m_pullAddress; }
    void setPullAddress(const sockaddr_in& address) { m_pullAddress = address; }
    int protocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(int version) { m_protocolVersion = version; }
    uint64_t lastSeen() const { return m_lastSeen; }
    void setLastSeen(uint64_t nowMs) { m_lastSeen = nowMs; }

    // --- Clock references (take the gateway lock) ---------------------------
    void recordTmst(uint64_t tmst, uint64_t nowMs);
    void recordTmms(uint64_t tmms, uint64_t nowMs);
    // Both references become {0, now}: the gateway's clocks are unknown.
    void resetClockReferences(uint64_t nowMs);
    ClockReference tmstReference();
    ClockReference tmmsReference();
    // The gateway's tmst at monotonic time `nowMs`; 0 when not known.
    uint64_t estimateTmst(uint64_t nowMs);

    // --- Duty cycle (take the gateway lock) ---------------------------------
    // Charges a transmission of `durationMs` at `frequencyMhz` to its band.
    void consumeAirtime(double frequencyMhz, uint32_t durationMs);
    // Adds the time since the last refresh, divided by each band's divisor,
    // to the budgets (up to each maximum).
    void refreshDutyCycle(uint64_t nowMs);
    // May a window be booked: its start is not past, its band has the air
    // time, and no booked window of this gateway with a lower or equal
    // priority value overlaps it (overlapping ones of higher value are
    // cancelled).
    bool canSchedule(uint64_t startMs, uint64_t tmst, uint32_t durationMs, double frequencyMhz, uint8_t priority);
    // Does the frame being generated for the window at `startMs` collide
    // with a booked window of priority 0? Colliding windows of other
    // priorities are cancelled.
    bool isWindowFree(uint64_t startMs, uint64_t tmst, uint32_t durationMs);
    uint64_t bandBudget(std::size_t band);
    uint64_t bandMaximum(std::size_t band);
    uint32_t bandDivisor(std::size_t band);

    // --- Status and counters (no lock; the packet threads write them) -------
    GatewayStat status = GatewayStat::fresh();
    // The last distinct report as received; a report equal to it is a repeat.
    GatewayStat lastReport;
    GatewayCounters counters;
    // Figures as of the last statistics report.
    GatewayStat reportedStatus = GatewayStat::fresh();
    GatewayCounters reportedCounters;
    uint32_t statusReportCount = 0;
    // Averaged position; its sample count is the fix count.
    GatewayPositionAverage position;

private:
    NRV::Lock m_lock;
    sockaddr_in m_pullAddress{};
    uint64_t m_lastSeen = 0;
    int m_protocolVersion = 1;
    uint64_t m_lastRefresh = 0;
    ClockReference m_tmstReference;
    ClockReference m_tmmsReference;
    std::array<uint64_t, DUTY_CYCLE_BANDS> m_budget{};
    std::array<uint64_t, DUTY_CYCLE_BANDS> m_maximum{};
    std::array<uint32_t, DUTY_CYCLE_BANDS> m_divisor{};
};
