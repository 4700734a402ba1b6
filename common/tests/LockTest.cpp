#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "nrv/AutoPtr.h"
#include "nrv/Lock.h"

TEST(Lock, IsReentrantForItsHolder) {
    NRV::Lock lock;
    // What another thread finds when it tries the lock once.
    const auto othersMayTake = [&lock] {
        bool taken = false;
        std::thread other([&] {
            taken = lock.tryLock();
            if (taken) lock.unlock();
        });
        other.join();
        return taken;
    };
    lock.lock();
    lock.lock();  // a second take by the holder must not dead-lock
    lock.unlock();
    EXPECT_FALSE(othersMayTake()) << "held once more: others must still wait";
    lock.unlock();
    EXPECT_TRUE(othersMayTake());

    // A thread that waits for the lock gets it once the holder lets go.
    lock.lock();
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        NRV::LockGuard guard(lock);
        taken = true;
    });
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
}

TEST(Condition, SignalWakesAWaiterAndTimeoutsReturnFalse) {
    NRV::Lock lock;
    NRV::AutoPtr<NRV::Condition> condition(lock.createCondition());
    lock.lock();
    EXPECT_FALSE(condition->wait(20));
    lock.unlock();

    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        condition->signal();
    });
    lock.lock();
    EXPECT_TRUE(condition->wait(60000));
    lock.unlock();
    signaller.join();
}

TEST(AutoPtr, DeletesArraysAndSingleObjects) {
    static int destroyed;
    destroyed = 0;  // a static: each run of the test counts afresh
    struct Probe {
        ~Probe() { ++destroyed; }
    };
    { NRV::AutoPtr<Probe> one(new Probe); }
    EXPECT_EQ(1, destroyed);
    { NRV::AutoPtr<Probe> many(new Probe[3], true); }
    EXPECT_EQ(4, destroyed);
    NRV::AutoPtr<Probe> kept(new Probe);
    delete kept.release();
    EXPECT_EQ(5, destroyed);
}
