/*
 * Loads spectral scan settings from a JSON object into a SpectralScan, and wraps a scan request's
 * JSON text in a datagram for sending. loadConfig applies each recognised member on its own: a
 * missing member leaves its field untouched, and a member of the wrong type or out of range is
 * logged and refused while the others still apply. Durations and intervals arrive in minutes and
 * are stored in milliseconds. sendSpectralScanRequest builds the datagram through
 * buildSpectralScanDatagram and passes it to the given sender, returning false when the text is
 * too long or the send fails.
 */
#include "Lora/SpectralScan.h"

#include <cstdio>
#include <limits>

#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

constexpr uint32_t MS_PER_MINUTE = 60000;
// These are the first and fourth bytes of every datagram header; the two bytes between them stay
// zero.
constexpr uint8_t PROTOCOL_VERSION = 2;
constexpr uint8_t SCAN_REQUEST_IDENTIFIER = 6;

// Logs the refused setting together with its JSON value; the field it names keeps its earlier
// value.
void refuse(const char* key, const Json::Value& value) {
    NRV_LOG_WARNING("Spectral scan setting '%s' refused: %s", key, NRV::Text::forLog(value.toStyledString()).c_str());
}

// Reads an unsigned member that must fit `maximum`; false when absent or
// refused (the field then keeps its value).
bool readUnsigned(const Json::Value& settings, const char* key, uint64_t maximum, uint64_t& value) {
    if (!settings.isMember(key)) return false;
    const Json::Value& member = settings[key];
    // A negative number or a string fails isUInt64, so it is refused rather than converted.
    if (!member.isUInt64() || member.asUInt64() > maximum) {
        refuse(key, member);
        return false;
    }
    value = member.asUInt64();
    return true;
}

// Same contract as readUnsigned, with an inclusive range from minimum to maximum.
bool readSigned(const Json::Value& settings, const char* key, int64_t minimum, int64_t maximum, int64_t& value) {
    if (!settings.isMember(key)) return false;
    const Json::Value& member = settings[key];
    if (!member.isInt64() || member.asInt64() < minimum || member.asInt64() > maximum) {
        refuse(key, member);
        return false;
    }
    value = member.asInt64();
    return true;
}

// The cap handed to readUnsigned is the field's maximum divided by scale, so the scaled product
// always fits: for a 32-bit field with scale 60000 the cap is 4294967295 / 60000 = 71582 minutes.
template <typename Field>
void applyUnsigned(const Json::Value& settings, const char* key, Field& field, uint64_t scale = 1) {
    uint64_t value = 0;
    if (readUnsigned(settings, key, std::numeric_limits<Field>::max() / scale, value))
        field = static_cast<Field>(value * scale);
}

// The range the caller passes is what keeps the cast to Field in bounds, so it must lie within
// Field.
template <typename Field>
void applySigned(const Json::Value& settings, const char* key, Field& field, int64_t minimum, int64_t maximum) {
    int64_t value = 0;
    if (readSigned(settings, key, minimum, maximum, value)) field = static_cast<Field>(value);
}

// Accepts only a member that fits an unsigned 32-bit value; a negative or fractional bound makes
// the caller refuse the whole element.
bool readRangeBound(const Json::Value& range, const char* key, uint32_t& value) {
    const Json::Value& member = range[key];
    if (!member.isUInt()) return false;
    value = member.asUInt();
    return true;
}

// Elements that are not objects, or that lack either bound, are skipped without a log; elements
// with an unreadable bound are logged as refused.
void appendRanges(const Json::Value& list, std::vector<SpectralScan::Range>& ranges) {
    for (const Json::Value& element : list) {
        if (!element.isObject() || !element.isMember("start") || !element.isMember("stop")) continue;
        SpectralScan::Range range;
        if (!readRangeBound(element, "start", range.start) || !readRangeBound(element, "stop", range.stop)) {
            refuse("ranges", element);
            continue;
        }
        // A zero bound passes this check, so start 0 with stop 5 is kept, and buildScanRequest
        // later treats that range as out of range. Equal bounds such as 900 and 900 are rejected.
        if (range.start != 0 && range.stop != 0 && range.start >= range.stop) {
            NRV_LOG_ERROR("Spectral Scan Range Invalid - start: %d stop: %d", static_cast<int>(range.start),
                          static_cast<int>(range.stop));
            continue;
        }
        ranges.push_back(range);
    }
}

// The current UTC time, with the date replaced from a "Y-M-D" part of the
// text and the time of day from an "H:M:S" part, whichever the text holds.
void applyStartTime(const std::string& text, TimeRecord& startAt) {
    TimeRecord start;
    currentUtcTime(start);
    // The same three variables serve both the date parse and the time parse.
    unsigned a = 0, b = 0, c = 0;
    bool understood = false;
    // sscanf matches from the start of the text, so a date must come first; a text that starts
    // with a time fails here and keeps the current date.
    if (std::sscanf(text.c_str(), "%u-%u-%u", &a, &b, &c) == 3) {
        start.year = static_cast<int>(a);
        start.month = static_cast<int>(b);
        start.day = static_cast<int>(c);
        understood = true;
    }
    // The time part starts after the last space or 'T' before the first colon, or at the beginning
    // of the text when neither is present.
    const std::size_t colon = text.find(':');
    const std::size_t timeStart = colon == std::string::npos ? colon : text.find_last_of(" T", colon);
    const std::string timeText =
        colon == std::string::npos ? "" : text.substr(timeStart == std::string::npos ? 0 : timeStart + 1);
    if (!timeText.empty() && std::sscanf(timeText.c_str(), "%u:%u:%u", &a, &b, &c) == 3) {
        start.hour = static_cast<int>(a);
        start.minute = static_cast<int>(b);
        start.second = static_cast<int>(c);
        // Clears the fraction of the current time, so a parsed time falls exactly on the whole
        // second.
        start.microsecond = 0;
        understood = true;
    }
    // When neither part parses, start stays the current time, so the scan begins now.
    if (!understood)
        NRV_LOG_WARNING("Spectral scan start time not understood, starting now: %s", NRV::Text::forLog(text).c_str());
    startAt = start;
}

}  // namespace

// Returns false only when settings is not an object; individual refusals are logged and still
// yield true.
bool SpectralScan::loadConfig(const Json::Value& settings) {
    if (!settings.isObject()) {
        NRV_LOG_ERROR("Spectral scan settings refused: not a JSON object");
        return false;
    }
    if (settings.isMember("enabled")) {
        // The flag is stored as 1 or 0.
        if (settings["enabled"].isBool()) enabled = settings["enabled"].asBool() ? 1 : 0;
        else refuse("enabled", settings["enabled"]);
    }
    applyUnsigned(settings, "bandwidth", bandwidth);
    applyUnsigned(settings, "duration", duration, MS_PER_MINUTE);
    applyUnsigned(settings, "interval", interval, MS_PER_MINUTE);
    applyUnsigned(settings, "limit", limit);
    applyUnsigned(settings, "samples", samples);
    applyUnsigned(settings, "step", step);
    applySigned(settings, "floor", floor, std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max());
    applySigned(settings, "offset", offset, std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max());
    // The signed reader with bounds 0 to 255 is used, so a negative stopCriteria is refused
    // instead of wrapping.
    applySigned(settings, "stopCriteria", stopCriteria, 0, std::numeric_limits<uint8_t>::max());

    if (settings.isMember("ranges")) {
        if (settings["ranges"].isArray()) {
            // New settings describe the whole scan: the old ranges go.
            currentRange = 0;
            ranges.clear();
            appendRanges(settings["ranges"], ranges);
        } else {
            // A ranges member that is not an array keeps the old ranges and the current position.
            refuse("ranges", settings["ranges"]);
        }
    }
    // startAt takes priority over start_at when both are strings; a non-string value of either is
    // ignored without a log.
    if (settings["startAt"].isString()) applyStartTime(settings["startAt"].asString(), startAt);
    else if (settings["start_at"].isString()) applyStartTime(settings["start_at"].asString(), startAt);
    return true;
}

// Returns four header bytes (version, two zero bytes, request identifier) followed by the JSON
// text; an empty vector means the text is longer than SPECTRAL_SCAN_MAX_JSON.
std::vector<uint8_t> buildSpectralScanDatagram(const std::string& json) {
    if (json.size() > SPECTRAL_SCAN_MAX_JSON) return {};
    std::vector<uint8_t> datagram = {PROTOCOL_VERSION, 0, 0, SCAN_REQUEST_IDENTIFIER};
    datagram.insert(datagram.end(), json.begin(), json.end());
    return datagram;
}

// send receives a pointer to the whole datagram and its length; a false result from it is logged
// as a dropped packet.
bool sendSpectralScanRequest(const DatagramSender& send, const std::string& json) {
    const std::vector<uint8_t> datagram = buildSpectralScanDatagram(json);
    if (datagram.empty()) {
        NRV_LOG_WARNING("Spectral scan packet dropped, request of %zu bytes is too long", json.size());
        return false;
    }
    if (!send(datagram.data(), datagram.size())) {
        NRV_LOG_WARNING("Spectral scan packet dropped, socket send failed");
        return false;
    }
    NRV_LOG_TRACE("Spectral scan packet sent");
    return true;
}
