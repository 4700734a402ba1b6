#pragma once
// Publish and subscribe of the base library: a publisher hands every value it
// notifies to its subscribers, in ascending address order. The publisher
// does not own its subscribers; a subscriber unsubscribes before it goes.
#include <exception>
#include <set>
#include <string>

#include "nrv/AutoPtr.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"

namespace NRV {

template <typename T>
class Subscriber {
public:
    Subscriber() = default;
    virtual ~Subscriber() = default;
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    virtual void update(const T& data) = 0;
    // Only used to name the subscriber in log lines.
    const std::string& getName() const { return m_name; }

protected:
    std::string m_name;
};

template <typename T>
class Publisher {
public:
    Publisher() : m_lock(new Lock()) {}
    virtual ~Publisher() = default;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // A second subscription of the same subscriber changes nothing.
    void subscribe(Subscriber<T>* subscriber) {
        LockGuard guard(*m_lock);
        m_subscribers.insert(subscriber);
    }
    void unsubscribe(Subscriber<T>* subscriber) {
        LockGuard guard(*m_lock);
        m_subscribers.erase(subscriber);
    }

    // Calls update on every subscriber with the lock held, so a subscriber
    // is never removed while it is being called. One that throws is logged
    // and the others are still called.
    virtual void notify(const T& data) {
        LockGuard guard(*m_lock);
        const std::set<Subscriber<T>*> subscribers = m_subscribers;
        for (Subscriber<T>* subscriber : subscribers) {
            try {
                subscriber->update(data);
            } catch (const std::exception&) {
                logFailure(subscriber);
            } catch (...) {
                logFailure(subscriber);
            }
        }
    }

private:
    static void logFailure(Subscriber<T>* subscriber) {
        NRV_LOG_WARNING("Publisher| exception caught while updating subscriber %s (%p)",
                        subscriber->getName().c_str(), static_cast<void*>(subscriber));
    }

    AutoPtr<Lock> m_lock;
    std::set<Subscriber<T>*> m_subscribers;
};

}  // namespace NRV
