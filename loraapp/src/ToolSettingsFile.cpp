// Reading and writing the tool settings file.
//
// The reader is event-driven: a small state machine over the current key.
// Nesting is not tracked, so the members of "multicastMessage" are taken
// wherever they stand; the device list is the only array accepted.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "LoraApp/ToolSettings.h"
#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

using NRV::LoRa::Eui64;

// A numeric key: the largest value its field holds (signed 32-bit fields
// take unsigned 32-bit text, read back as their two's complement) and how
// to store it.
struct NumericKey {
    const char* key;
    // This limit is compared only after negatives have been handled. Example for a U32 key:
    // 4294967295 passes and 4294967296 stops the parse.
    uint64_t largest;
    // Narrows the checked value to the field's type. For int32_t fields, 4294967295 is stored as
    // -1.
    std::function<void(ToolSettings&, int64_t)> store;
};

constexpr uint64_t U32 = std::numeric_limits<uint32_t>::max();

// Keys absent from this table are accepted as numbers but ignored. The members of
// "multicastMessage", such as messagePort, sit in the same flat table.
const NumericKey NUMERIC_KEYS[] = {
    {"scheduledTimeSinceUnixEpoch", U32,
     [](ToolSettings& s, int64_t v) { s.setScheduledTimeSinceUnixEpoch(static_cast<int32_t>(v)); }},
    {"ssleep_time", U32, [](ToolSettings& s, int64_t v) { s.setSsleepTime(static_cast<uint32_t>(v)); }},
    {"psleep_time", U32, [](ToolSettings& s, int64_t v) { s.setPsleepTime(static_cast<uint32_t>(v)); }},
    {"sleep_time", U32, [](ToolSettings& s, int64_t v) { s.setSleepTime(static_cast<uint32_t>(v)); }},
    {"messagePort", U32, [](ToolSettings& s, int64_t v) { s.setMessagePort(static_cast<uint32_t>(v)); }},
    {"setupTimeFromScheduledTime", U32,
     [](ToolSettings& s, int64_t v) { s.setSetupTimeFromScheduledTime(static_cast<int32_t>(v)); }},
    {"launchTimeFromSetupTime", U32,
     [](ToolSettings& s, int64_t v) { s.setLaunchTimeFromSetupTime(static_cast<int32_t>(v)); }},
    {"browserTimeBias", U32, [](ToolSettings& s, int64_t v) { s.setBrowserTimeBias(static_cast<int32_t>(v)); }},
    {"maxSessionSeconds", U32, [](ToolSettings& s, int64_t v) { s.setMaxSessionSeconds(static_cast<uint32_t>(v)); }},
    {"multicastSessionTimeout", U32,
     [](ToolSettings& s, int64_t v) { s.setMulticastSessionTimeout(static_cast<uint32_t>(v)); }},
    {"multicastSessionPeriodicity", U32,
     [](ToolSettings& s, int64_t v) { s.setMulticastSessionPeriodicity(static_cast<int32_t>(v)); }},
    {"multicastAddress", U32, [](ToolSettings& s, int64_t v) { s.setMulticastAddress(static_cast<uint32_t>(v)); }},
    {"networkID", U32, [](ToolSettings& s, int64_t v) { s.setNetworkID(static_cast<uint32_t>(v)); }},
    {"setupWaitTime", U32, [](ToolSettings& s, int64_t v) { s.setSetupWaitTime(static_cast<uint32_t>(v)); }},
    {"fotaDescriptor", U32, [](ToolSettings& s, int64_t v) { s.setFotaDescriptor(static_cast<uint32_t>(v)); }},
    {"fragmentationMaxParity", std::numeric_limits<uint16_t>::max(),
     [](ToolSettings& s, int64_t v) { s.setFragmentationMaxParity(static_cast<uint16_t>(v)); }},
    {"multicastGroupID", std::numeric_limits<uint8_t>::max(),
     [](ToolSettings& s, int64_t v) { s.setMulticastGroupID(static_cast<uint8_t>(v)); }},
    {"max_packet_size", U32, [](ToolSettings& s, int64_t v) { s.setMaxPacketSize(static_cast<uint32_t>(v)); }},
    {"fragmentationSetupMargin", U32,
     [](ToolSettings& s, int64_t v) { s.setFragmentationSetupMargin(static_cast<uint32_t>(v)); }},
};

// Linear exact-match search; nullptr means an unknown key, which storeNumber ignores and Double
// lets through.
const NumericKey* findNumericKey(const std::string& key) {
    for (const NumericKey& entry : NUMERIC_KEYS) {
        if (key == entry.key) return &entry;
    }
    return nullptr;
}

// Only values 1 to count-1 are compared, so text that matches none of them, including the text of
// value 0, yields the enum's zero value rather than an error.
template <typename Enum>
Enum enumFromText(const std::string& text, const char* (*textOf)(Enum), int count) {
    for (int value = 1; value < count; ++value) {
        if (text == textOf(static_cast<Enum>(value))) return static_cast<Enum>(value);
    }
    return static_cast<Enum>(0);
}

// SAX handler for rapidjson::Reader. A false return from any callback aborts Parse, and
// loadFromFile reports the result as a parse error. m_state records which token may come next.
class SettingsHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SettingsHandler> {
public:
    explicit SettingsHandler(ToolSettings& settings) : m_settings(settings) {}

    // Every event not handled below (null among them) stops the parse.
    bool Default() { return false; }

    // An object is accepted at the document root (the initial state) and after the
    // "multicastMessage" key. An object under any other key stops the parse.
    bool StartObject() { return advance(State::EXPECT_OBJECT, State::EXPECT_KEY); }
    // Only checks that a key was awaited. Because depth is not counted, the inner and outer
    // objects close the same way, and keys after the inner object are read as before it.
    bool EndObject(rapidjson::SizeType) { return m_state == State::EXPECT_KEY; }
    bool StartArray() {
        if (m_state != State::EXPECT_ARRAY) return false;
        // The list is cleared when the array opens, so a repeated "endDeviceDeveuis" key replaces
        // the earlier list rather than adding to it.
        m_settings.setEndDeviceDeveuis({});
        m_state = State::IN_ARRAY;
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return advance(State::IN_ARRAY, State::EXPECT_KEY); }

    // Every key moves the state to expect its value. The two structural keys demand an object or
    // an array next, so "multicastMessage": 5 stops the parse.
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (m_state != State::EXPECT_KEY) return false;
        m_key.assign(text, length);
        if (m_key == "multicastMessage") {
            m_state = State::EXPECT_OBJECT;
        } else if (m_key == "endDeviceDeveuis") {
            m_state = State::EXPECT_ARRAY;
        } else {
            m_state = State::EXPECT_VALUE;
        }
        return true;
    }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string value(text, length);
        // Inside the device array each element must be a string that parses as an Eui64. A number
        // in the array reaches storeNumber while in IN_ARRAY and fails.
        if (m_state == State::IN_ARRAY) {
            Eui64 eui;
            if (!eui.parse(value)) return false;
            m_settings.addEndDeviceDeveui(eui);
            return true;
        }
        if (m_state != State::EXPECT_VALUE) return false;
        // The state returns to EXPECT_KEY before the value is stored; if storeText refuses the
        // value, the parse stops anyway.
        m_state = State::EXPECT_KEY;
        return storeText(value);
    }

    bool Bool(bool value) {
        if (m_state != State::EXPECT_VALUE) return false;
        m_state = State::EXPECT_KEY;
        // A boolean under any other key is accepted and dropped.
        if (m_key == "keep_log") m_settings.setKeepLog(value);
        return true;
    }

    bool Int(int value) { return storeNumber(value); }
    bool Uint(unsigned value) { return storeNumber(value); }
    bool Int64(int64_t value) { return storeNumber(value); }
    // Values above INT64_MAX are clamped to INT64_MAX. That still exceeds every table limit, so a
    // known key stops the parse.
    bool Uint64(uint64_t value) {
        return storeNumber(value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                               ? std::numeric_limits<int64_t>::max()
                               : static_cast<int64_t>(value));
    }
    // A fraction or an exponent: no field of the record holds one.
    bool Double(double) {
        if (m_state != State::EXPECT_VALUE) return false;
        m_state = State::EXPECT_KEY;
        // A fraction or exponent under a numeric key stops the parse; under any other key it is
        // ignored.
        return findNumericKey(m_key) == nullptr;
    }

private:
    enum class State { EXPECT_OBJECT, EXPECT_KEY, EXPECT_VALUE, EXPECT_ARRAY, IN_ARRAY };

    bool advance(State from, State to) {
        if (m_state != from) return false;
        m_state = to;
        return true;
    }

    bool storeText(const std::string& value) {
        if (m_key == "messagePayload") {
            m_settings.setMessagePayload(value);
        } else if (m_key == "messagePayloadFile") {
            m_settings.setMessagePayloadFile(value);
        } else if (m_key == "schedule_filename") {
            m_settings.setScheduleFilename(value);
        } else if (m_key == "fotaFile") {
            m_settings.setFotaFile(value);
        } else if (m_key == "kelpPath") {
            m_settings.setKelpPath(value);
        } else if (m_key == "multicastSessionType") {
            // An empty string is stored as '\0'. toJson writes that back as "", and
            // applyDefaultsAndValidate replaces it with 'C'.
            m_settings.setMulticastSessionType(value.empty() ? '\0' : value[0]);
        } else if (m_key == "multicastDeveui") {
            Eui64 eui;
            // A malformed DevEUI stops the parse. Text under keys not listed here is accepted and
            // ignored.
            if (!eui.parse(value)) return false;
            m_settings.setMulticastDeveui(eui);
        } else if (m_key == "messageFormat") {
            // An unrecognised name becomes the enum's zero value instead of failing.
            m_settings.setMessageFormat(enumFromText(value, messageFormatText, 3));
        } else if (m_key == "transmission_type") {
            m_settings.setTransmissionType(enumFromText(value, transmissionTypeText, 3));
        } else if (m_key == "schedule_source") {
            m_settings.setScheduleSource(enumFromText(value, scheduleSourceText, 3));
        }
        return true;
    }

    // Negative numbers count only for the browser's time bias; a value its
    // field cannot hold stops the parse rather than being cut short.
    bool storeNumber(int64_t value) {
        if (m_state != State::EXPECT_VALUE) return false;
        m_state = State::EXPECT_KEY;
        const NumericKey* entry = findNumericKey(m_key);
        if (entry == nullptr) return true;
        if (value < 0) {
            // A negative value under any other key is skipped without error, so that field stays
            // unset.
            if (m_key != "browserTimeBias") return true;
            // Example: -3600 is stored as is, while -2147483649 stops the parse.
            if (value < std::numeric_limits<int32_t>::min()) return false;
        } else if (static_cast<uint64_t>(value) > entry->largest) {
            return false;
        }
        entry->store(m_settings, value);
        return true;
    }

    ToolSettings& m_settings;
    // The document must begin with an object.
    State m_state = State::EXPECT_OBJECT;
    std::string m_key;
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeText(JsonWriter& writer, const char* key, const std::string& value) {
    writer.Key(key);
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

void writeNumber(JsonWriter& writer, const char* key, uint32_t value) {
    writer.Key(key);
    writer.Uint(value);
}

}  // namespace

bool ToolSettings::loadFromFile(const std::string& path) {
    // Both presence masks are cleared first, so fields missing from the file read as unset. Fields
    // parsed before an error stay set even when the load fails.
    m_present = 0;
    m_messagePresent = 0;
    std::string content;
    // The path is mapped through NRV::Paths::map for reading, while the log message shows the path
    // as given.
    if (!NRV::System::readFile(NRV::Paths::map(path), content)) {
        NRV_LOG_ERROR("Could not read settings file %s", path.c_str());
        return false;
    }
    // The handler counts no nesting depth itself, so this check is the only limit on it.
    if (!NRV::jsonNestingWithinLimit(content)) {
        NRV_LOG_ERROR("%s", NRV::jsonNestingError().c_str());
        return false;
    }
    SettingsHandler handler(*this);
    rapidjson::Reader reader;
    // StringStream reads only up to the first NUL byte in the content.
    rapidjson::StringStream stream(content.c_str());
    // With default flags, any trailing non-whitespace after the root object is an error. A handler
    // that returns false shows up as a termination error.
    const rapidjson::ParseResult result = reader.Parse(stream, handler);
    if (result.IsError()) {
        NRV_LOG_ERROR("%s", rapidjson::GetParseError_En(result.Code()));
        return false;
    }
    return true;
}

// Writes only the fields whose has* flag is true, in a fixed order. The port, format, payload and
// payload file are nested under "multicastMessage", where the reader accepts them.
std::string ToolSettings::toJson() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    // Signed fields go out as their unsigned 32-bit form and read back the same.
    const auto u32 = [](int32_t value) { return static_cast<uint32_t>(value); };
    if (hasScheduledTimeSinceUnixEpoch()) writeNumber(writer, "scheduledTimeSinceUnixEpoch", u32(getScheduledTimeSinceUnixEpoch()));
    if (hasKeepLog()) {
        writer.Key("keep_log");
        writer.Bool(getKeepLog());
    }
    if (hasSsleepTime()) writeNumber(writer, "ssleep_time", getSsleepTime());
    if (hasPsleepTime()) writeNumber(writer, "psleep_time", getPsleepTime());
    if (hasSleepTime()) writeNumber(writer, "sleep_time", getSleepTime());
    if (hasMulticastMessage()) {
        writer.Key("multicastMessage");
        writer.StartObject();
        if (hasMessagePort()) writeNumber(writer, "messagePort", getMessagePort());
        if (hasMessageFormat()) writeText(writer, "messageFormat", getMessageFormatText());
        if (hasMessagePayload()) writeText(writer, "messagePayload", getMessagePayload());
        if (hasMessagePayloadFile()) writeText(writer, "messagePayloadFile", getMessagePayloadFile());
        writer.EndObject();
    }
    if (hasScheduleFilename()) writeText(writer, "schedule_filename", getScheduleFilename());
    if (hasSetupTimeFromScheduledTime()) writeNumber(writer, "setupTimeFromScheduledTime", u32(getSetupTimeFromScheduledTime()));
    if (hasLaunchTimeFromSetupTime()) writeNumber(writer, "launchTimeFromSetupTime", u32(getLaunchTimeFromSetupTime()));
    if (hasBrowserTimeBias()) writeNumber(writer, "browserTimeBias", u32(getBrowserTimeBias()));
    if (hasTransmissionType()) writeText(writer, "transmission_type", getTransmissionTypeText());
    if (hasMulticastDeveui()) writeText(writer, "multicastDeveui", getMulticastDeveui().toString());
    // An empty list is still written, as [].
    if (hasEndDeviceDeveuis()) {
        writer.Key("endDeviceDeveuis");
        writer.StartArray();
        for (const Eui64& eui : getEndDeviceDeveuis()) {
            const std::string text = eui.toString();
            writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
        }
        writer.EndArray();
    }
    if (hasScheduleSource()) writeText(writer, "schedule_source", getScheduleSourceText());
    if (hasFotaFile()) writeText(writer, "fotaFile", getFotaFile());
    if (hasFotaDescriptor()) writeNumber(writer, "fotaDescriptor", getFotaDescriptor());
    if (hasKelpPath()) writeText(writer, "kelpPath", getKelpPath());
    if (hasMulticastSessionType()) {
        const char type = getMulticastSessionType();
        // '\0' goes out as an empty string, which the reader maps back to '\0', so the value
        // survives a round trip.
        writeText(writer, "multicastSessionType", type == '\0' ? std::string() : std::string(1, type));
    }
    if (hasMulticastAddress()) writeNumber(writer, "multicastAddress", getMulticastAddress());
    if (hasMulticastGroupID()) writeNumber(writer, "multicastGroupID", getMulticastGroupID());
    if (hasNetworkID()) writeNumber(writer, "networkID", getNetworkID());
    if (hasSetupWaitTime()) writeNumber(writer, "setupWaitTime", getSetupWaitTime());
    if (hasMaxSessionSeconds()) writeNumber(writer, "maxSessionSeconds", getMaxSessionSeconds());
    if (hasMulticastSessionTimeout()) writeNumber(writer, "multicastSessionTimeout", getMulticastSessionTimeout());
    if (hasMulticastSessionPeriodicity()) writeNumber(writer, "multicastSessionPeriodicity", u32(getMulticastSessionPeriodicity()));
    if (hasFragmentationMaxParity()) writeNumber(writer, "fragmentationMaxParity", getFragmentationMaxParity());
    if (hasFragmentationSetupMargin()) writeNumber(writer, "fragmentationSetupMargin", getFragmentationSetupMargin());
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool ToolSettings::saveToFile(const std::string& path) const {
    // Serialises with toJson and writes through the mapped path; a failure is logged and returns
    // false.
    if (!NRV::System::writeFileAtomic(NRV::Paths::map(path), toJson())) {
        NRV_LOG_ERROR("Could not write settings file %s", path.c_str());
        return false;
    }
    return true;
}
