#pragma once
// The alert daemon's core: the event loop that fires the monitors' one-shot
// timers and hands each security event record from the queue to the
// monitors subscribed to its kind, and the dispatcher that turns
// notifications into trap requests, SMS, e-mail and history lines.
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <mqueue.h>

#include "AlertConfig.h"
#include "Monitor.h"
#include "Notify.h"

class AlertServer {
public:
    struct TimerEntry {
        OnAlarm* handler;
        int64_t start;   // the server's now when armed (ms)
        int64_t expiry;  // ms on the same clock
        int32_t timerId;
    };
    struct Subscription {
        OnMessage* handler;
        int32_t kind;
    };

    // The record size on the queue; anything else is logged and dropped.
    static constexpr long RECORD_SIZE = 392;

    AlertServer();
    virtual ~AlertServer();
    AlertServer(const AlertServer&) = delete;
    AlertServer& operator=(const AlertServer&) = delete;

    // Configuration, history limit, queue, monitors, RADIUS accounting and
    // events socket, in this order; false with the failing step's text logged.
    bool init();
    // The loop; returns only on a poll or receive error, always false.
    bool run();

    // Monitors' timers (one-shot) and subscriptions. The handlers are not owned.
    bool addTimer(OnAlarm* handler, int32_t intervalMs, int32_t timerId);
    bool removeTimer(OnAlarm* handler, int32_t timerId);
    bool subscribe(OnMessage* handler, int32_t kind);
    bool unsubscribe(OnMessage* handler, int32_t kind);

    // Milliseconds of the monotonic clock at the top of the current pass
    // (64-bit: no wrap) and the wall time (seconds since the epoch) of the
    // same pass. Monitors read these instead of the clocks.
    int64_t now() const { return now_; }
    time_t wallTime() const { return wallTime_; }
    static int64_t monotonicMillis();
    // The wall clock read at this moment. A pass may wait long in poll, so
    // what is dated when it is written (texts, history) reads this instead
    // of the pass's wall time.
    time_t currentWallTime() const { return wallClock_(); }

    // --- notification dispatch (AlertDispatch.cpp) ---
    // True when the record was handled (also when its alert is disabled);
    // false for an unsupported or undescribed type. Virtual so that a test
    // can record what its monitor notifies.
    virtual bool notify(const Notify& record);
    std::string eventName(const Notify& record) const;
    bool sendTrap(const Notify& record);
    bool setAlarmLed(const Notify& record);
    bool forwardEvent(const Notify& record);
    void writeEventLine(int32_t severity, int32_t facility, const std::string& tag,
                        const std::string& text);
    bool openEventsSocket();
    bool forwardToRadius(const Notify& record);

    // --- SMS and e-mail (AlertMessages.cpp) ---
    bool sendSms(const Notify& record, const std::vector<Recipient>& recipients);
    bool sendEmail(const Notify& record, const std::vector<Recipient>& recipients);

    // --- one loop pass in pieces: run() is these in a loop; tests drive them ---
    // Reads the clocks into now and wall time.
    void beginPass();
    // Takes every due timer off the list, then calls their handlers in order.
    void fireDueTimers();
    // The poll wait after fireDueTimers: -1 with no timers, else ms to the
    // next later expiry, 0 when everything left is already due.
    int nextWaitMs() const;
    // Hands `record` (392 bytes) to the handlers subscribed to its kind.
    void deliver(const void* record);

    // --- test seams ---
    void setNowForTest(int64_t nowMs) { now_ = nowMs; }
    void setWallTimeForTest(time_t seconds) { wallTime_ = seconds; }
    // The wall clock that passes and currentWallTime read from now on.
    void setWallClockForTest(std::function<time_t()> clock) { wallClock_ = std::move(clock); }
    const std::list<TimerEntry>& timers() const { return timers_; }
    const std::vector<Subscription>& subscriptions() const { return subscriptions_; }
    int eventsSocket() const { return eventsSocket_; }

protected:
    // Opens the security event queue for reading; false on failure.
    bool openQueue();

    mqd_t queue_ = (mqd_t)-1;
    int eventsSocket_ = -1;
    int64_t now_ = 0;
    time_t wallTime_ = 0;
    std::function<time_t()> wallClock_;
    std::list<TimerEntry> timers_;
    std::vector<Subscription> subscriptions_;
};
