#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "nrv/AutoPtr.h"
#include "nrv/Lock.h"

TEST(Lock, IsReentrantForItsHolder) {
    NRV::Lock lock;
    lock.lock();
    lock.lock();  // a second take by the holder must not dead-lock
    std::atomic<bool> taken{false};
    std::thread other([&] {
        NRV::LockGuard guard(lock);
        taken = true;
    });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load()) << "held once more: others must still wait";
    lock.unlock();
    other.join();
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
    EXPECT_TRUE(condition->wait(5000));
    lock.unlock();
    signaller.join();
}

TEST(AutoPtr, DeletesArraysAndSingleObjects) {
    static int destroyed = 0;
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
