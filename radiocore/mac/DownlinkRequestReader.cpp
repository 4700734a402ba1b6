/*
 * Checks a downlink request in JSON and turns it into a FrameApplicationData, with each reader
 * returning an empty text on success or a reason to refuse. readDownlinkRequest parses message
 * text strictly and, for a payload taken whole, sets data_size from the Base64 text's length. It
 * then hands off to checkDownlinkRequest, which reads data, then port, then the other options,
 * stopping at the first refusal. An accepted request is rewritten so data_size holds the decoded
 * length and a text port becomes a number.
 */
#include "Device/DownlinkRequestReader.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Device/DeviceTransmitController.h"
#include "Lora/EUI.h"
#include "Util/Base64.h"
#include "Util/HexText.h"
#include "nrv/JsonNesting.h"
#include "nrv/StrictJson.h"

namespace {

constexpr uint8_t DEFAULT_PORT = 1;
constexpr std::size_t MAX_PAYLOAD = DeviceTransmitController::MAX_QUEUED_PAYLOAD;
// The Base64 text of the longest payload.
constexpr std::size_t MAX_DATA_TEXT = (MAX_PAYLOAD + 2) / 3 * 4;

const std::string TOO_LONG = "'data' holds more than " + std::to_string(MAX_PAYLOAD) + " bytes";

// jsoncpp calls 5.0 an integer too; only a number written without a
// fraction or exponent is a whole number here.
bool isWholeNumber(const Json::Value& value) {
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

// A whole number that is also representable as an unsigned 64-bit value, so negatives are refused.
bool isCount(const Json::Value& value) { return isWholeNumber(value) && value.isUInt64(); }

// The low 8 bits of a whole number, negative ones included.
uint8_t lowByte(const Json::Value& value) {
    // -1 gives 255, and 258 gives 2.
    return static_cast<uint8_t>(value.isUInt64() ? value.asUInt64() : static_cast<uint64_t>(value.asInt64()));
}

const Json::Value* findMember(const Json::Value& request, const char* name) {
    // Looks a member up without adding it, giving null when absent.
    return request.find(name, name + std::char_traits<char>::length(name));
}

// A decimal port text: one to three digits.
bool parsePortText(const std::string& text, unsigned& port) {
    // Digits only, with no sign or space; "007" reads as 7 and "999" passes here to be
    // range-checked by the caller.
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    port = static_cast<unsigned>(std::stoul(text));
    return true;
}

std::string readPort(const Json::Value* member, uint8_t& port) {
    // An absent port means port 1; on a refusal the port is left at that default.
    port = DEFAULT_PORT;
    if (member == nullptr) return {};
    unsigned value = 0;
    if (isWholeNumber(*member)) {
        // A negative or too large number is refused here; 5.0 is not whole, so it gets the type
        // message below.
        if (!member->isUInt() || member->asUInt() > UINT8_MAX) return "'port' must be 0 to 255";
        value = member->asUInt();
    } else if (member->isString()) {
        if (!parsePortText(member->asString(), value)) return "'port' is not a decimal number";
        if (value > UINT8_MAX) return "'port' must be 0 to 255";
    } else {
        return "'port' must be a whole number or a decimal text";
    }
    port = static_cast<uint8_t>(value);
    return {};
}

// The members besides "data" and "port": their types, and what the downlink
// takes from them.
std::string readOptions(const Json::Value& request, Lora::FrameApplicationData& downlink) {
    if (const Json::Value* deveui = findMember(request, "deveui")) {
        uint8_t bytes[Lora::EUI::SIZE];
        if (!deveui->isString() || !hexToBytes(deveui->asString(), bytes, sizeof bytes, true))
            return "'deveui' is not an EUI";
    }
    // Only the types of these are checked; their values are not taken into the downlink.
    for (const char* name : {"id", "priority"}) {
        const Json::Value* member = findMember(request, name);
        if (member != nullptr && !isWholeNumber(*member)) return std::string("'") + name + "' must be a whole number";
    }
    if (const Json::Value* ack = findMember(request, "ack")) {
        if (!ack->isBool()) return "'ack' must be true or false";
        downlink.confirmed = ack->asBool();
    }
    if (const Json::Value* retries = findMember(request, "ack_retries")) {
        if (!isWholeNumber(*retries) || !retries->isUInt() || retries->asUInt() > UINT8_MAX)
            return "'ack_retries' must be 0 to 255";
        downlink.retryMaximum = static_cast<uint8_t>(retries->asUInt());
    }
    if (const Json::Value* window = findMember(request, "rx_wnd")) {
        if (!isWholeNumber(*window)) return "'rx_wnd' must be a whole number";
        const uint8_t choice = lowByte(*window);
        // Values above RX2_ONLY become 0: -1 reads as 255 and gives 0, while 257 reads as 1.
        downlink.receiveWindow = choice <= Lora::FrameApplicationData::RX2_ONLY ? choice : 0;
    }
    return {};
}

// "data" decoded whole; with "data_size" the payload must fit in it.
std::string readPayload(const Json::Value& request, std::vector<uint8_t>& payload) {
    const Json::Value* data = findMember(request, "data");
    if (data == nullptr || !data->isString()) return "'data' must be a Base64 text";
    const Json::Value* size = findMember(request, "data_size");
    if (size != nullptr && !isCount(*size)) return "'data_size' must be a whole number";
    const std::string text = data->asString();
    if (text.size() > MAX_DATA_TEXT) return TOO_LONG;
    // The buffer gets one byte per text character, more than decoding can produce, and is then cut
    // to the decoded count.
    payload.assign(text.size(), 0);
    payload.resize(base64Decode(text, payload.data(), payload.size()));
    // An empty result from non-empty text means decoding failed; empty text gives an accepted
    // empty payload.
    if (payload.empty() && !text.empty()) return "Unable parse 'data' as base64";
    // data_size acts as an upper bound on the decoded length, not as an exact length.
    if (size != nullptr && payload.size() > size->asUInt64()) return "'data' does not fit in 'data_size'";
    if (payload.size() > MAX_PAYLOAD) return TOO_LONG;
    return {};
}

}  // namespace

DownlinkRequestReading checkDownlinkRequest(Json::Value request) {
    DownlinkRequestReading reading;
    reading.request = std::move(request);
    Json::Value& checked = reading.request;
    if (!checked.isObject()) {
        reading.refusal = "request is not a JSON object";
        return reading;
    }
    std::vector<uint8_t> payload;
    uint8_t port = DEFAULT_PORT;
    reading.refusal = readPayload(checked, payload);
    if (reading.accepted()) reading.refusal = readPort(findMember(checked, "port"), port);
    if (reading.accepted()) reading.refusal = readOptions(checked, reading.downlink);
    if (!reading.accepted()) return reading;

    reading.downlink.assign(payload.data(), payload.size());
    reading.downlink.port = port;
    // data_size now holds the decoded length, whatever was given.
    checked["data_size"] = Json::UInt(payload.size());
    if (checked["port"].isString()) checked["port"] = Json::UInt(port);
    return reading;
}

DownlinkRequestReading readDownlinkRequest(const char* text, std::size_t size) {
    DownlinkRequestReading reading;
    Json::Value request;
    std::string errors;
    if (!NRV::parseStrictJson(text, text + size, request, errors)) {
        // Nesting errors are reported with the parser's text; any other error gets a fixed reason.
        reading.refusal = NRV::isJsonNestingError(errors) ? errors : "Unable parse text as JSON";
        return reading;
    }
    if (!request.isObject() || !request.isMember("data")) {
        // The parsed value is kept so down_dropped can echo the request back.
        reading.request = std::move(request);
        reading.refusal = "'data' member not found in json";
        return reading;
    }
    // A message's payload is taken whole: the text's length bounds it. A
    // "data_size" of the wrong type is still refused.
    const Json::Value& data = request["data"];
    const Json::Value* given = findMember(request, "data_size");
    // The text length is at least the decoded length, so the fit check always passes; a data_size
    // of the wrong type, or a data that is not text, is left alone and refused by the checks.
    if (data.isString() && (given == nullptr || isCount(*given)))
        request["data_size"] = Json::UInt64(data.asString().size());
    return checkDownlinkRequest(std::move(request));
}
