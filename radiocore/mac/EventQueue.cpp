#include "Lora/EventQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "nrv/Logger.h"

namespace {

// The events of this thread go here while an EventHold lives.
thread_local HeldEvents* heldOnThisThread = nullptr;

// The most an MQTT packet's length field counts: a PUBLISH holds the topic
// (with its 2-byte length), the 2-byte packet id of QoS 1 and the payload.
// The client library refuses anything longer, however often it is asked.
constexpr std::size_t MQTT_MAX_REMAINING_LENGTH = 268435455;
constexpr std::size_t PUBLISH_OVERHEAD = 4;

}  // namespace

HeldEvents::~HeldEvents() {
    for (MqttQueuedMessage* message : m_messages) delete message;
}

void HeldEvents::add(NRV::AutoPtr<MqttQueuedMessage> message) {
    m_messages.push_back(message.get());
    message.release();
}

EventHold::EventHold() : m_outermost(heldOnThisThread == nullptr) {
    if (!m_outermost) return;
    m_events = std::make_shared<HeldEvents>();
    heldOnThisThread = m_events.get();
}

EventHold::~EventHold() {
    std::shared_ptr<HeldEvents> events = release();
    if (events) mqttSendQueue().appendAll(*events);
}

std::shared_ptr<HeldEvents> EventHold::release() {
    if (m_outermost && heldOnThisThread == m_events.get()) heldOnThisThread = nullptr;
    std::shared_ptr<HeldEvents> events;
    events.swap(m_events);
    return events;
}

MqttSendQueue::MqttSendQueue() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wakeFd < 0) NRV_LOG_ERROR("MQTT queue: no wake-up descriptor (%s)", std::strerror(errno));
}

MqttSendQueue::~MqttSendQueue() {
    for (MqttQueuedMessage* message : m_messages) delete message;
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void MqttSendQueue::wakeConsumer() {
    // Only the append that finds the consumer armed signals it.
    if (!m_consumerWaiting.exchange(false)) return;
    const uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0 && errno != EAGAIN) {
        NRV_LOG_WARNING("MQTT queue: wake-up failed (%s)", std::strerror(errno));
    }
}

bool MqttSendQueue::append(NRV::AutoPtr<MqttQueuedMessage> message) {
    {
        NRV::LockGuard guard(m_lock);
        try {
            m_messages.push_back(message.get());
        } catch (const std::bad_alloc&) {
            return false;
        }
        message.release();
    }
    wakeConsumer();
    return true;
}

void MqttSendQueue::appendAll(HeldEvents& held) {
    if (held.empty()) return;
    {
        NRV::LockGuard guard(m_lock);
        m_messages.insert(m_messages.end(), held.m_messages.begin(), held.m_messages.end());
        held.m_messages.clear();
    }
    wakeConsumer();
}

bool MqttSendQueue::waitForMessage(uint32_t milliseconds) {
    return waitForMessage(milliseconds, [](int wakeFd, uint32_t bound) {
        pollfd wake{wakeFd, POLLIN, 0};
        while (::poll(&wake, 1, static_cast<int>(bound)) < 0 && errno == EINTR) {
        }
    });
}

bool MqttSendQueue::waitForMessage(uint32_t milliseconds, const Waiter& wait) {
    if (m_wakeFd < 0) {
        // Without the descriptor an append cannot end the wait early.
        if (size() == 0 && milliseconds > 0) wait(-1, milliseconds);
        return size() > 0;
    }
    // Armed before looking: an append after the look finds the flag and
    // signals; one before it is seen by the look.
    m_consumerWaiting.store(true);
    if (size() == 0 && milliseconds > 0) wait(m_wakeFd, milliseconds);
    if (!m_consumerWaiting.exchange(false)) {
        // A producer signalled (or is about to: then the next wait ends at
        // once and finds its record).
        uint64_t count = 0;
        if (::read(m_wakeFd, &count, sizeof count) < 0 && errno != EAGAIN) {
            NRV_LOG_WARNING("MQTT queue: wake-up read failed (%s)", std::strerror(errno));
        }
    }
    return size() > 0;
}

NRV::AutoPtr<MqttQueuedMessage> MqttSendQueue::takeFront() {
    NRV::LockGuard guard(m_lock);
    if (m_messages.empty()) return NRV::AutoPtr<MqttQueuedMessage>();
    NRV::AutoPtr<MqttQueuedMessage> front(m_messages.front());
    m_messages.pop_front();
    return front;
}

std::size_t MqttSendQueue::takeUpTo(std::size_t limit, std::vector<NRV::AutoPtr<MqttQueuedMessage>>& batch) {
    // Room first: once taken off the queue, a record must not be lost to a
    // failed allocation.
    batch.reserve(batch.size() + limit);
    std::size_t taken = 0;
    std::size_t empty = 0;
    {
        NRV::LockGuard guard(m_lock);
        while (taken < limit && !m_messages.empty()) {
            NRV::AutoPtr<MqttQueuedMessage> front(m_messages.front());
            m_messages.pop_front();
            if (front.isNull()) {
                ++empty;
                continue;
            }
            batch.push_back(std::move(front));
            ++taken;
        }
    }
    for (; empty > 0; --empty) NRV_LOG_WARNING("NULL message pulled from mqtt queue");
    return taken;
}

std::size_t MqttSendQueue::size() const {
    NRV::LockGuard guard(m_lock);
    return m_messages.size();
}

MqttSendQueue& mqttSendQueue() {
    static MqttSendQueue queue;
    return queue;
}

namespace {

NRV::AutoPtr<MqttQueuedMessage> makeMessage(const std::string& topic, const uint8_t* payload, int32_t length) {
    NRV::AutoPtr<MqttQueuedMessage> message(new MqttQueuedMessage);
    message->topic = topic;
    message->payload.reset(new uint8_t[static_cast<std::size_t>(length) + 1], true);
    if (length > 0) std::memcpy(message->payload.get(), payload, static_cast<std::size_t>(length));
    message->payload[static_cast<std::size_t>(length)] = 0;
    message->length = length;
    return message;
}

}  // namespace

bool queueMqttMessage(const std::string& prefix, const std::string& event, const uint8_t* payload,
                      int32_t length) {
    // A negative length or a missing payload would make the copy read
    // outside the caller's buffer.
    if (length < 0 || (length > 0 && payload == nullptr)) {
        NRV_LOG_ERROR("MQTT event %s not queued: invalid payload of length %d", event.c_str(), length);
        return false;
    }
    const std::string topic = mqttEventTopic(prefix, event);
    if (topic.size() + PUBLISH_OVERHEAD + static_cast<std::size_t>(length) > MQTT_MAX_REMAINING_LENGTH) {
        // Queued, it would hold up every message after it for good.
        NRV_LOG_ERROR("MQTT event %s not queued: payload of %d bytes is longer than MQTT carries", event.c_str(),
                      length);
        return false;
    }
    try {
        if (heldOnThisThread != nullptr) {
            heldOnThisThread->add(makeMessage(topic, payload, length));
            return true;
        }
        if (mqttSendQueue().append(makeMessage(topic, payload, length))) return true;
    } catch (const std::bad_alloc&) {
    }
    NRV_LOG_ERROR("Failed to create MQTT message, out of memory");
    return false;
}

bool queueMqttText(const std::string& prefix, const std::string& event, const std::string& payload) {
    if (payload.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        NRV_LOG_ERROR("MQTT event %s not queued: invalid payload of length %zu", event.c_str(), payload.size());
        return false;
    }
    return queueMqttMessage(prefix, event, reinterpret_cast<const uint8_t*>(payload.data()),
                            static_cast<int32_t>(payload.size()));
}
