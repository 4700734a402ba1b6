// The console message of an uplink, and the relay's log texts.
#include <rapidjson/document.h>

#include "nrv/JsonText.h"

#include "Lora/MacLinks.h"
#include "VendorRelay/PellmarConsole.h"

namespace {

// A scalar member of the event as a JSON value; null when absent or not a
// scalar.
Json::Value scalar(const rapidjson::Value& event, const char* name) {
    // FindMember needs an object, so any other event yields null for every name.
    if (!event.IsObject()) return Json::Value();
    const auto member = event.FindMember(name);
    if (member == event.MemberEnd()) return Json::Value();
    const rapidjson::Value& value = member->value;
    // The copy uses the stored length, so embedded NUL characters survive.
    if (value.IsString()) return Json::Value(std::string(value.GetString(), value.GetStringLength()));
    if (value.IsBool()) return Json::Value(value.GetBool());
    // Order matters: a number that fits int64 stays signed, only larger unsigned values become
    // UInt64, and any other number becomes a double.
    if (value.IsInt64()) return Json::Value(Json::Int64(value.GetInt64()));
    if (value.IsUint64()) return Json::Value(Json::UInt64(value.GetUint64()));
    if (value.IsNumber()) return Json::Value(value.GetDouble());
    return Json::Value();
}

}  // namespace

// Builds the console message for an uplink event. The position comes from the gateway view when
// one is given and it knows gatewayEui; otherwise it is 0, 0. Event members that are absent or not
// scalars become null.
Json::Value buildConsoleUplink(const rapidjson::Value& event, uint64_t gatewayEui, GatewayView* gateways) {
    Json::Value message(Json::objectValue);
    GatewayView::Position position;
    if (gateways != nullptr && gateways->position(gatewayEui, position)) {
        message["lat"] = position.latitude;
        message["long"] = position.longitude;
    } else {
        message["lat"] = 0;
        message["long"] = 0;
    }
    message["data"] = scalar(event, "data");
    message["time"] = scalar(event, "tmst");
    message["snr"] = scalar(event, "lsnr");
    message["rssi"] = scalar(event, "rssi");
    message["seqNumber"] = scalar(event, "seqn");
    message["station"] = scalar(event, "appeui");
    message["devEUI"] = scalar(event, "deveui");
    // operator[] creates the nested gateway object inside message, and the reference writes
    // straight into it.
    Json::Value& gateway = message["gateway"];
    gateway["eui"] = scalar(event, "gweui");
    gateway["version"] = "2.0";
    gateway["debugMode"] = false;
    gateway["logLocation"] = "/var/log";
    return message;
}

// Works on a copy, so the caller's value is untouched. A text in "data" or "payload" is replaced
// by its length, so a 12-character payload shows as "<12 characters>"; any other value shows as
// "<left out>".
std::string loggableText(const Json::Value& value) {
    Json::Value shown = value;
    if (shown.isObject()) {
        for (const char* name : {"data", "payload"}) {
            // isMember comes first because operator[] on the copy would add a missing name.
            if (!shown.isMember(name)) continue;
            const Json::Value& payload = shown[name];
            shown[name] = payload.isString() ? "<" + std::to_string(payload.asString().size()) + " characters>"
                                             : std::string("<left out>");
        }
    }
    return NRV::compactJson(shown);
}
