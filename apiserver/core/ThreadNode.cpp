/*
 * Runs a worker loop that wakes every 200 ms and collects whenever a refresh is pending. Each
 * result is stamped on a copy, stored under the data lock with the collection counter raised,
 * broadcast on the condition, then passed to notify(). Readers copy the stored data under the same
 * lock; getData() may first wait for the counter to move. The expiry rule is applied to each copy,
 * never to the stored value. The timing fields are atomics, updated outside the lock.
 */
#include "core/ThreadNode.h"

#include <ctime>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

namespace NRV {
namespace API {

namespace {

const uint32_t POLL_INTERVAL_MS = 200;
// The initial period and expiry time. An expiry of 1000 µs on the wall clock lies in the past, so
// a read before the first collection counts as expired.
const uint64_t DEFAULT_PERIOD_MICROS = 1000;

// Applies `change` to an object, or to every object element of an array.
template <typename Change>
void forEachObject(Json::Value& value, Change change) {
    if (value.isObject()) {
        change(value);
    } else if (value.isArray()) {
        for (Json::Value& element : value) {
            if (element.isObject()) change(element);
        }
    }
}

}  // namespace

// m_refreshed is built from m_dataLock, so this relies on m_dataLock being declared before
// m_refreshed in the class.
ThreadNode::ThreadNode(const std::string& name, Json::ValueType dataType, int expiryMode, bool timestamped)
    : Thread(name, true),
      m_timestamped(timestamped),
      m_expiryMode(expiryMode),
      m_dataType(dataType),
      m_refreshPending(false),
      m_onDemand(false),
      m_lastUpdate(0),
      m_refreshPeriod(DEFAULT_PERIOD_MICROS),
      m_expiry(DEFAULT_PERIOD_MICROS),
      m_data(dataType),
      m_collections(0),
      m_dataLock(new Lock()),
      m_refreshed(m_dataLock->createCondition()) {}

ThreadNode::~ThreadNode() {
    // The worker uses the members below; it must be gone before they are.
    Thread::stop();
    Thread::wait();
}

// Setting the flag before the thread starts makes the first loop pass collect without waiting for
// a read.
bool ThreadNode::start() {
    m_refreshPending = true;
    return Thread::start();
}

void ThreadNode::stop() { Thread::stop(); }

void ThreadNode::run() {
    while (!isCanceled()) {
        // The request is taken before collecting, so one that arrives while
        // a collection runs gets a collection of its own rather than being
        // cleared with the running one (its reader would wait in vain).
        if (m_refreshPending.exchange(false)) {
            // With the on-demand request served, a node with period 0 stops asking for collections
            // on reads until the next requestRefresh() or setRefreshPeriod(0).
            m_onDemand = false;
            const Json::Value result = collect();
            refresh(result);
            // Subscribers are told only after the result is stored, so a reader woken by the
            // broadcast already sees it.
            notify(result);
        }
        sleep(POLL_INTERVAL_MS);
    }
}

void ThreadNode::refresh(const Json::Value& result) {
    const uint64_t now = NRV::System::timeMicros();
    m_lastUpdate = now;
    // With a 5000 ms period this is now + 5 000 000 µs.
    m_expiry = now + m_refreshPeriod.load();
    // Stamping a copy outside the lock keeps the lock held only for the swap.
    Json::Value stamped = result;
    stampData(stamped);
    {
        LockGuard guard(*m_dataLock);
        m_data.swap(stamped);
        // Raised under the lock that getData() reads it under, so a waiter cannot miss a
        // collection.
        ++m_collections;
    }
    NRV_LOG_TRACE("[%s] Signaling refresh", getName().c_str());
    m_refreshed->broadcast();
}

void ThreadNode::stampData(Json::Value& value) const {
    if (!m_timestamped) return;
    const std::time_t now = static_cast<std::time_t>(NRV::System::timeMicros() / 1000000);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    const std::string stamp = Text::date(utc, Text::DATE_FORMAT_UTC);
    forEachObject(value, [&stamp](Json::Value& object) {
        // A result built from peekData() may carry the expiry mark, which a fresh collection must
        // not keep.
        object.removeMember("expired");
        object["timestamp"] = stamp;
    });
}

Json::Value ThreadNode::getData(uint32_t timeoutMs) {
    // A node with period 0 that is not on demand asks for nothing, so its readers wait only if a
    // request is already pending.
    if (m_refreshPeriod.load() != 0 || m_onDemand.load()) m_refreshPending = true;
    Json::Value copy;
    {
        LockGuard guard(*m_dataLock);
        if (timeoutMs != 0 && m_refreshPending.load()) {
            // Signals left from earlier collections must not end the wait:
            // only a collection stored after this point does.
            const uint64_t seen = m_collections;
            // The monotonic clock keeps a wall-clock change from stretching or cutting the wait;
            // 1500 ms gives a deadline 1 500 000 µs ahead.
            const uint64_t deadline = NRV::System::monoTimeMicros() + uint64_t(timeoutMs) * 1000;
            while (m_collections == seen) {
                const uint64_t now = NRV::System::monoTimeMicros();
                if (now >= deadline) break;
                // The remaining time is rounded up to whole milliseconds, so 1 µs left waits 1 ms
                // rather than 0. The loop also absorbs wakeups that come without a new collection.
                m_refreshed->wait(static_cast<uint32_t>((deadline - now + 999) / 1000));
            }
        }
        copy = m_data;
    }
    applyExpiry(copy);
    return copy;
}

Json::Value ThreadNode::peekData() const {
    Json::Value copy;
    {
        LockGuard guard(*m_dataLock);
        copy = m_data;
    }
    applyExpiry(copy);
    return copy;
}

void ThreadNode::applyExpiry(Json::Value& value) const {
    // Period 0 means the data never expires. Any mode other than MARK or EMPTY leaves the copy
    // unchanged.
    if (m_refreshPeriod.load() == 0 || m_expiry.load() >= NRV::System::timeMicros()) return;
    NRV_LOG_TRACE("[%s] data has expired", getName().c_str());
    if (m_expiryMode == EXPIRY_MARK) {
        forEachObject(value, [](Json::Value& object) { object["expired"] = true; });
    } else if (m_expiryMode == EXPIRY_EMPTY && (value.isObject() || value.isArray())) {
        // An empty object or array of the same type; scalar data is left as it is.
        value = Json::Value(value.type());
    }
}

// The counter is not raised and nothing is broadcast, so a waiting reader keeps waiting for a real
// collection.
bool ThreadNode::setData(const Json::Value& data) {
    if (data.type() != m_dataType) return false;
    {
        LockGuard guard(*m_dataLock);
        m_data = data;
    }
    const uint64_t now = NRV::System::timeMicros();
    m_lastUpdate = now;
    m_expiry = now + m_refreshPeriod.load();
    return true;
}

void ThreadNode::requestRefresh() {
    m_refreshPending = true;
    m_onDemand = true;
}

void ThreadNode::setRefreshPeriod(uint32_t periodMs) {
    // Multiplied in 64 bits so large periods do not overflow.
    m_refreshPeriod = uint64_t(periodMs) * 1000;
    // Recomputed from the last update so the new period applies to data already held.
    m_expiry = m_lastUpdate.load() + m_refreshPeriod.load();
    m_onDemand = periodMs == 0;
}

}  // namespace API
}  // namespace NRV
