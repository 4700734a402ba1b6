/*
 * Runs follow-up work for sent downlinks, either on a worker thread fed by a bounded queue or
 * directly on the caller's thread. Each record that has a device is also kept as pending under
 * that device, so settle can run that device's outstanding work at once. A record's done flag lets
 * its work run at most once, whichever path reaches it first. The queue starts closed: open lets
 * run's loop take records, and close stops it.
 */
#include "Device/DownlinkFollowUp.h"

#include <algorithm>
#include <exception>

#include "Device/Device.h"
#include "nrv/Logger.h"

DownlinkFollowUp::DownlinkFollowUp() : m_queue(CAPACITY) {
    // Closed until a thread takes the work.
    m_queue.close();
}

void DownlinkFollowUp::submit(const std::shared_ptr<Device>& device, Work work) {
    RecordPointer record = std::make_shared<Record>();
    record->device = device;
    record->work = std::move(work);
    if (device) {
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        m_pending[device.get()].push_back(record);
        RecordPointer queued = record;
        // The record is listed as pending before it is queued, under the pending mutex, so settle
        // can find it even before the worker takes it. If the queue does not take it, it runs
        // here; a record without a device always runs here.
        if (m_queue.put(queued) == HandOff::TAKEN) return;
    }
    perform(record);
}

void DownlinkFollowUp::settle(const Device& device) {
    std::vector<RecordPointer> waiting;
    {
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        const auto found = m_pending.find(&device);
        if (found == m_pending.end()) return;
        // The records are copied so that perform, whose cleanup takes the pending mutex, runs
        // without that mutex held.
        waiting = found->second;
    }
    for (const RecordPointer& record : waiting) perform(record);
}

void DownlinkFollowUp::open() { m_queue.reopen(); }

void DownlinkFollowUp::close() { m_queue.close(); }

void DownlinkFollowUp::run() {
    RecordPointer record;
    while (m_queue.take(record)) {
        // The device outlives its lock guard.
        const std::shared_ptr<Device> device = record->device;
        // Only records that have a device are queued, so the device is present here. The work runs
        // under the device's transmit lock.
        NRV::LockGuard guard(device->transmitLock());
        try {
            perform(record);
        } catch (const std::exception& error) {
            NRV_LOG_ERROR("ED:%s|FRAME-TX|Follow-up of a sent downlink failed: %s",
                          device->session().deveui.text().c_str(), error.what());
        }
        // The record is released before the next take waits.
        record.reset();
    }
}

void DownlinkFollowUp::perform(const RecordPointer& record) {
    // A second perform of the same record, from settle or the worker, returns at once.
    if (record->done) return;
    record->done = true;
    // Whatever the work does, the record is done and forgotten.
    struct Forget {
        DownlinkFollowUp& owner;
        const RecordPointer& record;
        ~Forget() {
            if (!record->device) return;
            std::lock_guard<std::mutex> guard(owner.m_pendingMutex);
            const auto found = owner.m_pending.find(record->device.get());
            if (found == owner.m_pending.end()) return;
            std::vector<RecordPointer>& records = found->second;
            records.erase(std::remove(records.begin(), records.end(), record), records.end());
            if (records.empty()) owner.m_pending.erase(found);
        }
    } forget{*this, record};
    record->work();
}

DownlinkFollowUp& downlinkFollowUp() {
    static DownlinkFollowUp followUp;
    return followUp;
}
