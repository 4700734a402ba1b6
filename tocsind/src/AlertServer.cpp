/*
 * Runs the alert daemon's loop. Each pass reads both clocks and fires the timers that are due. It
 * then polls the security event queue for at most the time to the next expiry and hands each
 * full-size record to the handlers subscribed to its kind. Timers live in a list kept sorted by
 * expiry, so firing takes a prefix and the wait reads the first later entry. init must succeed
 * before run, because run polls the descriptor that openQueue sets, and monitors may arm timers
 * and change subscriptions from inside their own callbacks.
 */
#include "AlertServer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "AlertHistory.h"
#include "ApiClient.h"
#include "MonitorRegistry.h"
#include "nrv/Logger.h"
#include "nrv/SecurityEvent.h"

#include "RadiusAcc.h"

// Reads the clocks once so that a timer armed before the first pass counts from a real now rather
// than from 0.
AlertServer::AlertServer() : wallClock_(nowSeconds) {
    beginPass();
}

// The queue is closed and unlinked, and the socket closed, only when they were opened; both fields
// start at -1.
AlertServer::~AlertServer() {
    if (queue_ != (mqd_t)-1) {
        mq_close(queue_);
        mq_unlink(NRV::SecurityEventQueue::name().c_str());
    }
    if (eventsSocket_ >= 0)
        close(eventsSocket_);
}

// Returns 0 if the clock cannot be read. For example, 12 s and 345,678,901 ns give 12,000 + 345 =
// 12,345 ms.
int64_t AlertServer::monotonicMillis() {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void AlertServer::beginPass() {
    now_ = monotonicMillis();
    wallTime_ = wallClock_();
}

// The attribute lines are informational only; a failing mq_getattr does not fail the open.
bool AlertServer::openQueue() {
    queue_ = NRV::SecurityEventQueue::open(O_RDONLY);
    if (queue_ == (mqd_t)-1)
        return false;
    struct mq_attr attributes;
    if (mq_getattr(queue_, &attributes) != 0) {
        NRV_LOG_INFO("mq_getattr");
    } else {
        NRV_LOG_INFO("Maximum # of messages on queue:   %ld\n", attributes.mq_maxmsg);
        NRV_LOG_INFO("Maximum message size:             %ld\n", attributes.mq_msgsize);
        NRV_LOG_INFO("# of messages currently in queue  %ld\n", attributes.mq_curmsgs);
    }
    NRV_LOG_DEBUG("Message queue opened");
    return true;
}

bool AlertServer::init() {
    NRV_LOG_INFO("alert server init");
    if (!AlertConfig::instance().load()) {
        NRV_LOG_ERROR("get config failed");
        return false;
    }
    AlertHistory::instance().setLimit();
    if (!openQueue()) {
        NRV_LOG_ERROR("open message queue failed");
        return false;
    }
    if (!MonitorRegistry::instance().init(*this)) {
        NRV_LOG_ERROR("init monitors failed");
        return false;
    }
    if (!RadiusAcc::instance().init()) {
        NRV_LOG_ERROR("init radius acc failed");
        return false;
    }
    if (!openEventsSocket()) {
        NRV_LOG_ERROR("init syslog events failed");
        return false;
    }
    return true;
}

bool AlertServer::run() {
    NRV_LOG_INFO("alert server run");
    // One buffer for the whole run; handlers see it only during their call.
    alignas(NRV::SecurityEvent) unsigned char record[RECORD_SIZE];
    // The clocks are refreshed before timers fire, so the handlers and the poll timeout of one
    // pass share the same now.
    for (;;) {
        beginPass();
        fireDueTimers();
        struct pollfd watched = {queue_, POLLIN, 0};
        // With no timer armed, nextWaitMs gives -1, so poll blocks until a record arrives.
        const int ready = poll(&watched, 1, nextWaitMs());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            NRV_LOG_ERROR("poll failed");
            return false;
        }
        // A timeout, or a wake without readable data, just starts the next pass, which fires
        // whatever came due meanwhile.
        if (ready == 0 || !(watched.revents & POLLIN))
            continue;
        const ssize_t size = mq_receive(queue_, reinterpret_cast<char*>(record), sizeof(record), nullptr);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            NRV_LOG_ERROR("mq_receive failed: %s", strerror(errno));
            return false;
        }
        if (size != RECORD_SIZE) {
            // A writer's mistake, not ours: drop it and keep serving the rest.
            NRV_LOG_WARNING("record of %zd bytes dropped", size);
            continue;
        }
        deliver(record);
    }
}

void AlertServer::fireDueTimers() {
    // Every due entry leaves the list before any handler runs: each timer
    // fires once, and one armed by a handler waits for the next pass.
    std::list<TimerEntry> due;
    // The list is sorted by expiry, so the due entries are exactly the prefix before the first
    // entry later than now; an expiry equal to now counts as due.
    auto firstLater = std::find_if(timers_.begin(), timers_.end(),
                                   [this](const TimerEntry& entry) { return entry.expiry > now_; });
    due.splice(due.end(), timers_, timers_.begin(), firstLater);
    for (const TimerEntry& entry : due)
        entry.handler->onAlarm(entry.timerId);
}

// Entries not later than now remain only if a handler armed one during fireDueTimers, for example
// with interval 0; they make poll return at once. With now 1000 and expiries 900 and 1500, the
// result is 500; a gap beyond INT_MAX is capped.
int AlertServer::nextWaitMs() const {
    if (timers_.empty())
        return -1;
    for (const TimerEntry& entry : timers_) {
        if (entry.expiry > now_)
            return static_cast<int>(std::min<int64_t>(entry.expiry - now_, INT_MAX));
    }
    return 0;
}

// The kind is the record's first four bytes, copied out with memcpy rather than read through a
// cast of the byte buffer.
void AlertServer::deliver(const void* record) {
    int32_t kind = 0;
    std::memcpy(&kind, record, sizeof(kind));
    NRV_LOG_DEBUG("msg '%d' received", kind);
    // A copy, so that handlers may change the subscriptions meanwhile.
    std::vector<OnMessage*> handlers;
    for (const Subscription& subscription : subscriptions_)
        if (subscription.kind == kind)
            handlers.push_back(subscription.handler);
    for (OnMessage* handler : handlers)
        handler->onMessage(record);
}

// The interval counts from the top of the current pass, not from a fresh clock read. A negative
// interval is refused, and 0 makes the timer due on the next pass.
bool AlertServer::addTimer(OnAlarm* handler, int32_t intervalMs, int32_t timerId) {
    if (!handler || intervalMs < 0)
        return false;
    TimerEntry entry{handler, now_, now_ + intervalMs, timerId};
    // Before the first later expiry: equal expiries keep arming order.
    auto later = std::find_if(timers_.begin(), timers_.end(),
                              [&entry](const TimerEntry& other) { return other.expiry > entry.expiry; });
    timers_.insert(later, entry);
    return true;
}

// Removes every entry that matches both the handler and the id; false when none matched.
bool AlertServer::removeTimer(OnAlarm* handler, int32_t timerId) {
    if (!handler || timers_.empty())
        return false;
    const std::size_t before = timers_.size();
    timers_.remove_if([&](const TimerEntry& entry) { return entry.handler == handler && entry.timerId == timerId; });
    return timers_.size() != before;
}

// A duplicate handler and kind pair is not added again but still reports success, so a handler is
// called at most once per record of that kind.
bool AlertServer::subscribe(OnMessage* handler, int32_t kind) {
    if (!handler)
        return false;
    for (const Subscription& subscription : subscriptions_)
        if (subscription.handler == handler && subscription.kind == kind)
            return true;
    subscriptions_.push_back({handler, kind});
    return true;
}

// False both when the list is empty and when the pair was not subscribed.
bool AlertServer::unsubscribe(OnMessage* handler, int32_t kind) {
    if (!handler || subscriptions_.empty())
        return false;
    const std::size_t before = subscriptions_.size();
    subscriptions_.erase(std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                                        [&](const Subscription& subscription) {
                                            return subscription.handler == handler && subscription.kind == kind;
                                        }),
                         subscriptions_.end());
    return subscriptions_.size() != before;
}
