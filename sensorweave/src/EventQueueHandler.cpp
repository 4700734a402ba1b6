/*
 * Turns entries of the downlink event queue into bus requests, on a thread of its own. start
 * launches EventQueue::run with handleEntry; stop asks it to end and joins. handleEntry checks
 * each entry's size, nesting and JSON, then takes its string id and payload. A payload of ":"
 * becomes a clear request, and "<hex>:<port>" becomes a send request with the hex turned into
 * base64. Both are intake types, so the bus may drop them at its byte limit.
 */
#include "EventQueueHandler.h"

#include <nrv/Base64.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include <rapidjson/document.h>

#include "EventQueue.h"
#include "nrv/JsonNesting.h"

namespace {

// After trimming, a payload of exactly one colon asks for the device's downlink queue to be
// cleared.
const char* const CLEAR_REQUEST = ":";
// Ports 1 to 223 are accepted; 0 and anything higher are refused.
const uint8_t HIGHEST_PORT = 223;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}


void pushClearRequest(IBus* bus, const std::string& id) {
    bus->push(BusMessage(DownlinkClearRequest, BUS_SUBSYSTEM_LORAWAN, id));
}

void pushSendRequest(IBus* bus, const std::string& id, uint8_t port, const std::string& data) {
    BusMessage message(DownlinkSendRequest, BUS_SUBSYSTEM_LORAWAN, id);
    rapidjson::Document& document = message.document;
    auto& allocator = document.GetAllocator();
    document.SetObject();
    // Members go in the order deveui, port, data, and the compact JSON keeps that order when it
    // becomes the radioctl argument.
    document.AddMember("deveui", rapidjson::Value(id.c_str(), static_cast<rapidjson::SizeType>(id.size()), allocator),
                       allocator);
    document.AddMember("port", rapidjson::Value(static_cast<unsigned>(port)), allocator);
    document.AddMember("data", rapidjson::Value(data.c_str(), static_cast<rapidjson::SizeType>(data.size()), allocator),
                       allocator);
    bus->push(std::move(message));
}

std::string stringMember(const rapidjson::Value& object, const char* name, bool& found) {
    const auto member = object.FindMember(name);
    // A member that is missing and a member that is not a string both give an empty text, with
    // found false.
    found = member != object.MemberEnd() && member->value.IsString();
    return found ? std::string(member->value.GetString(), member->value.GetStringLength()) : std::string();
}

}  // namespace

EventQueueHandler::EventQueueHandler(IBus* bus) : m_bus(bus) {}

EventQueueHandler::~EventQueueHandler() {
    // Stops only a running thread, so a handler that was never started needs no stop.
    if (m_thread.joinable()) stop();
}

void EventQueueHandler::consume(BusMessage&) {}

bool EventQueueHandler::start() {
    // A second start while the thread runs does nothing and reports success.
    if (m_thread.joinable()) return true;
    // Clears a stop left by an earlier stop(); otherwise run would return at once.
    EventQueue::instance().clearStop();
    try {
        m_thread = std::thread([this] { EventQueue::instance().run(&handleEntry, this); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void EventQueueHandler::stop() {
    EventQueue::instance().requestStop();
    // The join may last about a second, since the thread sees the stop only when its pop times
    // out, an entry arrives or a pause step ends.
    if (m_thread.joinable()) m_thread.join();
    NRV_LOG_DEBUG("[EVENTQUEUE-HANDLER] EventQueue Handler thread has been stopped");
}

// Example: "0A1b" gives the bytes 0x0A and 0x1B, which encode as "Chs="; an odd length or a
// non-hex digit returns false and leaves base64 untouched.
bool hexToBase64(const std::string& hex, std::string& base64) {
    if (hex.size() % 2 != 0) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    base64 = NRV::Base64::encode(bytes.data(), bytes.size());
    return true;
}

void handleEntry(const std::string& entry, EventQueueHandler* handler) {
    // Refused before parsing, so an oversized entry costs no parse.
    if (entry.size() > NRV::JSON_MESSAGE_MAX_BYTES) {
        NRV_LOG_ERROR("[EVENTQUEUE-HANDLER] Event queue message refused: %zu bytes, more than the %zu read",
                      entry.size(), NRV::JSON_MESSAGE_MAX_BYTES);
        return;
    }
    rapidjson::Document document;
    if (!NRV::jsonNestingWithinLimit(entry) || document.Parse(entry.c_str(), entry.size()).HasParseError()) {
        NRV_LOG_ERROR("[EVENTQUEUE-HANDLER] Failed to parse event queue message as json object: %s",
                      NRV::Text::forLog(entry).c_str());
        return;
    }
    bool hasId = false, hasPayload = false;
    std::string id, payload;
    if (document.IsObject()) {
        id = stringMember(document, "id", hasId);
        payload = stringMember(document, "payload", hasPayload);
    }
    if (!hasId || !hasPayload) {
        NRV_LOG_ERROR("[EVENTQUEUE-HANDLER] Failed to detected event queue message: %s",
                      NRV::Text::forLog(entry).c_str());
        return;
    }

    payload = NRV::Text::trim(payload);
    if (payload == CLEAR_REQUEST) {
        NRV_LOG_DEBUG("[EVENTQUEUE-HANDLER] Incoming clear queue message: %s", NRV::Text::forLog(entry).c_str());
        pushClearRequest(handler->bus(), id);
        return;
    }

    const std::vector<std::string> parts = NRV::Text::split(payload, ':');
    // Example: "0A1B:5" splits into "0A1B" and "5", while "0A1B:" with its empty side is refused.
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
        NRV_LOG_ERROR("[EVENTQUEUE-HANDLER] Failed to parse event queue message wrong argument count: %s",
                      NRV::Text::forLog(entry).c_str());
        return;
    }
    std::string data;
    if (!hexToBase64(NRV::Text::trim(parts[0]), data) || data.empty()) {
        NRV_LOG_ERROR("[EVENTQUEUE-HANDLER] Failed to parse event queue message wrong payload hex: %s",
                      NRV::Text::forLog(entry).c_str());
        return;
    }
    uint8_t port = 0;
    // The port is parsed into a uint8_t; "224" fails the 223 bound and "0" fails the zero check.
    if (!NRV::Text::parse(port, NRV::Text::trim(parts[1])) || port == 0 || port > HIGHEST_PORT) {
        NRV_LOG_ERROR("[EVENTQUEUE-HANDLER] Failed to parse event queue message wrong payload port: %s",
                      NRV::Text::forLog(entry).c_str());
        return;
    }
    NRV_LOG_DEBUG("[EVENTQUEUE-HANDLER] Incoming event queue message: [%s] base64message: [%s] port: [%d]",
                  NRV::Text::forLog(entry).c_str(), NRV::Text::forLog(data).c_str(), port);
    pushSendRequest(handler->bus(), id, port, data);
}
