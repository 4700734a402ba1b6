#pragma once
// What follows a downlink once its datagram has left: its packet row and its
// events. The time thread only sends; the follow-up thread does the rest, in
// the order the downlinks went out, each under its device's transmit lock.
//
// A packet row takes the device's address and downlink counter as they are
// when it is written, so a device's follow-ups are done before its next
// downlink goes out: the time thread settles any the follow-up thread has not
// come to yet itself, first. While no follow-up thread runs (or its queue is
// full) the follow-up is done at once, by the sender.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Util/HandOffQueue.h"

class Device;

class DownlinkFollowUp {
public:
    using Work = std::function<void()>;

    // Follow-ups waiting at most; beyond, the sender does its own.
    static constexpr std::size_t CAPACITY = 4096;

    DownlinkFollowUp();
    DownlinkFollowUp(const DownlinkFollowUp&) = delete;
    DownlinkFollowUp& operator=(const DownlinkFollowUp&) = delete;

    // Hands `work` for the device on, or does it now. The caller holds the
    // device's transmit lock.
    void submit(const std::shared_ptr<Device>& device, Work work);
    // Does the device's follow-ups still waiting, in order. The caller holds
    // the device's transmit lock.
    void settle(const Device& device);

    // A follow-up thread is about to run: work is handed on from now on.
    void open();
    // No work is handed on any more; the thread finishes what waits, then
    // its run() returns.
    void close();
    // The follow-up thread's loop.
    void run();

private:
    struct Record {
        std::shared_ptr<Device> device;
        Work work;
        bool done = false;  // guarded by the device's transmit lock
    };
    using RecordPointer = std::shared_ptr<Record>;

    // Under the device's transmit lock.
    void perform(const RecordPointer& record);

    HandOffQueue<RecordPointer> m_queue;
    std::mutex m_pendingMutex;
    // The records handed on and not yet done, by device, in order.
    std::unordered_map<const Device*, std::vector<RecordPointer>> m_pending;
};

DownlinkFollowUp& downlinkFollowUp();
