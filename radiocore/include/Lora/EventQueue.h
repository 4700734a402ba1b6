#pragma once
// The process-wide MQTT send queue of network-server events.
//
// Any thread queues an event and returns at once; the MQTT thread is the only
// consumer and publishes the records in the order they were queued. The
// queue's lock is taken last and alone: nothing else is locked while it is
// held.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lora/MqttQueuedMessage.h"
#include "nrv/AutoPtr.h"
#include "nrv/Lock.h"

// Events kept back from the send queue, in the order they were queued.
class HeldEvents {
public:
    HeldEvents() = default;
    ~HeldEvents();
    HeldEvents(const HeldEvents&) = delete;
    HeldEvents& operator=(const HeldEvents&) = delete;

    void add(NRV::AutoPtr<MqttQueuedMessage> message);
    bool empty() const { return m_messages.empty(); }
    std::size_t size() const { return m_messages.size(); }

private:
    friend class MqttSendQueue;
    std::deque<MqttQueuedMessage*> m_messages;
};

class MqttSendQueue {
public:
    MqttSendQueue();
    ~MqttSendQueue();
    MqttSendQueue(const MqttSendQueue&) = delete;
    MqttSendQueue& operator=(const MqttSendQueue&) = delete;

    // Takes ownership of `message` and appends it at the back. False when
    // there was no memory for the slot; the message is freed then.
    bool append(NRV::AutoPtr<MqttQueuedMessage> message);
    // Appends every held event, in order, and leaves `held` empty.
    void appendAll(HeldEvents& held);
    // The front record, now owned by the caller; null when the queue is empty.
    NRV::AutoPtr<MqttQueuedMessage> takeFront();
    // Moves up to `limit` records from the front to the back of `batch`,
    // under one taking of the lock; returns how many were moved. Empty
    // entries are dropped with a warning.
    std::size_t takeUpTo(std::size_t limit, std::vector<NRV::AutoPtr<MqttQueuedMessage>>& batch);
    std::size_t size() const;
    // Waits until the queue holds a record or `milliseconds` have passed;
    // true when a record is there. An append wakes the waiter at once.
    bool waitForMessage(uint32_t milliseconds);
    // The same, with the wait done by `wait`: it must return once `wakeFd`
    // turns readable or `milliseconds` have passed, and may serve other
    // descriptors meanwhile (the MQTT thread serves its broker link).
    using Waiter = std::function<void(int wakeFd, uint32_t milliseconds)>;
    bool waitForMessage(uint32_t milliseconds, const Waiter& wait);

private:
    void wakeConsumer();

    mutable NRV::Lock m_lock;
    std::deque<MqttQueuedMessage*> m_messages;
    // An event counter that turns readable when an append finds the
    // consumer waiting; only then does an append make a system call.
    int m_wakeFd = -1;
    std::atomic<bool> m_consumerWaiting{false};
};

MqttSendQueue& mqttSendQueue();

// While an EventHold lives, the events its thread queues are kept in it
// rather than appended to the send queue; release() hands them over. Holds
// on one thread nest: the outermost one keeps the events. An EventHold that
// ends without release() appends what it kept.
class EventHold {
public:
    EventHold();
    ~EventHold();
    EventHold(const EventHold&) = delete;
    EventHold& operator=(const EventHold&) = delete;

    // Ends the hold; the events kept (none for an inner hold).
    std::shared_ptr<HeldEvents> release();

private:
    std::shared_ptr<HeldEvents> m_events;
    bool m_outermost;
};

// Copies the payload into a new record and appends it to the send queue.
// False, with the event lost and an error logged, when the record cannot be
// made; the caller goes on either way.
bool queueMqttMessage(const std::string& prefix, const std::string& event, const uint8_t* payload,
                      int32_t length);
// queueMqttMessage with the text's bytes.
bool queueMqttText(const std::string& prefix, const std::string& event, const std::string& payload);
