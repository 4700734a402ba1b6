/*
 * Serves the "device" console words over stored end devices. DeviceCommand picks a handler from
 * the first word; anything unmatched is tried as a device EUI. Listing, the table and "delete all"
 * walk the stored rows through forEachStoredDevice, one 100-row slice at a time keyed on the last
 * row id. "add" checks each JSON element, may fill in a default network profile id from the
 * in-memory profile list, then stores it. Deletion goes through the live device list when the
 * device has a session. Answers are JSON envelopes or table lines on the console, and long outputs
 * pause every 20 rows.
 */
#include "DeviceCommands.h"

#include "ConsolePacing.h"

#include <json/json.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleOutput.h"
#include "DeviceConsole.h"
#include "EuiWords.h"
#include "ListOutput.h"
#include "LiveDeviceCommands.h"
#include "StoredRecords.h"
#include "Device/DeviceTransmitController.h"
#include "Device/ProfileLists.h"
#include "Lora/TextKeyDerivation.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/DefaultJson.h"

namespace {

// Static object built at load time, tying the four command words to DeviceCommand at the DEVICE
// place in the command order.
const ConsoleCommands nodeRegistration(CommandOrder::DEVICE, {"node", "nodes", "device", "devices"}, DeviceCommand);

// Every stored device with its profile class, newest uplink and nonces.
const std::string DEVICE_SELECT =
    "SELECT end_devices.id, device_eui, serial_number, product_id, hardware_version, firmware_version,  name, tags, "
    "device_profile_id, device_profile_updated_at, end_devices.network_profile_id,  network_profile_updated_at, "
    "network_profiles.device_class as class, rejoin_count, end_devices.created_at,  (SELECT uplink_packets.created_at "
    "FROM uplink_packets  WHERE end_devices.id = uplink_packets.device_id  ORDER BY uplink_packets.created_at DESC "
    "LIMIT 1) as last_seen,  (SELECT nonce FROM nonces  WHERE end_devices.id = nonces.device_id LIMIT 1) as "
    "last_nonce, (SELECT app_nonce FROM nonces  WHERE end_devices.id = nonces.device_id LIMIT 1) as last_app_nonce "
    "FROM end_devices LEFT JOIN network_profiles  ON end_devices.network_profile_id = network_profiles.id";
// The whole list is read a slice at a time, in row id order: a slice's rows
// are freed before the next is read, where the rows of 10,000 devices at
// once would be megabytes made and freed on every list.
const std::string DEVICE_SLICE = DEVICE_SELECT + " WHERE end_devices.id > ? ORDER BY end_devices.id LIMIT 100;";
// Must equal the LIMIT in DEVICE_SLICE: a slice shorter than this ends the walk. A larger value
// would stop after the first slice.
constexpr std::size_t SLICE_ROWS = 100;
// device_eui is unique and stored as 16 plain hex digits.
const std::string DEVICE_BY_EUI = DEVICE_SELECT + " WHERE device_eui = ?;";

// Table rows and JSON records on the console pause every this many.
constexpr std::size_t PACE_ROWS = 20;

// Every refusal here is a fail envelope with this message.
void writeFail(const std::string& message) { writeEnvelope(failEnvelope(message)); }

const TableWriter& deviceTableHeader() {
    // Built once on first call and shared by every table listing.
    static const TableWriter header({{"Dev EUI", 25},
                                     {"Serial", 12},
                                     {"Product", 12},
                                     {"HW Version", 12},
                                     {"FW Version", 12},
                                     {"Device Profile", 29},
                                     {"Network Profile", 29},
                                     {"Rejoins", 9},
                                     {"Created", 22},
                                     {"Tags/Name", 20}});
    return header;
}

std::string deviceTableLine(const DeviceRow& row) {
    // Twelve columns against the header's ten. Each profile's id (7) and updated time (22) fill
    // the header's 29-wide column. The last column has width 0 for the bracketed tags and name.
    static const TableWriter layout({{"", 25},
                                     {"", 12},
                                     {"", 12},
                                     {"", 12},
                                     {"", 12},
                                     {"", 7},
                                     {"", 22},
                                     {"", 7},
                                     {"", 22},
                                     {"", 9},
                                     {"", 22},
                                     {"", 0}},
                                    false);
    const auto idText = [](const Nullable<int32_t>& id) {
        // A null id prints as 0. A negative id prints as its unsigned 32-bit value, e.g. -1 as
        // 4294967295.
        return std::to_string(static_cast<uint32_t>(id.valueOr(0)));
    };
    return layout.line({row.device_eui.text(), row.serial_number, row.product_id, row.hardware_version,
                        row.firmware_version, idText(row.device_profile_id), row.device_profile_updated_at,
                        idText(row.network_profile_id), row.network_profile_updated_at,
                        std::to_string(row.rejoin_count), row.created_at, "[" + row.tags + "][" + row.name + "]"});
}

// Every stored device, in row id order.
void forEachStoredDevice(const std::function<void(const DeviceRow&)>& visit) {
    SqlDb::Connection& connection = DeviceConsole::database().connection();
    // Starting at 0, the first slice takes every id above 0.
    uint32_t lastId = 0;
    for (;;) {
        // A new query per slice, with the last seen id as its lower bound, so rows are never held
        // beyond one slice.
        LoraDatabase::DeviceClient client(&connection, DEVICE_SLICE, {lastId});
        const std::size_t rows = client.rowCount();
        for (std::size_t n = 0; n < rows; ++n) {
            const DeviceRow row = client.readRow();
            // A NO_ROW row does not move the cursor but is still handed to `visit`, and each
            // caller decides how to treat it.
            if (row.id != DeviceRow::NO_ROW) lastId = row.id;
            visit(row);
        }
        // Example: 250 devices are read as slices of 100, 100 and 50, ending on the short one.
        // Exactly 100 devices take a second query that returns 0 rows.
        if (rows < SLICE_ROWS) return;
    }
}

void writeDeviceTable() {
    deviceTableHeader().writeHeader();
    std::size_t n = 0;
    forEachStoredDevice([&n](const DeviceRow& row) {
        // Rows whose EUI equals a default-constructed EUI are not printed, but they still count
        // toward the pause.
        if (row.device_eui != Lora::EUI()) ConsoleWriteText(deviceTableLine(row));
        // The pause comes after every 20th visited row (20, 40, …), so a reader over UDP keeps
        // pace.
        if (++n % PACE_ROWS == 0) pauseForReader();
    });
}

// A device element of "add": checked, given its default profile, stored.
// Answers false with the fail text in `failure`.
bool addOneDevice(Json::Value& device, const std::string& parseFailure, std::string& failure) {
    // Checks run in this order: shape, EUI parse, duplicate, usable EUI, then the store. The first
    // failure sets `failure` and stops.
    if (!device.isObject() || !device.isMember("deveui")) {
        failure = "Missing required field 'deveui'";
        return false;
    }
    const Json::Value& euiMember = device["deveui"];
    Lora::EUI deviceEui;
    // `parseFailure` comes from the caller, so an array element's message names its index.
    if (!euiMember.isString() || !ConsoleText::readWholeEui(euiMember.asString(), deviceEui)) {
        failure = parseFailure;
        return false;
    }
    ILoraDatabase& database = DeviceConsole::database();
    // An existing row for this EUI refuses the add before anything is written.
    if (database.getDeviceRowId(deviceEui)) {
        failure = "Failed to create device, device with provided device EUI already exists";
        return false;
    }
    if (deviceEui.value() == 0 || deviceEui == Lora::EUI()) {
        failure = "Failed to create device";
        return false;
    }
    // An explicit network_profile_id always wins; "class" only chooses a default when none is
    // given.
    if (device.isMember("class") && device["class"].isString() && !device.isMember("network_profile_id")) {
        const std::string profileName = DeviceConsole::defaultNetworkProfileName(device["class"].asString());
        NetworkProfileMemoryList& profiles = networkProfileList();
        int32_t rowId = -1;
        {
            // The list lock is taken before the profile's own lock and released after it. Other
            // code taking both must keep this order.
            std::lock_guard<std::mutex> listGuard(profiles.mutex());
            if (std::shared_ptr<NetworkProfile> profile = profiles.list().find(profileName)) {
                std::lock_guard<std::mutex> profileGuard(profile->mutex());
                rowId = profile->id;
            }
        }
        // Written into `device` in place, so the stored record carries the id. When no profile of
        // that name is listed, the device is stored without one.
        if (rowId >= 0) device["network_profile_id"] = Json::UInt(static_cast<uint32_t>(rowId));
    }
    if (!database.addDevice(device)) {
        failure = "Failed to create device";
        return false;
    }
    return true;
}

// Deletes one stored device: through the live device when it has a session
// (its application is told the device moved), else by EUI. True when the
// device's row is gone.
bool deleteOneDevice(ILoraDatabase& database, const Lora::EUI& deviceEui) {
    uint32_t devAddr = 0;
    // Only a device with a stored address takes the session path.
    if (database.getDeviceAddress(deviceEui, devAddr)) {
        if (DeviceMemoryList::DevicePointer device = DeviceConsole::findLiveDevice(devAddr)) {
            DeviceConsole::publishMovedEvent(device->session().appeui, deviceEui);
            // The live entry is removed from the in-memory list after the moved event is queued.
            currentDeviceList()->remove(devAddr, true);
        } else {
            // A session that is not listed (outside the address range, say):
            // there is no application EUI to announce the move with.
            database.deleteDeviceByAddress(devAddr);
        }
    }
    // Without a session, and for any rows the session delete did not reach.
    if (database.getDeviceRowId(deviceEui)) database.deleteDeviceByEui(deviceEui);
    // Success is judged by re-reading, not by the delete calls.
    return !database.getDeviceRowId(deviceEui);
}

}  // namespace

// Keywords are matched before any EUI parse, so they never reach ShowDeviceCommand. An empty word
// lists. "keygen" is tested only after the word fails to give a usable EUI. Anything else is a
// syntax error.
void DeviceCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word == "add") return AddDeviceCommand(parser);
    if (word == "stats") return DeviceStatsCommand(parser);
    if (word == "update") return DeviceUpdateCommand(parser);
    if (word == "delete") return DeleteDeviceCommand(parser);
    if (word == "config") return DeviceConfigCommand(parser);
    if (word == "reset") return DeviceResetCommand(parser);
    if (word.empty() || word == "list") return ListDevicesCommand(parser);
    if (word == "count") return CountDevicesCommand();
    if (word == "page") return DevicePageCommand(parser);
    const Lora::EUI deviceEui(word);
    if (deviceEui.value() != 0 && deviceEui != Lora::EUI()) return ShowDeviceCommand(deviceEui);
    if (word == "keygen") return KeygenCommand(parser);
    throw CommandParser::SyntaxError(parser);
}

void ListDevicesCommand(CommandParser& parser) {
    ListOutput output = ListOutput::fromWords(parser);
    // When ListOutput is not ready, this command writes nothing more.
    if (!output.ready()) return;
    if (output.isTable()) return writeDeviceTable();
    output.begin();
    forEachStoredDevice([&output](const DeviceRow& row) {
        // NO_ROW rows go to output.skip instead of producing a record.
        if (row.id == DeviceRow::NO_ROW) return output.skip();
        output.addText(row.jsonText(ListOutput::RECORD_INDENT) + "\n");
    });
    output.end();
}

void CountDevicesCommand() { DeviceConsole::writeCount(DeviceConsole::database().countDevices()); }

void DevicePageCommand(CommandParser& parser) {
    // The full select with no WHERE clause; the page helper appends LIMIT and OFFSET.
    DeviceConsole::writePage<LoraDatabase::DeviceClient>(parser, DEVICE_SELECT);
}

void ShowDeviceCommand(const Lora::EUI& deviceEui) {
    LoraDatabase::DeviceClient client(&DeviceConsole::database().connection(), DEVICE_BY_EUI,
                                      {deviceEui.plainText()});
    const DeviceRow row = client.readRow();
    // The EUI is compared again, so a row returned for another EUI is answered as not found.
    if (row.id == DeviceRow::NO_ROW || row.device_eui != deviceEui) {
        return writeFail("Device for " + deviceEui.text() + " not found");
    }
    // jsonToString's indentation.
    ConsoleWriteText(row.jsonText("\t") + "\r\n");
}

void AddDeviceCommand(CommandParser& parser) {
    Json::Value devices;
    std::string errors;
    // Everything after "add" on the line is one JSON text: an object, or an array of objects.
    if (!NRV::parseJson(parser.popRemainingText(), devices, errors)) {
        return writeFail("Invalid json device configuration, " + DeviceConsole::jsonRefusal(errors));
    }
    std::string failure;
    if (devices.isArray() && !devices.empty()) {
        for (Json::ArrayIndex index = 0; index < devices.size(); ++index) {
            // Each element is stored as soon as it passes, so on a failure the elements before it
            // stay stored and the rest are not tried.
            if (!addOneDevice(devices[index], "Failed to parse 'deveui' at index " + std::to_string(index), failure))
                return writeFail(failure);
        }
        return writeEnvelope(successEnvelope());
    }
    if (devices.isObject() && devices.isMember("deveui")) {
        if (!addOneDevice(devices, "Failed to parse 'deveui'", failure)) return writeFail(failure);
        return writeEnvelope(successEnvelope());
    }
    // Reached by an empty array, an object without "deveui", or any other JSON value.
    writeFail("Missing required field 'deveui'");
}

void DeleteDeviceCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word.empty()) {
        std::ostringstream usage;
        usage << "usage: device delete <DEV-EUI>\n";
        return ConsoleWrite(usage);
    }
    ILoraDatabase& database = DeviceConsole::database();
    // EUIs are gathered first and deleted after the walk ends, so the slice queries never run over
    // a table being changed.
    if (word == "all" || word == "ALL") {
        std::vector<Lora::EUI> stored;
        forEachStoredDevice([&stored](const DeviceRow& row) {
            if (row.id != DeviceRow::NO_ROW) stored.push_back(row.device_eui);
        });
        std::size_t failed = 0;
        for (const Lora::EUI& deviceEui : stored) {
            if (!deleteOneDevice(database, deviceEui)) ++failed;
        }
        // Every device is attempted; the answer reports only how many failed.
        if (failed != 0) return writeFail("Failed to delete " + std::to_string(failed) + " devices");
        return writeEnvelope(successEnvelope());
    }
    const Lora::EUI deviceEui(word);
    // Any word that names no stored device, including one that is not an EUI, is answered as "does
    // not exist".
    if (!database.getDeviceRowId(deviceEui)) return writeFail("Device " + word + " does not exist");
    if (!deleteOneDevice(database, deviceEui)) return writeFail("Failed to delete device " + word);
    writeEnvelope(successEnvelope());
}

void KeygenCommand(CommandParser& parser) {
    // One or two words are accepted: the Dev EUI and an optional App EUI.
    if (parser.wordsLeft() == 0 || parser.wordsLeft() > 2) {
        std::ostringstream usage;
        usage << "usage: device keygen <DEV-EUI> [APP-EUI]\n";
        return ConsoleWrite(usage);
    }
    const std::string deviceWord = parser.popWord();
    const std::string applicationWord = parser.popWord();
    const std::string baseKey = configText("network", "baseKey");
    const std::string salt = configText("network", "salt");
    // Both network settings must be non-empty before any EUI is parsed.
    if (baseKey.empty()) return writeFail("Network base key is not set");
    if (salt.empty()) return writeFail("Network salt is not set");

    Lora::EUI deviceEui;
    if (!ConsoleText::readWholeEui(deviceWord, deviceEui)) return writeFail("Failed to parse Dev EUI");
    Lora::EUI applicationEui;
    if (!applicationWord.empty()) {
        if (!ConsoleText::readWholeEui(applicationWord, applicationEui)) return writeFail("Failed to parse App EUI");
    } else {
        // Without an App EUI word, the network's configured EUI is used, unchecked.
        applicationEui = Lora::EUI(configText("network", "eui"));
    }

    Lora::CypherKey applicationKey;
    // The input is the plain texts of Dev EUI and App EUI, then the base key and the salt, in that
    // order. Changing the order or a setting changes every derived key.
    if (!Lora::deriveKeyFromText(deviceEui.plainText() + applicationEui.plainText() + baseKey + salt,
                                 applicationKey)) {
        return writeFail("Failed to derive application key");
    }
    Json::Value data(Json::objectValue);
    data["deveui"] = deviceEui.plainText();
    data["appeui"] = applicationEui.plainText();
    data["appkey"] = applicationKey.text();
    writeEnvelope(successEnvelope(data));
}

// Lets other files build their device queries on the same select.
const std::string& storedDeviceSelect() { return DEVICE_SELECT; }
