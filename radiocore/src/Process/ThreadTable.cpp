#include "Process/ThreadTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits.h>
#include <mutex>
#include <exception>
#include <new>

#include "Process/PendingServices.h"
#include "Process/WorkerThreads.h"
#include "Redundancy/RedundancyThreads.h"
#include "nrv/Logger.h"

namespace {

// The table sizes are those of the 32-bit board; this process also runs on
// 64-bit hosts, whose frames (and the libraries' frames: SQLite, jsoncpp,
// libc's printf) are much larger. A stack never gets less than this.
constexpr std::size_t MINIMUM_STACK_SIZE = 256 * 1024;

std::mutex runningMutex;
std::condition_variable runningChanged;
std::size_t runningCount = 0;

struct Launch {
    ThreadEntry entry;
    void* argument;
};

void threadEnded() {
    std::lock_guard<std::mutex> guard(runningMutex);
    --runningCount;
    runningChanged.notify_all();
}

void* runCounted(void* launchPointer) {
    Launch launch = *static_cast<Launch*>(launchPointer);
    delete static_cast<Launch*>(launchPointer);
    void* result = nullptr;
    try {
        result = launch.entry(launch.argument);
    } catch (const std::exception& exception) {
        // The loops catch the server's own exceptions; anything else would
        // end the whole process here.
        NRV_LOG_ERROR("Thread ended by an unexpected exception: %s", exception.what());
    }
    threadEnded();
    return result;
}

int start(ThreadDescriptor& descriptor, void* argument) {
    if (descriptor.entry == nullptr) return EINVAL;
    Launch* launch = new (std::nothrow) Launch{descriptor.entry, argument};
    if (launch == nullptr) return ENOMEM;

    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result != 0) {
        delete launch;
        return result;
    }
    const std::size_t stackSize =
        std::max<std::size_t>({descriptor.stackSize, MINIMUM_STACK_SIZE, static_cast<std::size_t>(PTHREAD_STACK_MIN)});
    result = pthread_attr_setstacksize(&attributes, stackSize);
    if (result == 0) result = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (result == 0) {
        // Counted before it exists, so a waiter never misses a thread that
        // is just starting.
        {
            std::lock_guard<std::mutex> guard(runningMutex);
            ++runningCount;
        }
        result = pthread_create(&descriptor.handle, &attributes, runCounted, launch);
        if (result != 0) threadEnded();
    }
    pthread_attr_destroy(&attributes);
    if (result != 0) delete launch;
    return result;
}

ThreadDescriptor* table() {
    static ThreadDescriptor threads[WORKER_THREAD_COUNT] = {
        {WORKER_STACK_SIZE, {}, nullptr},  // command thread, chosen at start
        {WORKER_STACK_SIZE, {}, GatewayDownstreamReceive},
        {WORKER_STACK_SIZE, {}, TimeThread},
        {WORKER_STACK_SIZE, {}, MqttThread},
        {WORKER_STACK_SIZE, {}, KelpThread},
        {WORKER_STACK_SIZE, {}, AppDataReceive},
        {WORKER_STACK_SIZE, {}, DbBackupThread},
        {WORKER_STACK_SIZE, {}, BeaconThread},
        {WORKER_STACK_SIZE, {}, MonitorThread},
        {WORKER_STACK_SIZE, {}, SpectralScanThread},
        {WORKER_STACK_SIZE, {}, RedundancyPrimaryThread},
        {WORKER_STACK_SIZE, {}, RedundancySecondaryThread},
        {WORKER_STACK_SIZE, {}, PellmarConsoleThread},
    };
    return threads;
}

}  // namespace

ThreadDescriptor& workerThread(WorkerThread which) { return table()[which]; }

int startDetachedThread(ThreadDescriptor& descriptor) { return start(descriptor, nullptr); }

int startDetachedThreadWithArgument(ThreadDescriptor& descriptor, void* argument) {
    return start(descriptor, argument);
}

std::size_t runningThreadCount() {
    std::lock_guard<std::mutex> guard(runningMutex);
    return runningCount;
}

bool waitForThreadsToEnd(uint64_t timeoutMs) {
    std::unique_lock<std::mutex> guard(runningMutex);
    return runningChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [] { return runningCount == 0; });
}
