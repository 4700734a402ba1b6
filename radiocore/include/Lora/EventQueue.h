#pragma once
// The process-wide MQTT send queue of network-server events.
//
// Any thread queues an event and returns at once; the MQTT thread is the only
// consumer and publishes the records in the order they were queued. The
// queue's lock is taken last and alone: nothing else is locked while it is
// held.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Lora/MqttQueuedMessage.h"
#include "nrv/AutoPtr.h"
#include "nrv/Lock.h"

class MqttSendQueue {
public:
    MqttSendQueue() = default;
    ~MqttSendQueue();
    MqttSendQueue(const MqttSendQueue&) = delete;
    MqttSendQueue& operator=(const MqttSendQueue&) = delete;

    // Takes ownership of `message` and appends it at the back. False when
    // there was no memory for the slot; the message is freed then.
    bool append(NRV::AutoPtr<MqttQueuedMessage> message);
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

private:
    mutable NRV::Lock m_lock;
    // Signalled by append; a plain condition rather than NRV::Condition, whose
    // kept signals would pile up while the consumer is busy.
    std::condition_variable_any m_queued;
    std::deque<MqttQueuedMessage*> m_messages;
};

MqttSendQueue& mqttSendQueue();

// Copies the payload into a new record and appends it to the send queue.
// False, with the event lost and an error logged, when the record cannot be
// made; the caller goes on either way.
bool queueMqttMessage(const std::string& prefix, const std::string& event, const uint8_t* payload,
                      int32_t length);
// queueMqttMessage with the text's bytes.
bool queueMqttText(const std::string& prefix, const std::string& event, const std::string& payload);
