#pragma once
// Process-wide objects made on first use: the first caller makes the object
// under the class's own lock, later callers read it without taking the lock,
// and it lives until the process ends.
#include <atomic>

#include "nrv/Lock.h"

namespace NRV {

template <typename T, typename Make>
T& makeOnFirstUse(std::atomic<T*>& slot, Lock& lock, Make make) {
    T* object = slot.load(std::memory_order_acquire);
    if (object != nullptr) return *object;
    LockGuard guard(lock);
    object = slot.load(std::memory_order_relaxed);
    if (object == nullptr) {
        object = make();
        slot.store(object, std::memory_order_release);
    }
    return *object;
}

// The same for a class that needs its lock for nothing else: the slot and
// the lock belong to this one caller.
template <typename T, typename Make>
T& makeOnFirstUse(Make make) {
    static std::atomic<T*> slot{nullptr};
    static Lock lock;
    return makeOnFirstUse(slot, lock, make);
}

}  // namespace NRV
