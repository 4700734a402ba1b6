/*
 * Console commands for LoRa device sessions: SessionCommand takes the first word and dispatches to
 * list, count, page, show, add, update, delete or reset, and any other word is read as a device
 * EUI to show. Listing and showing read rows through a SessionClient over one shared SELECT joined
 * to end_devices, written either as a fixed-width table or as JSON through DeviceConsole. Adding
 * stores each JSON session in the database, reads it back by device address, then builds a live
 * Device and puts it in the in-memory device list. Updating and deleting act on both the stored
 * session and the live Device found by its address, holding that device's transmit lock while its
 * session is read or changed. Add, update and delete answer with a success or fail envelope.
 */
#include "SessionCommands.h"

#include <json/json.h>

#include <sstream>
#include <string>
#include <vector>

#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleOutput.h"
#include "DeviceConsole.h"
#include "EuiWords.h"
#include "ListOutput.h"
#include "LiveDeviceCommands.h"
#include "StoredRecords.h"
#include "Device/DeviceSessionLoad.h"
#include "Device/DeviceTransmitController.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "Util/TimeRecord.h"
#include "nrv/DefaultJson.h"

namespace {

// Both "session" and "sessions" reach the same dispatcher; the CommandOrder value places it in the
// command table.
const ConsoleCommands sessionRegistration(CommandOrder::SESSION, {"session", "sessions"}, SessionCommand);

// Every session with the EUIs of its device and the newest uplink time.
const std::string SESSION_SELECT =
    "SELECT sessions.id, device_eui, join_eui, app_eui, dev_addr, net_id, app_senc_key, fnwk_sint_key,  "
    "snwk_sint_key, nwk_senc_key, js_enc_key, js_int_key, up_counter, nwk_down_counter, app_down_counter,  tx_power, "
    "tx_datarate, sessions.rx1_delay, sessions.rx1_datarate_offset, sessions.rx2_datarate_index,  "
    "sessions.rx2_frequency, sessions.channel_mask, sessions.redundancy, sessions.max_duty_cycle,  "
    "sessions.downlink_dwell_time, sessions.uplink_dwell_time, sessions.max_eirp, sessions.uplink_channels,  "
    "sessions.downlink_channels, sessions.adr_ack_limit, sessions.adr_ack_delay,  sessions.ping_slot_periodicity, "
    "sessions.ping_slot_datarate, sessions.ping_slot_frequency,  sessions.beacon_frequency,  status_battery, "
    "status_snr, remote_join, sessions.created_at, sessions.is_class_b, sessions.multicast, (SELECT "
    "uplink_packets.created_at FROM uplink_packets  WHERE sessions.device_id = uplink_packets.device_id ORDER BY "
    "uplink_packets.created_at DESC LIMIT 1) as last_seen  FROM sessions JOIN end_devices ON sessions.device_id = "
    "end_devices.id";
// The bare SESSION_SELECT has no terminator or filter, so it can be finished here for the full
// list, narrowed to one device EUI with a single bound parameter, or handed unchanged to the
// paging helper.
const std::string SESSION_LIST = SESSION_SELECT + ";";
const std::string SESSION_BY_EUI = SESSION_SELECT + " WHERE end_devices.device_eui = ?;";

// The first recognised member makes an update; only some change anything.
const std::vector<std::string>& sessionSettingNames() {
    // Used only by SessionUpdateCommand to check that at least one setting is named;
    // applySessionSettings acts on just the keys, multicast, the two EUIs, the counters and
    // ping_slot_periodicity. A request naming only, say, tx_power passes this check and answers
    // success without changing anything.
    static const std::vector<std::string> names = {
        "join_eui",          "app_eui",           "app_senc_key",        "fnwk_sint_key",
        "snwk_sint_key",     "nwk_senc_key",      "js_enc_key",          "js_int_key",
        "up_counter",        "nwk_down_counter",  "tx_power",            "tx_datarate",
        "rx1_delay",         "rx1_datarate_offset", "rx2_datarate_index", "rx2_frequency",
        "channel_mask",      "redundancy",        "max_duty_cycle",      "downlink_dwell_time",
        "uplink_dwell_time", "max_eirp",          "uplink_channels",     "downlink_channels",
        "adr_ack_limit",     "adr_ack_delay",     "ping_slot_periodicity", "ping_slot_datarate",
        "ping_slot_frequency", "status_battery",  "status_snr",          "remote_join",
        "multicast"};
    return names;
}

void writeFail(const std::string& message) { writeEnvelope(failEnvelope(message)); }

// Seventeen columns whose order must match the seventeen cells built by sessionCells; the numbers
// are column widths.
const TableWriter& sessionTable() {
    static const TableWriter table({{"Dev EUI", 25},
                                    {"Join EUI", 25},
                                    {"App EUI", 25},
                                    {"Dev Addr", 10},
                                    {"Net ID", 8},
                                    {"Application SKey", 34},
                                    {"Network SKey", 34},
                                    {"Up FCnt", 15},
                                    {"Down FCnt", 15},
                                    {"TXP", 5},
                                    {"RX1 Delay", 11},
                                    {"RX1 Offset", 12},
                                    {"RX2 DR", 8},
                                    {"RX2 Freq", 10},
                                    {"Battery", 9},
                                    {"SNR", 5},
                                    {"Created", 20}});
    return table;
}

// The "Network SKey" column shows fnwk_sint_key, and only the application key and that key are
// shown. tx_power is read as a signed 16-bit value. The RX2 frequency goes through a
// default-formatted stream, so 869525000 prints as "8.69525e+08". The parse result of created_at
// is not checked before it is formatted.
std::vector<std::string> sessionCells(const SessionDetailRow& row) {
    std::ostringstream frequency;
    frequency << static_cast<double>(row.rx2_frequency);
    TimeRecord created;
    parseIsoTime(created, row.created_at);
    return {row.device_eui.text(),
            row.join_eui.text(),
            row.app_eui.text(),
            uint64ToHex(row.dev_addr, 8),
            uint64ToHex(row.net_id, 6),
            row.app_senc_key.text(),
            row.fnwk_sint_key.text(),
            std::to_string(row.up_counter),
            std::to_string(row.nwk_down_counter),
            std::to_string(static_cast<int16_t>(row.tx_power)),
            std::to_string(row.rx1_delay),
            std::to_string(row.rx1_datarate_offset),
            std::to_string(row.rx2_datarate_index),
            frequency.str(),
            std::to_string(row.status_battery),
            std::to_string(row.status_snr),
            formatIsoTime(created)};
}

// --- Add --------------------------------------------------------------------

bool isOneOf(const std::string& text, std::initializer_list<const char*> choices) {
    // Exact, case-sensitive match against each choice in turn; an empty list gives false.
    for (const char* choice : choices)
        if (text == choice) return true;
    return false;
}

// Checks "multicast" and turns a number into its class letter. False with
// the fail text.
bool normaliseMulticast(Json::Value& session, std::string& failure) {
    // An absent member is accepted as is. The strings B, b, C and c are kept unchanged. An
    // unsigned number is removed and replaced: 1 becomes "B", 2 becomes "C", and 0 leaves no
    // member at all. Other JSON types, such as a negative number or a bool, pass through
    // untouched. Because this edits the object in place, the database later stores the letter
    // rather than the number.
    if (!session.isMember("multicast")) return true;
    const Json::Value& multicast = session["multicast"];
    if (multicast.isString()) {
        if (isOneOf(multicast.asString(), {"B", "b", "C", "c"})) return true;
        failure = "Invalid 'multicast', expected (B or C)";
        return false;
    }
    if (multicast.isUInt()) {
        const unsigned kind = multicast.asUInt();
        if (kind > 2) {
            failure = "Invalid 'multicast', expected (1 or 2)";
            return false;
        }
        session.removeMember("multicast");
        if (kind == 1) session["multicast"] = "B";
        if (kind == 2) session["multicast"] = "C";
    }
    return true;
}

// The new session's device, set up as a join would, stored and listed.
void listNewDevice(const SessionRow& row, const Json::Value& session) {
    // The transmit lock is held for the whole setup so no other thread sees the device half
    // configured. Every gateway listed by DeviceConsole becomes a candidate for downlinks.
    std::shared_ptr<Device> device = deviceFromSessionRow(row);
    NRV::LockGuard guard(device->transmitLock());
    for (uint64_t gateway : DeviceConsole::listedGateways()) device->addGatewayCandidate(gateway);
    device->applyProfileSettings(0);
    // After normaliseMulticast the string can only be B, b, C or c, so anything other than B or b
    // means class 2.
    if (session.isMember("multicast") && session["multicast"].isString()) {
        const std::string kind = session["multicast"].asString();
        device->setMulticastClass(kind == "B" || kind == "b" ? 1 : 2);
        // A fixed RX2 frequency is set only for multicast sessions under this channel plan and
        // country.
        if (configText("lora", "channelPlan") == "AS923-4" && configText("lora", "country") == "ISRAEL") {
            device->setRx2Frequency(919100000);
        }
    }
    // The session is saved before the device is listed, and listing is skipped when no device list
    // exists.
    device->saveSession();
    if (DeviceMemoryList* list = currentDeviceList()) list->addDevice(device, true);
}

// The checks run in order and the first failure sets the text and returns false. The order is:
// required members, multicast, dev_addr format, dev_addr already live, deveui format, device
// known, device already has a session, store, read back. Nothing is stored until every check has
// passed.
bool addOneSession(Json::Value& session, std::string& failure) {
    if (!session.isObject() || !session.isMember("deveui")) {
        failure = "Missing required field 'deveui'";
        return false;
    }
    if (!session.isMember("dev_addr")) {
        failure = "Missing required field 'dev_addr'";
        return false;
    }
    if (!normaliseMulticast(session, failure)) return false;
    const Json::Value& devAddrMember = session["dev_addr"];
    // A non-string dev_addr gets only the generic failure text, unlike the other members.
    if (!devAddrMember.isString()) {
        failure = "Failed to create session";
        return false;
    }
    const uint32_t devAddr = static_cast<uint32_t>(hexToUint64(devAddrMember.asString(), 4));
    // This checks only devices held in memory, not stored sessions, for a clash on the same
    // address.
    if (DeviceConsole::findLiveDevice(devAddr)) {
        failure = "Failed to create session, session for provided dev_addr already exists";
        return false;
    }
    const Json::Value& euiMember = session["deveui"];
    Lora::EUI deviceEui;
    if (!euiMember.isString() || !ConsoleText::readWholeEui(euiMember.asString(), deviceEui)) {
        failure = "Failed to parse 'deveui'";
        return false;
    }
    ILoraDatabase& database = DeviceConsole::database();
    if (!database.getDeviceRowId(deviceEui)) {
        failure = "device not found";
        return false;
    }
    uint32_t existing = 0;
    // A device address found for the EUI means that device already has a stored session.
    if (database.getDeviceAddress(deviceEui, existing)) {
        failure = "Failed to create session, session for provided device EUI already exists";
        return false;
    }
    if (!database.addSession(session)) {
        failure = "Failed to create session";
        return false;
    }
    // The row is read back by address because the database assigns the stored row; NO_ROW marks
    // that nothing was found.
    const SessionRow row = database.getDeviceSessionByAddress(devAddr);
    if (row.dev_addr == SessionRow::NO_ROW) {
        failure = "Failed to get current session";
        return false;
    }
    listNewDevice(row, session);
    return true;
}

// --- Update -----------------------------------------------------------------

// Applies the members that change a live session; false with the fail text
// when a key is refused (keys before it stay changed, nothing is stored).
bool applySessionSettings(Device& device, const Json::Value& object, std::string& failure) {
    // Each key is applied only when present as a string; a non-string value is skipped silently.
    static const char* const keyNames[] = {"app_senc_key", "fnwk_sint_key", "snwk_sint_key",
                                           "nwk_senc_key", "js_enc_key",    "js_int_key"};
    for (const char* name : keyNames) {
        if (!object.isMember(name) || !object[name].isString()) continue;
        const std::string text = object[name].asString();
        Lora::CypherKey key;
        if (!ConsoleText::readKey(text, key)) {
            failure = std::string("Invalid session setting '") + name + "' value '" + text + "'";
            return false;
        }
        // The other keys belong to the join server: checked, not taken.
        if (std::string(name) == "app_senc_key") device.setAppSEncKey(key.data);
        if (std::string(name) == "fnwk_sint_key") device.setFNwkSIntKey(key.data);
    }
    // Strings other than B, b, C or c, and numbers other than 1 or 2, are ignored without failing
    // the update.
    if (object.isMember("multicast")) {
        const Json::Value& multicast = object["multicast"];
        if (multicast.isString()) {
            const std::string kind = multicast.asString();
            if (kind == "B" || kind == "b") device.setMulticastClass(1);
            if (kind == "C" || kind == "c") device.setMulticastClass(2);
        } else if (multicast.isUInt()) {
            const unsigned kind = multicast.asUInt();
            if (kind == 1 || kind == 2) device.setMulticastClass(static_cast<uint8_t>(kind));
        }
    }
    // The EUIs are written straight into the live session; the caller's transmit lock covers this
    // write.
    DeviceSession& session = device.session();
    const std::pair<const char*, Lora::EUI*> euis[] = {{"join_eui", &session.joineui}, {"app_eui", &session.appeui}};
    for (const auto& eui : euis) {
        if (!object.isMember(eui.first) || !object[eui.first].isString()) continue;
        const Lora::EUI given(object[eui.first].asString());
        // A value that parses to zero is ignored, so a join or app EUI can never be cleared to
        // zero here.
        if (given.value() != 0) *eui.second = given;
    }
    // The counters use setters that save at once. A later saveSession by the caller stores the
    // rest.
    if (object.isMember("up_counter") && object["up_counter"].isUInt())
        device.setUpCounterAndSave(object["up_counter"].asUInt());
    if (object.isMember("nwk_down_counter") && object["nwk_down_counter"].isUInt())
        device.setNwkDownCounterAndSave(object["nwk_down_counter"].asUInt());
    if (object.isMember("ping_slot_periodicity") && object["ping_slot_periodicity"].isUInt())
        device.setPingSlotPeriodicity(static_cast<uint8_t>(object["ping_slot_periodicity"].asUInt() & 0xFF));
    return true;
}

}  // namespace

// Both an empty word and "list" list sessions. Any other unknown word is parsed as an EUI, and one
// that parses to zero or equals the default EUI is a syntax error rather than a lookup.
void SessionCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word == "add") return AddSessionCommand(parser);
    if (word == "update") return SessionUpdateCommand(parser);
    if (word == "delete") return DeleteSessionCommand(parser);
    if (word == "reset") return DeviceResetCommand(parser);
    if (word.empty() || word == "list") return ListSessionsCommand(parser);
    if (word == "count") return CountSessionsCommand();
    if (word == "page") return SessionPageCommand(parser);
    const Lora::EUI deviceEui(word);
    if (deviceEui.value() == 0 || deviceEui == Lora::EUI()) throw CommandParser::SyntaxError(parser);
    ShowSessionCommand(parser, deviceEui);
}

// "delete" removes every stored session and then confirms that the count reached zero. Any mode
// other than "json", including unknown words, gives the table. "json file <name>" writes JSON to
// the named file, and plain "json" writes it to the console.
void ListSessionsCommand(CommandParser& parser) {
    ILoraDatabase& database = DeviceConsole::database();
    const std::string mode = parser.popWord();
    if (mode == "delete") {
        database.deleteAllSessions();
        if (database.countSessions() != 0) return writeFail("Failed to delete sessions");
        return writeEnvelope(successEnvelope());
    }
    const auto chosenOutput = [&]() {
        if (mode != "json") return ListOutput(ListOutput::Form::TABLE);
        if (parser.popWord() == "file") return ListOutput(ListOutput::Form::JSON_FILE, parser.popWord());
        return ListOutput(ListOutput::Form::JSON);
    };
    ListOutput output = chosenOutput();
    // When the chosen output cannot be prepared, the command stops without further output here.
    if (!output.ready()) return;
    LoraDatabase::SessionClient client(&database.connection(), SESSION_LIST);
    if (!output.isTable()) return DeviceConsole::writeRecords(client, output);

    const TableWriter& table = sessionTable();
    table.writeHeader();
    const std::size_t rows = client.rowCount();
    // rowCount is read once and readRow is called that many times. Rows whose device EUI equals
    // the default EUI are skipped.
    for (std::size_t n = 0; n < rows; ++n) {
        const SessionDetailRow row = client.readRow();
        if (row.device_eui != Lora::EUI()) table.writeRow(sessionCells(row));
    }
}

void CountSessionsCommand() { DeviceConsole::writeCount(DeviceConsole::database().countSessions()); }

void SessionPageCommand(CommandParser& parser) {
    DeviceConsole::writePage<LoraDatabase::SessionClient>(parser, SESSION_SELECT);
}

// The EUI is bound in plain form. A missing row, or one whose EUI differs from the one asked for,
// is reported as not found.
void ShowSessionCommand(CommandParser&, const Lora::EUI& deviceEui) {
    LoraDatabase::SessionClient client(&DeviceConsole::database().connection(), SESSION_BY_EUI,
                                       {deviceEui.plainText()});
    const SessionDetailRow row = client.readRow();
    if (row.id == SessionDetailRow::NO_ROW || row.device_eui != deviceEui) {
        return writeFail("Session for " + deviceEui.text() + " not found");
    }
    ConsoleWriteText(jsonToString(row.toJson()) + "\r\n");
}

// The text must be a JSON object or a non-empty array of objects. Array entries are added in order
// and the first failure stops the loop. For example, with three entries where the second repeats a
// live dev_addr, the first stays stored and listed, the third is never tried, and the reply is a
// single fail envelope.
void AddSessionCommand(CommandParser& parser) {
    Json::Value sessions;
    std::string errors;
    if (!NRV::parseJson(parser.popRemainingText(), sessions, errors) || !(sessions.isArray() || sessions.isObject()) ||
        (sessions.isArray() && sessions.empty())) {
        return writeFail("Invalid json session configuration, " + DeviceConsole::jsonRefusal(errors));
    }
    std::string failure;
    if (sessions.isObject()) {
        if (!addOneSession(sessions, failure)) return writeFail(failure);
        return writeEnvelope(successEnvelope());
    }
    for (Json::Value& session : sessions) {
        if (!addOneSession(session, failure)) return writeFail(failure);
    }
    writeEnvelope(successEnvelope());
}

// A missing word prints usage instead of a fail envelope. The word is not validated as an EUI
// beyond the stored-session lookup that follows.
void DeleteSessionCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word.empty()) {
        std::ostringstream usage;
        usage << "usage: session delete <DEV-EUI>\n";
        return ConsoleWrite(usage);
    }
    const Lora::EUI deviceEui(word);
    ILoraDatabase& database = DeviceConsole::database();
    uint32_t devAddr = 0;
    if (!database.getDeviceAddress(deviceEui, devAddr)) return writeFail("Device session " + word + " not found");

    // The device stays valid here even if the session expiry removes it
    // meanwhile; a session whose device is not listed has no application
    // to tell.
    if (DeviceMemoryList::DevicePointer device = DeviceConsole::findLiveDevice(devAddr)) {
        // The application EUI is copied under the device's transmit lock. The lock is released
        // before the event is published and the device is removed from the list.
        Lora::EUI applicationEui;
        {
            NRV::LockGuard guard(device->transmitLock());
            applicationEui = device->session().appeui;
        }
        DeviceConsole::publishMovedEvent(applicationEui, deviceEui);
        currentDeviceList()->remove(devAddr, false);
    }
    // The stored session is deleted whether or not a live device was found. Success is confirmed
    // by the device no longer having an address.
    database.deleteSessionByAddress(devAddr);
    uint32_t remaining = 0;
    if (database.getDeviceAddress(deviceEui, remaining)) return writeFail("Failed to delete session " + word);
    writeEnvelope(successEnvelope());
}

// The update needs a stored device, a stored session and a live device at that session's address,
// in that order. A session that exists only in the database cannot be updated here.
void SessionUpdateCommand(CommandParser& parser) {
    Json::Value object;
    if (!parseJsonString(parser.popRemainingText(), object) || !object.isObject()) {
        return writeFail("Unable to parse json, object expected");
    }
    if (!object.isMember("deveui")) return writeFail("'deveui' required to update device");
    Lora::EUI deviceEui;
    const Json::Value& euiMember = object["deveui"];
    if (!euiMember.isString() || !ConsoleText::readWholeEui(euiMember.asString(), deviceEui)) {
        return writeFail("Failed to parse 'deveui'");
    }
    bool anySetting = false;
    // Once one name matches, the short-circuit skips the remaining member checks.
    for (const std::string& name : sessionSettingNames()) anySetting = anySetting || object.isMember(name);
    if (!anySetting) return writeFail("No session settings provided as json");

    ILoraDatabase& database = DeviceConsole::database();
    if (!database.getDeviceRowId(deviceEui)) return writeFail("device not found");
    uint32_t devAddr = 0;
    if (!database.getDeviceAddress(deviceEui, devAddr)) {
        return writeFail("Failed to find device session, no session for provided device EUI exists");
    }
    DeviceMemoryList::DevicePointer device = DeviceConsole::findLiveDevice(devAddr);
    if (!device) return writeFail("failed to update session");

    // The lock is held across both applying the settings and saving the session, so the save sees
    // one consistent set of changes.
    NRV::LockGuard guard(device->transmitLock());
    std::string failure;
    if (!applySessionSettings(*device, object, failure)) return writeFail(failure);
    device->saveSession();
    writeEnvelope(successEnvelope());
}
