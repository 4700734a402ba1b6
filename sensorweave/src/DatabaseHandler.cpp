/*
 * Turns decoded uplinks and downlink outcomes from the bus into writes on the sensor's hash in the
 * key-value server. consume routes by type. storeRecord takes the event's uplinkDecoded object,
 * adds the radio figures for LoRaWAN messages and splits its members into fields to write and
 * fields to delete, then writes, deletes and refreshes the expiry in that order. storeStatus
 * copies the single status text. Both reach the server through the process-wide Database object.
 */
#include "DatabaseHandler.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include <utility>
#include <vector>

#include "Database.h"

namespace {

// Must match the member name that the downlink status messages carry, or storeStatus finds nothing
// to store.
const char* const STATUS_FIELD = "scheduleDownlinkStatus";

std::string textOf(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

// The record's text for a decoded member; false for a member that cannot be
// stored (object or array).
bool fieldText(const rapidjson::Value& value, std::string& text) {
    if (value.IsString()) {
        text = textOf(value);
    } else if (value.IsInt()) {
        text = NRV::Text::printf("%d", value.GetInt());
    } else if (value.IsUint()) {
        text = NRV::Text::printf("%u", value.GetUint());
    } else if (value.IsInt64()) {
        text = NRV::Text::printf("%lld", static_cast<long long>(value.GetInt64()));
    } else if (value.IsUint64()) {
        text = NRV::Text::printf("%llu", static_cast<unsigned long long>(value.GetUint64()));
    } else if (value.IsNumber()) {
        text = NRV::Text::printf("%f", value.GetDouble());
    } else if (value.IsBool()) {
        text = value.GetBool() ? "1" : "0";
    } else {
        return false;
    }
    return true;
}

// The uplink's radio figures; a figure the event lacks (intake checks them,
// so only a hand-made message can) is left out rather than read as garbage.
void appendRadioFigures(const rapidjson::Document& event, NRV::SCADA::Database::FieldValues& fields) {
    const auto rssi = event.FindMember("rssi");
    if (rssi != event.MemberEnd() && rssi->value.IsInt())
        fields.emplace_back("uplinkRSSI", NRV::Text::printf("%d", rssi->value.GetInt()));
    const auto snr = event.FindMember("lsnr");
    if (snr != event.MemberEnd() && snr->value.IsNumber())
        fields.emplace_back("uplinkSNR", NRV::Text::printf("%f", snr->value.GetDouble()));
    const auto fcnt = event.FindMember("fcnt");
    if (fcnt != event.MemberEnd() && fcnt->value.IsUint())
        fields.emplace_back("uplinkFCnt", NRV::Text::printf("%u", fcnt->value.GetUint()));
}

}  // namespace

// Example: id "0011" gives the key "lora@0011".
std::string DatabaseHandler::recordKey(const std::string& id) { return "lora@" + id; }

void DatabaseHandler::consume(BusMessage& message) {
    switch (message.type) {
    case UplinkDecoded:
        storeRecord(message);
        break;
    case DownlinkSendStatus:
    case DownlinkClearStatus:
        storeStatus(message);
        break;
    default:
        NRV_LOG_ERROR("[DATABASE-HANDLER] Wrong message type [%d]", message.type);
        break;
    }
}

void DatabaseHandler::storeRecord(const BusMessage& message) {
    const rapidjson::Document& event = message.document;
    const rapidjson::Value* decoded = nullptr;
    // A document that is not an object, or that lacks the member, ends in the same error as one
    // whose member is not an object.
    if (event.IsObject()) {
        const auto member = event.FindMember("uplinkDecoded");
        if (member != event.MemberEnd()) decoded = &member->value;
    }
    if (decoded == nullptr || !decoded->IsObject()) {
        NRV_LOG_ERROR("[DATABASE-HANDLER] uplinkDecoded not found");
        return;
    }

    const std::string key = recordKey(message.id);
    NRV::SCADA::Database::FieldValues fields;
    std::vector<std::string> deletions;
    // Radio figures go in first, so a decoded member of the same name comes after them in the
    // field list.
    if (message.subSystem == BUS_SUBSYSTEM_LORAWAN) appendRadioFigures(event, fields);
    for (auto member = decoded->MemberBegin(); member != decoded->MemberEnd(); ++member) {
        const std::string name = textOf(member->name);
        if (member->value.IsNull()) {
            // A null member removes that field from the hash instead of writing it.
            deletions.push_back(name);
            continue;
        }
        std::string text;
        if (!fieldText(member->value, text)) {
            NRV_LOG_ERROR("[DATABASE-HANDLER] Field has wrong type: %s", NRV::Text::forLog(name).c_str());
            continue;
        }
        // An empty string is neither written nor deleted.
        if (!text.empty()) fields.emplace_back(name, std::move(text));
    }

    // Failures are not looked at: the client reconnects on its next use and
    // the record misses this uplink only.
    Database& database = Database::instance();
    if (!fields.empty()) database.hmset(key, fields);
    if (!deletions.empty()) database.hdel(key, deletions);
    // The expiry is refreshed only when this uplink changed something; an uplink whose members
    // were all empty or unstorable leaves the key untouched.
    if (!fields.empty() || !deletions.empty()) database.expire(key);
}

void DatabaseHandler::storeStatus(const BusMessage& message) {
    const rapidjson::Document& status = message.document;
    if (!status.IsObject()) return;
    const auto member = status.FindMember(STATUS_FIELD);
    // A status without the string member is ignored, with no log line.
    if (member == status.MemberEnd() || !member->value.IsString()) return;
    Database::instance().hset(recordKey(message.id), STATUS_FIELD, textOf(member->value));
}
