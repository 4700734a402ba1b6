// A gateway record: construction from the configuration, clock references,
// duty-cycle accounting and the conflict tests against the schedule.
#include "Lora/Gateway.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "ConfigValues.h"
#include "Lora/ChannelPlan.h"
#include "Lora/TransmitSchedule.h"
#include "Util/Clock.h"
#include "nrv/Logger.h"

namespace {

using Lora::TransmitWindow;
using Lora::transmitSchedule;

// Band divisors (duty cycle 1/divisor) before the configuration is applied:
// 0.1 %, 1 %, 10 %, 1 %.
constexpr uint32_t DEFAULT_DIVISORS[DUTY_CYCLE_BANDS] = {1000, 100, 10, 100};
// Without a dutyCyclePeriod key, each band's budget is counted over one hour.
constexpr uint64_t DEFAULT_DUTY_CYCLE_PERIOD_MINUTES = 60;
constexpr uint64_t MS_PER_MINUTE = 60000;
// The EU868 sub-band g (865.5 - 867.5 MHz) allows 1 % in band 0.
constexpr uint64_t EU868_ONE_PERCENT_LOW = 865500000;
constexpr uint64_t EU868_ONE_PERCENT_HIGH = 867500000;
// Band 3 at low power has no duty-cycle limit.
constexpr int64_t LOW_POWER_LIMIT_DBM = 7;
constexpr int64_t DEFAULT_MAX_TX_POWER_DBM = 14;

// Floors 1/ratio to get the divisor: 0.25 gives 4 and 0.3 gives 3. A missing, non-double or
// non-positive ratio gives 100, and a ratio so small that the divisor would pass the uint32 range
// is clamped to the uint32 maximum.
uint32_t dutyCycleDivisorOfRatio() {
    const Json::Value* ratio = ConfigValues::member("lora", "dutyCycleRatio");
    if (ratio == nullptr || !ratio->isDouble() || !(ratio->asDouble() > 0)) return 100;
    const double divisor = std::floor(1.0 / ratio->asDouble());
    return divisor >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                            : static_cast<uint32_t>(divisor);
}

// Starts from the defaults and lets the frequency band adjust them. RU864 clears the divisors of
// bands 1 to 3, which makes them unrestricted. EU868 raises band 0 to 1 % when frequencyEU lies in
// sub-band g. Any other band applies band 0's configured ratio only when dutyCycleEnabled is set.
std::array<uint32_t, DUTY_CYCLE_BANDS> configuredDivisors() {
    std::array<uint32_t, DUTY_CYCLE_BANDS> divisors;
    std::copy(std::begin(DEFAULT_DIVISORS), std::end(DEFAULT_DIVISORS), divisors.begin());
    const std::string band = ConfigValues::text("lora", "frequencyBand");
    if (band == "RU864") {
        divisors[1] = divisors[2] = divisors[3] = 0;
    } else if (band == "EU868") {
        uint64_t frequency = 0;
        if (ConfigValues::readUnsigned("lora", "frequencyEU", frequency) && frequency >= EU868_ONE_PERCENT_LOW &&
            frequency <= EU868_ONE_PERCENT_HIGH)
            divisors[0] = 100;
    } else if (ConfigValues::isTrue("lora", "dutyCycleEnabled")) {
        divisors[0] = dutyCycleDivisorOfRatio();
        // Only for this country is band 1 widened to 10 %.
        if (ConfigValues::text("lora", "country") == "ISRAEL") divisors[1] = 10;
    }
    return divisors;
}

// The window over which each band's budget is counted; without the key a
// band would get no budget at all and every restricted downlink would be
// refused.
uint64_t dutyCyclePeriodMs() {
    uint64_t minutes = DEFAULT_DUTY_CYCLE_PERIOD_MINUTES;
    const Json::Value* period = ConfigValues::member("lora", "dutyCyclePeriod");
    if (period != nullptr && period->isUInt64()) minutes = period->asUInt64();
    // 30 minutes gives 1,800,000 ms; a value that is not an unsigned 64-bit integer keeps the
    // default.
    return minutes * MS_PER_MINUTE;
}

int64_t maxTxPower() {
    const Json::Value* power = ConfigValues::member("lora", "maxTxPower");
    // Missing or non-integer settings fall back to 14 dBm.
    return power != nullptr && power->isInt64() ? power->asInt64() : DEFAULT_MAX_TX_POWER_DBM;
}

bool isDutyCycleEnforced() {
    // Duty-cycle accounting is skipped entirely when there is no channel plan or the plan disables
    // it.
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    return plan != nullptr && plan->isDutyCycleEnabled();
}

uint32_t toHz(double frequencyMhz) {
    // Rounds to the nearest hertz, so 868.1 MHz gives 868100000; a result outside the uint32 range
    // becomes 0.
    const long long hz = std::llround(frequencyMhz * 1000000.0);
    return hz < 0 || hz > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(hz);
}

// The band of a frequency, or DUTY_CYCLE_BANDS when there is no plan or the
// plan answers a band it does not have.
std::size_t dutyCycleBand(double frequencyMhz) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr) return DUTY_CYCLE_BANDS;
    const std::size_t band = plan->getDutyCycleBand(toHz(frequencyMhz));
    return band < DUTY_CYCLE_BANDS ? band : DUTY_CYCLE_BANDS;
}

bool within(uint64_t value, uint64_t first, uint64_t last) { return value >= first && value <= last; }

bool intervalsMeet(uint64_t firstA, uint64_t lastA, uint64_t firstB, uint64_t lastB) {
    // The intervals are closed: a window ending at 1000 and one starting at 1000 meet.
    return firstA <= lastB && firstB <= lastA;
}

// A cancelled window never goes on air and blocks nothing.
bool isCancelled(const TransmitWindow& window) { return window.devAddr == 0 && window.duration == 0; }

}  // namespace

Gateway::Gateway(uint64_t eui, int protocolVersion, const sockaddr_in* address)
    : BinarySearchVector::ElementTemplate<unsigned long long>(eui), m_protocolVersion(protocolVersion) {
    // Without an address, the pull address keeps its default value.
    if (address != nullptr) m_pullAddress = *address;
    position.length = POSITION_THRESHOLD;
    m_divisor = configuredDivisors();
    const uint64_t period = dutyCyclePeriodMs();
    for (std::size_t band = 0; band < DUTY_CYCLE_BANDS; ++band) {
        // The cap is one period's share: with the default hour and divisor 1000, band 0 may hold
        // at most 3600 ms.
        m_maximum[band] = m_divisor[band] != 0 ? period / m_divisor[band] : UNRESTRICTED_BUDGET_MS;
        // Restricted bands earn their budget from 0; an unrestricted band
        // has nothing to earn.
        m_budget[band] = m_divisor[band] != 0 ? 0 : UNRESTRICTED_BUDGET_MS;
    }
}

void Gateway::recordTmst(uint64_t tmst, uint64_t nowMs) {
    NRV::LockGuard guard(m_lock);
    // A reference pairs a gateway counter value with the local monotonic time it was seen at, for
    // use by estimateTmst.
    m_tmstReference = {tmst, nowMs};
}

void Gateway::recordTmms(uint64_t tmms, uint64_t nowMs) {
    NRV::LockGuard guard(m_lock);
    m_tmmsReference = {tmms, nowMs};
}

void Gateway::resetClockReferences(uint64_t nowMs) {
    NRV::LockGuard guard(m_lock);
    m_tmstReference = {0, nowMs};
    m_tmmsReference = {0, nowMs};
}

ClockReference Gateway::tmstReference() {
    NRV::LockGuard guard(m_lock);
    return m_tmstReference;
}

ClockReference Gateway::tmmsReference() {
    NRV::LockGuard guard(m_lock);
    return m_tmmsReference;
}

uint64_t Gateway::estimateTmst(uint64_t nowMs) {
    const ClockReference reference = tmstReference();
    // Without a known reference the answer is 0, which canSchedule and isWindowFree treat as no
    // counter time and skip.
    if (!reference.isKnown()) return 0;
    const uint64_t elapsedMs = nowMs > reference.clockMs ? nowMs - reference.clockMs : 0;
    // The counter runs in microseconds, so elapsed milliseconds are scaled by 1000: reference
    // 5,000,000 at 1000 ms, with now at 1250 ms, gives 5,250,000. A local clock behind the
    // reference counts as no time elapsed.
    return reference.gatewayTime + elapsedMs * 1000;
}

void Gateway::consumeAirtime(double frequencyMhz, uint32_t durationMs) {
    NRV::LockGuard guard(m_lock);
    if (!isDutyCycleEnforced()) return;
    const std::size_t band = dutyCycleBand(frequencyMhz);
    if (band >= DUTY_CYCLE_BANDS) return;
    // Band 3 is not charged while the configured maximum power is 7 dBm or lower.
    if (band == 3 && maxTxPower() <= LOW_POWER_LIMIT_DBM) {
        NRV_LOG_INFO("Using Low Power Variable Duty Band, no restriction");
        return;
    }
    // Saturates at 0: a budget of 50 ms charged 80 ms becomes 0, not a wrapped value.
    m_budget[band] = m_budget[band] > durationMs ? m_budget[band] - durationMs : 0;
    NRV_LOG_INFO("Update DC Band: %d Duration: %d time-on-air available: %llu ms", static_cast<int>(band),
                 static_cast<int>(durationMs), static_cast<unsigned long long>(m_budget[band]));
}

void Gateway::refreshDutyCycle(uint64_t nowMs) {
    NRV::LockGuard guard(m_lock);
    if (!isDutyCycleEnforced()) return;
    // The first call only records the time. Later calls credit each restricted band with elapsed /
    // divisor ms, capped at its maximum: at divisor 100, 10 s elapsed earn 100 ms.
    if (m_lastRefresh != 0 && nowMs > m_lastRefresh) {
        const uint64_t elapsed = nowMs - m_lastRefresh;
        for (std::size_t band = 0; band < DUTY_CYCLE_BANDS; ++band) {
            if (m_divisor[band] == 0) {
                m_budget[band] = UNRESTRICTED_BUDGET_MS;
                continue;
            }
            m_budget[band] = std::min(m_budget[band] + elapsed / m_divisor[band], m_maximum[band]);
        }
    }
    // Recorded even when nowMs is not later, so a clock step back restarts the interval from
    // there.
    m_lastRefresh = nowMs;
}

bool Gateway::canSchedule(uint64_t startMs, uint64_t tmst, uint32_t durationMs, double frequencyMhz,
                          uint8_t priority) {
    NRV::LockGuard guard(m_lock);
    // Rejects any start already behind the local monotonic clock.
    if (startMs < monotonicMs()) {
        NRV_LOG_WARNING("Attempt to schedule downlink in the past");
        return false;
    }
    if (!ConfigValues::isTrue("test", "disableDutyCycle") && isDutyCycleEnforced()) {
        const std::size_t band = dutyCycleBand(frequencyMhz);
        // The budget is only checked here; deducting the airtime is left to consumeAirtime. A
        // frequency with no band passes this check.
        if (band < DUTY_CYCLE_BANDS && m_budget[band] < durationMs) return false;
    }

    const uint64_t gatewayEui = eui();
    const uint64_t end = startMs + durationMs;
    const uint64_t tmstEnd = tmst + 1000ull * durationMs;
    bool free = true;
    // The check and the cancellations happen in one call on the schedule, while m_lock is still
    // held.
    transmitSchedule().withWindows([&](std::vector<TransmitWindow>& windows) {
        auto collides = [&](const TransmitWindow& booked) {
            if (booked.gatewayEui != gatewayEui || isCancelled(booked)) return false;
            // Two windows collide when their local times meet, or when both carry a counter time,
            // the booked one is not GPS-timed, and their counter spans meet.
            if (intervalsMeet(booked.start, booked.start + booked.duration, startMs, end)) return true;
            return tmst != 0 && booked.tmst != 0 && !booked.gpsTime &&
                   intervalsMeet(booked.tmst, booked.tmst + 1000ull * booked.duration, tmst, tmstEnd);
        };
        // Nothing is displaced unless the new window is actually booked.
        for (const TransmitWindow& booked : windows)
            if (collides(booked) && booked.priority <= priority) free = false;
        if (!free) return;
        for (TransmitWindow& booked : windows)
            if (collides(booked)) booked.cancel();
    });
    return free;
}

// Unlike canSchedule, this checks neither the start time nor the duty-cycle budget; only booked
// windows of priority 0 block, and colliding ones of any other priority are cancelled.
bool Gateway::isWindowFree(uint64_t startMs, uint64_t tmst, uint32_t durationMs) {
    NRV::LockGuard guard(m_lock);
    const uint64_t gatewayEui = eui();
    const uint64_t end = startMs + durationMs;
    const uint64_t tmstEnd = tmst + 1000ull * durationMs;
    bool free = true;
    transmitSchedule().withWindows([&](std::vector<TransmitWindow>& windows) {
        auto collides = [&](const TransmitWindow& booked) {
            if (booked.gatewayEui != gatewayEui || booked.start == startMs || isCancelled(booked)) return false;
            const uint64_t bookedEnd = booked.start + booked.duration;
            // Local times meet when either end of the booked window lies within the new span. A
            // booked window with the same start is never counted, and when both counter times are
            // set the counter spans must meet as well.
            const bool clockMeets = within(booked.start, startMs, end) || within(bookedEnd, startMs, end);
            if (tmst == 0 || booked.tmst == 0) return clockMeets;
            const uint64_t bookedTmstEnd = booked.tmst + 1000ull * booked.duration;
            return clockMeets && (within(booked.tmst, tmst, tmstEnd) || within(bookedTmstEnd, tmst, tmstEnd));
        };
        for (const TransmitWindow& booked : windows)
            if (collides(booked) && booked.priority == 0) free = false;
        if (!free) return;
        for (TransmitWindow& booked : windows)
            if (collides(booked)) booked.cancel();
    });
    return free;
}

uint64_t Gateway::bandBudget(std::size_t band) {
    NRV::LockGuard guard(m_lock);
    // Out-of-range bands read as 0, as they do in bandDivisor, where 0 otherwise marks an
    // unrestricted band.
    return band < DUTY_CYCLE_BANDS ? m_budget[band] : 0;
}

uint64_t Gateway::bandMaximum(std::size_t band) {
    NRV::LockGuard guard(m_lock);
    return band < DUTY_CYCLE_BANDS ? m_maximum[band] : 0;
}

uint32_t Gateway::bandDivisor(std::size_t band) {
    NRV::LockGuard guard(m_lock);
    return band < DUTY_CYCLE_BANDS ? m_divisor[band] : 0;
}
