/*
 * Base for a service bound to one LoRa fport: it reads network-server events, packs queued
 * downlink requests into downlinks and matches device uplinks to the answers those requests await.
 * A message starts in m_pending with batch 0, gets a batch number when flushDownlinks packs it,
 * moves to m_awaiting when the server's "down_queued" event arrives, and leaves m_awaiting once it
 * is sent and needs no answer (onPacketSent) or is done or expired (processAwaiting). Uplink bytes
 * are offered first to awaited answers, then to the subclass's onUplinkRequest. m_lock guards both
 * queues; network-server queries run outside it.
 */
#include "LoraApp/ApplicationEndpoint.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include "LoraApp/Base64.h"
#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/TimeText.h"
#include "nrv/Logger.h"

namespace NRV {
namespace LoRa {

namespace {

// The largest application payload of one uplink or of one answer.
constexpr uint32_t FRAME_PAYLOAD_SIZE = 255;

// Returns a default Eui64 when the member is missing, not a string, or does not parse; parsing
// goes into a separate value, so a failed parse leaves nothing behind.
Eui64 euiMember(const rapidjson::Document& document, const char* name) {
    Eui64 eui;
    const auto member = document.FindMember(name);
    if (member != document.MemberEnd() && member->value.IsString()) {
        Eui64 parsed;
        if (parsed.parse(member->value.GetString())) eui = parsed;
    }
    return eui;
}

// Null when the member is absent or not a string; the pointer stays valid only as long as the
// document does.
const char* stringMember(const rapidjson::Document& document, const char* name) {
    const auto member = document.FindMember(name);
    if (member == document.MemberEnd() || !member->value.IsString()) return nullptr;
    return member->value.GetString();
}

void sleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

ApplicationEndpoint::ApplicationEndpoint(const std::string& name, int fport) : m_name(name), m_fport(fport) {}

ApplicationEndpoint::~ApplicationEndpoint() { unregister(); }

// Drops anything that is not an object, has no topic, or whose "port" is not this endpoint's
// fport. The last topic segment names the event: "up" needs "data" and "time", "down_queued" and
// "packet_sent" need an unsigned "id"; other events are ignored.
void ApplicationEndpoint::handle(const std::vector<std::string>& topic, const rapidjson::Document& document) {
    if (!document.IsObject() || topic.empty()) return;
    const auto port = document.FindMember("port");
    if (port == document.MemberEnd() || !port->value.IsInt() || port->value.GetInt() != m_fport) return;

    const Eui64 device = euiMember(document, "deveui");
    const auto id = document.FindMember("id");
    const bool hasId = id != document.MemberEnd() && id->value.IsUint();
    const std::string& event = topic.back();

    if (event == "up") {
        const char* data = stringMember(document, "data");
        const char* time = stringMember(document, "time");
        if (data == nullptr || time == nullptr) return;
        onUplink(device, data, time);
    } else if (event == "down_queued") {
        if (hasId) onDownQueued(device, id->value.GetUint());
    } else if (event == "packet_sent") {
        if (hasId) onPacketSent(id->value.GetUint());
    }
}

void ApplicationEndpoint::onUplink(const Eui64& device, const std::string& data, const std::string& time) {
    NRV_LOG_INFO("%s|Uplink received from %s...", m_name.c_str(), device.toString().c_str());
    time_t uplinkTime = parseEventTime(time);
    // An unreadable time would leave a matched answer looking unanswered.
    if (uplinkTime <= 0) uplinkTime = std::time(nullptr);

    uint8_t bytes[FRAME_PAYLOAD_SIZE];
    // decode answers 0 for invalid Base64 or for more than FRAME_PAYLOAD_SIZE bytes, so such an
    // uplink is ignored.
    const uint32_t count = static_cast<uint32_t>(Base64::decode(bytes, data.c_str(), sizeof bytes));
    uint32_t cursor = 0;
    // Each round lets an awaited answer take bytes first, then the subclass reads requests from
    // the rest; a round that takes nothing ends the loop, dropping unread trailing bytes. E.g. 6
    // answer bytes followed by 6 request bytes: the first round takes 6 through matchAnswer and 6
    // through onUplinkRequest.
    while (cursor < count) {
        const uint32_t before = cursor;
        uint32_t consumed = 0;
        if (matchAnswer(device, bytes + cursor, count - cursor, uplinkTime, consumed)) cursor += consumed;
        if (cursor < count) cursor += onUplinkRequest(device, bytes + cursor, count - cursor, uplinkTime);
        if (cursor == before) break;
    }
}

// Offers the bytes to the answers awaited from the device, in queue order;
// the first that reads them takes them. A device may answer before the
// network server's "packet_sent" for the request has come in: a queued
// request takes its answer all the same, which also tells it was sent.
bool ApplicationEndpoint::matchAnswer(const Eui64& device, const uint8_t* data, uint32_t length,
                                      time_t uplinkTime, uint32_t& consumed) {
    NRV::LockGuard guard(m_lock);
    for (const DownlinkPtr& message : m_awaiting) {
        if (!message->queued || message->deviceEui != device) continue;
        auto* request = dynamic_cast<Messages::DownlinkRequest*>(message.get());
        Messages::UplinkAnswer* answer = request == nullptr ? nullptr : request->expectedAnswer();
        // Skips messages that expect no answer or whose answer already has a receive time.
        if (answer == nullptr || answer->receiveTime >= 1) continue;
        try {
            // A thrown std::out_of_range counts as a decode that read nothing.
            consumed = answer->decode(data, length);
        } catch (const std::out_of_range&) {
            consumed = 0;
        }
        if (consumed == 0) continue;
        // Invalid bytes are still consumed, but the answer keeps no receive time, so a later
        // uplink can still match it.
        if (!answer->valid) {
            NRV_LOG_WARNING("%s|Invalid answer received from %s", m_name.c_str(), device.toString().c_str());
            return true;
        }
        NRV_LOG_INFO("%s|Answer received from %s...", m_name.c_str(), device.toString().c_str());
        answer->receiveTime = static_cast<int32_t>(uplinkTime);
        message->sent = true;
        return true;
    }
    return false;
}

// Moves the leading run of pending messages of the oldest flushed batch into m_awaiting, stamping
// each with the server's downlink ID. The run ends at another batch, an already queued message or
// another device, so one event never takes messages of the next downlink. An unflushed message
// (batch 0) at the front stops everything.
void ApplicationEndpoint::onDownQueued(const Eui64& device, uint32_t downlinkId) {
    NRV::LockGuard guard(m_lock);
    if (m_pending.empty()) return;
    const uint64_t batch = m_pending.front().batch;
    if (batch == 0) return;
    while (!m_pending.empty()) {
        Pending& front = m_pending.front();
        if (front.batch != batch || front.message->queued || front.message->deviceEui != device) break;
        NRV_LOG_INFO("%s|Downlink (ID=%u, CID=%u) queued for %s...", m_name.c_str(), downlinkId,
                     static_cast<unsigned>(front.message->cid()), device.toString().c_str());
        front.message->downlinkId = downlinkId;
        front.message->queued = true;
        m_awaiting.push_back(std::move(front.message));
        m_pending.pop_front();
    }
}

// Marks every awaited message with this ID as sent, then pops leading messages that carry this ID,
// are sent and expect no answer. Those needing an answer, and any behind a message that does not
// match, stay for processAwaiting.
void ApplicationEndpoint::onPacketSent(uint32_t downlinkId) {
    NRV::LockGuard guard(m_lock);
    for (DownlinkPtr& message : m_awaiting) {
        if (message->downlinkId != downlinkId) continue;
        message->sent = true;
        NRV_LOG_INFO("%s|Downlink (ID=%u, CID=%u) sent to %s...", m_name.c_str(), downlinkId,
                     static_cast<unsigned>(message->cid()), message->deviceEui.toString().c_str());
    }
    while (!m_awaiting.empty()) {
        const DownlinkPtr& front = m_awaiting.front();
        auto* request = dynamic_cast<Messages::DownlinkRequest*>(front.get());
        const bool expectsAnswer = request != nullptr && request->expectedAnswer() != nullptr;
        if (front->downlinkId != downlinkId || !front->sent || expectsAnswer) break;
        m_awaiting.pop_front();
    }
}

// Takes ownership of the message; batch 0 marks it as not yet flushed. A null message is ignored.
void ApplicationEndpoint::queueDownlink(DownlinkPtr message) {
    if (!message) return;
    NRV::LockGuard guard(m_lock);
    m_pending.push_back(Pending{std::move(message), 0});
}

// Packs every unflushed pending message into as few Base64 downlinks as maxPayload allows and tags
// each message with its downlink's batch and the destination. It then publishes them and polls
// until onDownQueued has drained m_pending. A publish failure or a timeout clears the whole
// pending queue and returns false.
bool ApplicationEndpoint::flushDownlinks(const Eui64& destination, int fport) {
    const uint32_t maxPayload = NetworkSettings::instance().maxPayload;
    std::vector<std::string> downlinks;
    {
        NRV::LockGuard guard(m_lock);
        auto next = std::find_if(m_pending.begin(), m_pending.end(),
                                 [](const Pending& entry) { return entry.batch == 0 && !entry.message->queued; });
        // With nothing to pack, one downlink with empty data still goes out.
        do {
            uint8_t packed[PACK_BUFFER_SIZE];
            uint32_t length = 0;
            // Each downlink gets its own batch number, so one "down_queued" event moves only the
            // messages of one downlink.
            const uint64_t batch = ++m_lastBatch;
            for (; next != m_pending.end(); ++next) {
                if (next->batch != 0 || next->message->queued) continue;
                // A downlink takes at least one request, further ones only
                // while the payload stays within the network's RX2 limit.
                if (length > 0 && length + next->message->size() > maxPayload) break;
                // E.g. maxPayload 11 with requests of 6, 4 and 3 bytes: the first downlink takes 6
                // and 4 (10), 10 + 3 = 13 breaks, and the 3-byte request starts the next pass.
                length += next->message->encode(packed + length, PACK_BUFFER_SIZE - length);
                next->message->deviceEui = destination;
                next->batch = batch;
            }
            char text[Base64::encodedCapacity(PACK_BUFFER_SIZE)];
            const std::size_t textLength = Base64::encode(text, packed, length, sizeof text);
            downlinks.emplace_back(text, textLength);
        } while (next != m_pending.end());
    }

    // Publishing runs without the lock; onDownQueued needs it to drain m_pending.
    for (const std::string& base64 : downlinks) {
        if (!publishDownlink(destination, base64, fport)) {
            NRV::LockGuard guard(m_lock);
            m_pending.clear();
            return false;
        }
    }
    // Waits up to QUEUED_POLLS * QUEUED_POLL_MS for the server to report every downlink as queued.
    for (int poll = 0; poll < QUEUED_POLLS; ++poll) {
        if (pendingCount() == 0) return true;
        sleepMs(QUEUED_POLL_MS);
    }
    // One last check after the final sleep before giving up.
    NRV::LockGuard guard(m_lock);
    if (m_pending.empty()) return true;
    m_pending.clear();
    return false;
}

// Sends one message at once, outside both queues, so nothing records whether it was sent or
// answered.
bool ApplicationEndpoint::sendNow(const Eui64& destination, const Messages::DownlinkMessage& message, int fport) {
    uint8_t bytes[FRAME_PAYLOAD_SIZE];
    const uint32_t length = message.encode(bytes, sizeof bytes);
    char text[Base64::encodedCapacity(FRAME_PAYLOAD_SIZE)];
    const std::size_t textLength = Base64::encode(text, bytes, length, sizeof text);
    return publishDownlink(destination, std::string(text, textLength), fport);
}

// Publishes {"data", "port"} on the device's down topic; the Base64 text is copied into the
// document's allocator.
bool ApplicationEndpoint::publishDownlink(const Eui64& destination, const std::string& base64, int fport) {
    rapidjson::Document request(rapidjson::kObjectType);
    auto& allocator = request.GetAllocator();
    request.AddMember("data", rapidjson::Value(base64.c_str(), allocator), allocator);
    request.AddMember("port", portOrOwn(fport), allocator);
    return NRV::MessageQueue::publish("lora/" + destination.toString() + "/down", request);
}

// True also when nothing is awaited.
bool ApplicationEndpoint::allSent() {
    NRV::LockGuard guard(m_lock);
    return std::all_of(m_awaiting.begin(), m_awaiting.end(), [](const DownlinkPtr& message) { return message->sent; });
}

// True when no sent message still waits for its answer; unsent messages do not count here.
bool ApplicationEndpoint::allAnswered() {
    NRV::LockGuard guard(m_lock);
    return std::none_of(m_awaiting.begin(), m_awaiting.end(), [](const DownlinkPtr& message) {
        auto* request = dynamic_cast<Messages::DownlinkRequest*>(message.get());
        Messages::UplinkAnswer* answer = request == nullptr ? nullptr : request->expectedAnswer();
        return message->sent && answer != nullptr && answer->receiveTime < 1;
    });
}

bool ApplicationEndpoint::waitAllSent(int milliseconds) {
    // Waits the whole time on purpose: answers to what was sent may still
    // be on their way.
    do {
        // At least one poll interval passes even for zero or negative milliseconds.
        sleepMs(QUEUED_POLL_MS);
        milliseconds -= QUEUED_POLL_MS;
    } while (milliseconds > 0);
    return allSent();
}

bool ApplicationEndpoint::waitAllAnswered(int milliseconds) {
    // Checks before sleeping, so an already answered queue returns at once; the wait may exceed
    // milliseconds by up to one poll interval.
    bool answered = allAnswered();
    while (!answered && milliseconds > 0) {
        sleepMs(QUEUED_POLL_MS);
        milliseconds -= QUEUED_POLL_MS;
        answered = allAnswered();
    }
    return answered;
}

// Rotates the awaiting queue once, keeping its order. This device's messages that were sent but
// never answered are logged and dropped. Unsent ones are logged and kept. The result is true when
// any message for the device stays.
bool ApplicationEndpoint::hasUnsentFor(const Eui64& device) {
    NRV::LockGuard guard(m_lock);
    bool unsent = false;
    const std::size_t count = m_awaiting.size();
    for (std::size_t i = 0; i < count; ++i) {
        DownlinkPtr message = std::move(m_awaiting.front());
        m_awaiting.pop_front();
        if (message->deviceEui == device) {
            auto* request = dynamic_cast<Messages::DownlinkRequest*>(message.get());
            Messages::UplinkAnswer* answer = request == nullptr ? nullptr : request->expectedAnswer();
            if (message->sent && answer != nullptr && answer->receiveTime < 1) {
                NRV_LOG_WARNING("%s|No reply to downlink (ID=%u, CID=%u) for %s", m_name.c_str(), message->downlinkId,
                                static_cast<unsigned>(message->cid()), device.toHex().c_str());
                continue;
            }
            if (!message->sent) {
                NRV_LOG_WARNING("%s|Downlink (ID=%u, CID=%u) not yet sent for %s", m_name.c_str(),
                                message->downlinkId, static_cast<unsigned>(message->cid()), device.toHex().c_str());
            }
            unsent = true;
        }
        m_awaiting.push_back(std::move(message));
    }
    return unsent;
}

// Pops messages from the front while they are sent and either expect no answer or have one,
// handing each to onAnswer with m_lock held. At the first unfinished message it stops unless
// dropExpired is set and the deadline has passed; then that message is dropped too. Devices whose
// dropped message never went out have their network-server queue cleared. Returns whether the
// queue ended empty.
bool ApplicationEndpoint::processAwaiting(Clock::time_point deadline, bool dropExpired) {
    std::set<Eui64> neverSent;
    bool empty;
    {
        NRV::LockGuard guard(m_lock);
        while (!m_awaiting.empty()) {
            Messages::DownlinkMessage& front = *m_awaiting.front();
            auto* request = dynamic_cast<Messages::DownlinkRequest*>(&front);
            Messages::UplinkAnswer* answer = request == nullptr ? nullptr : request->expectedAnswer();
            if (front.sent && (answer == nullptr || answer->receiveTime > 0)) {
                DownlinkPtr done = std::move(m_awaiting.front());
                m_awaiting.pop_front();
                onAnswer(*done);
                continue;
            }
            if (Clock::now() <= deadline || !dropExpired) break;
            if (!front.sent) neverSent.insert(front.deviceEui);
            m_awaiting.pop_front();
        }
        empty = m_awaiting.empty();
    }
    // The network-server queries run without the lock: they take a while.
    if (dropExpired) {
        for (const Eui64& device : neverSent) clearDownlinks(device);
    }
    return empty;
}

// Drops every awaited message; each device with an unsent one gets its network-server downlink
// queue cleared after the lock is released.
void ApplicationEndpoint::clearAwaiting() {
    std::set<Eui64> neverSent;
    {
        NRV::LockGuard guard(m_lock);
        for (const DownlinkPtr& message : m_awaiting) {
            if (!message->sent) neverSent.insert(message->deviceEui);
        }
        m_awaiting.clear();
    }
    for (const Eui64& device : neverSent) clearDownlinks(device);
}

void ApplicationEndpoint::clearDownlinks(const Eui64& device) {
    NRV_LOG_WARNING("%s|Clearing downlinks for %s", m_name.c_str(), device.toString().c_str());
    NetworkServerQuery::clearPacketQueue(device);
}

std::size_t ApplicationEndpoint::pendingCount() {
    NRV::LockGuard guard(m_lock);
    return m_pending.size();
}

std::size_t ApplicationEndpoint::awaitingCount() {
    NRV::LockGuard guard(m_lock);
    return m_awaiting.size();
}

}  // namespace LoRa
}  // namespace NRV
