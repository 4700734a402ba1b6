#pragma once
// The network server's threads: descriptors, the table of worker threads and
// the two ways of starting a descriptor as a detached POSIX thread.
//
// Threads are detached, yet the process knows how many it started are still
// running, so that the shut-down can wait for them before it frees what they
// use.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

using ThreadEntry = void* (*)(void*);

// Stack sizes of the board (a 32-bit system).
constexpr uint32_t WORKER_STACK_SIZE = 32708;
constexpr uint32_t PACKET_THREAD_STACK_SIZE = 49152;

struct ThreadDescriptor {
    uint32_t stackSize = WORKER_STACK_SIZE;
    pthread_t handle{};
    ThreadEntry entry = nullptr;
};

// Positions in the worker table.
enum WorkerThread {
    COMMAND_THREAD,  // entry chosen by start-up: standard-input or UDP console
    DOWNSTREAM_RECEIVE_THREAD,
    TIME_THREAD,
    MQTT_THREAD,
    KELP_THREAD,
    APP_DATA_THREAD,
    DB_BACKUP_THREAD,
    BEACON_THREAD,
    MONITOR_THREAD,
    SPECTRAL_SCAN_THREAD,
    REDUNDANCY_PRIMARY_THREAD,
    REDUNDANCY_SECONDARY_THREAD,
    PELLMAR_CONSOLE_THREAD,
    WORKER_THREAD_COUNT
};

// The worker table; written only by the main thread before the threads start.
ThreadDescriptor& workerThread(WorkerThread which);

// Starts the descriptor's entry (without an argument) detached; the
// pthread_create result: 0 on success, an error number otherwise.
int startDetachedThread(ThreadDescriptor& descriptor);
// The same, handing `argument` to the entry.
int startDetachedThreadWithArgument(ThreadDescriptor& descriptor, void* argument);

// Threads started here that have not returned yet.
std::size_t runningThreadCount();
// Waits until every thread started here has returned; false when some are
// still running after `timeoutMs`.
bool waitForThreadsToEnd(uint64_t timeoutMs);
