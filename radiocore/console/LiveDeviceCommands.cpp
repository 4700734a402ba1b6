/*
 * Carries out the device sub-commands that act on devices held in memory: statistics, session-key
 * display, setting changes and frame-counter resets. Each command pops its words from the
 * CommandParser, finds the live device through DeviceConsole, and holds that device's transmit
 * lock while it reads or changes it. It then answers with a table, a JSON text, or a success or
 * fail envelope. Statistics are first copied into a DeviceFigures snapshot under the lock and then
 * formatted either as a fixed-width line or as a JSON record for ListOutput. Updates take either
 * one named setting with a value, or a JSON object that is stored in the database first and then
 * applied to the live device when one exists.
 */
#include "LiveDeviceCommands.h"

#include <json/json.h>

#include <algorithm>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CommandParser.h"
#include "ConsoleOutput.h"
#include "DeviceConsole.h"
#include "EuiWords.h"
#include "ListOutput.h"
#include "Device/DeviceProfileLinks.h"
#include "Device/DeviceTransmitController.h"
#include "Device/ProfileLists.h"
#include "Util/TextUtil.h"
#include "nrv/Text.h"

namespace {

void writeFail(const std::string& message) { writeEnvelope(failEnvelope(message)); }

// Usage goes out as plain text followed by a newline, not as a fail envelope.
void writeUsage(const char* usage) {
    std::ostringstream text;
    text << usage << "\n";
    ConsoleWrite(text);
}

// The settings of the setting form of "update", in the order they are known.
const std::vector<std::string>& settingNames() {
    // The list is built once, on first use. It serves two purposes: it recognises the setting form
    // in DeviceUpdateCommand, and it checks that a JSON update names at least one known setting.
    static const std::vector<std::string> names = {
        "class",         "nskey",          "dskey",        "ulc",
        "dlc",           "name",           "serial_number", "product_id",
        "hardware_version", "firmware_version", "description", "device_profile_id",
        "network_profile_id", "rejoin_count"};
    return names;
}

bool isSettingName(const std::string& word) {
    const std::vector<std::string>& names = settingNames();
    return std::find(names.begin(), names.end(), word) != names.end();
}

// Texts an operator names a device by: they keep the case they were typed in.
bool isInformationText(const std::string& setting) {
    // Every setting not named here is upper-cased before updateSetting applies it, so keys and
    // profile names are matched in upper case.
    return setting == "name" || setting == "serial_number" || setting == "product_id" ||
           setting == "hardware_version" || setting == "firmware_version" || setting == "description";
}

// --- Statistics -------------------------------------------------------------

struct DeviceFigures {
    // The text fields are formatted while the lock is held, so the figures can be printed or
    // turned into JSON after it is released.
    std::string devAddr;
    std::string deviceEui;
    std::string deviceClass;
    std::string joined;
    uint32_t upCounter = 0;
    uint32_t pktsUp = 0;
    uint32_t pktsDown = 0;
    uint32_t pkts1st = 0;
    uint32_t pkts2nd = 0;
    uint32_t pktsPing = 0;
    uint32_t dropped = 0;
    uint32_t missed = 0;
    int16_t rssi[3] = {};  // minimum, maximum, average
    int16_t snr[3] = {};   // tenths of a dB
};

DeviceFigures readFigures(Device& device) {
    // All counters and signal statistics are read under one hold of the device's transmit lock.
    // The lock is released when the function returns, before any formatting.
    NRV::LockGuard guard(device.transmitLock());
    const DeviceTransmitController& transmit = device.transmitController();
    const UplinkStatistics& uplinks = transmit.uplinkStatistics();
    const DeviceTransmitController::SentCounts& sent = device.transmitController().sentCounts();
    DeviceFigures figures;
    figures.devAddr = ConsoleText::devAddrText(device.getDevAddr());
    figures.deviceEui = device.session().deveui.text();
    figures.deviceClass = device.getDeviceClass();
    figures.joined = formatIsoTime(device.getJoinTime());
    figures.upCounter = device.getUpCounter();
    figures.pktsUp = uplinks.accepted;
    figures.missed = uplinks.missed;
    figures.pktsDown = sent.total;
    figures.pkts1st = sent.rx1;
    figures.pkts2nd = sent.rx2;
    figures.pktsPing = sent.pingSlot;
    figures.dropped = sent.dropped;
    // Both signal kinds are handled through parallel pointer arrays. Kind 0 fills rssi and kind 1
    // fills snr, each with minimum, maximum and average cast to int16_t.
    const SignalStatistics* signals[2] = {&uplinks.rssi, &uplinks.snr};
    int16_t* targets[2] = {figures.rssi, figures.snr};
    for (int kind = 0; kind < 2; ++kind) {
        targets[kind][0] = static_cast<int16_t>(signals[kind]->minimum);
        targets[kind][1] = static_cast<int16_t>(signals[kind]->maximum);
        targets[kind][2] = static_cast<int16_t>(signals[kind]->average);
    }
    return figures;
}

double packetErrorFraction(const DeviceFigures& figures) {
    // The sum is taken in 64 bits so that pktsUp plus missed cannot wrap. When nothing was heard
    // the fraction is 0 instead of a division by zero. For example, 90 accepted and 10 missed give
    // 10 / 100 = 0.1.
    const uint64_t heard = static_cast<uint64_t>(figures.pktsUp) + figures.missed;
    if (heard == 0) return 0.0;
    return static_cast<float>(figures.missed) / static_cast<float>(heard);
}

// "12.34" for 12.34 %, truncated to hundredths.
std::string packetErrorPercent(const DeviceFigures& figures) {
    // For example, 1 missed of 3 heard is 0.3333; times 10000 that is 3333.33, truncated to 3333
    // and shown with two decimals. When nothing was heard the text is a bare "0", without
    // decimals.
    const uint64_t heard = static_cast<uint64_t>(figures.pktsUp) + figures.missed;
    if (heard == 0) return "0";
    const float fraction = static_cast<float>(figures.missed) / static_cast<float>(heard);
    return formatFixedPoint(static_cast<uint64_t>(fraction * 10000.0f), 100);
}

std::string statsLine(const DeviceFigures& figures) {
    std::ostringstream line;
    // The fixed spacing here and the header text written by DeviceStatsCommand form one layout, so
    // the two must be kept in step.
    line << figures.devAddr << "  " << figures.deviceEui << "  " << figures.deviceClass << "    "
         << "  " << figures.joined << "  ";
    const uint32_t counters[] = {figures.upCounter, figures.pktsUp,   figures.pktsDown, figures.pkts1st,
                                 figures.pkts2nd,   figures.pktsPing, figures.dropped};
    // Seven counters, each right-aligned in 7 characters, with two spaces between them and none
    // after the last.
    for (std::size_t index = 0; index < 7; ++index) {
        line << std::setw(7) << counters[index];
        if (index < 6) line << "  ";
    }
    line << "     " << std::setw(5) << figures.rssi[0] << " " << std::setw(5) << figures.rssi[1] << " "
         << std::setw(5) << figures.rssi[2] << "    ";
    // SNR is held in tenths of a dB, so dividing by 10.0 prints a stored -75 as -7.5.
    line << std::setw(5) << figures.snr[0] / 10.0 << " " << std::setw(5) << figures.snr[1] / 10.0 << " "
         << std::setw(5) << figures.snr[2] / 10.0 << "  ";
    line << packetErrorPercent(figures) << "\n";
    return line.str();
}

Json::Value statsRecord(const DeviceFigures& figures) {
    Json::Value record(Json::objectValue);
    record["dev_addr"] = figures.devAddr;
    record["deveui"] = figures.deviceEui;
    record["class"] = figures.deviceClass;
    record["joined"] = figures.joined;
    // The uplink frame counter is published under the key seqNum.
    record["seqNum"] = figures.upCounter;
    record["pktsUp"] = figures.pktsUp;
    record["pktsDown"] = figures.pktsDown;
    record["pkts1st"] = figures.pkts1st;
    record["pkts2nd"] = figures.pkts2nd;
    record["pktsPing"] = figures.pktsPing;
    record["dropped"] = figures.dropped;
    record["rssiMin"] = figures.rssi[0];
    record["rssiMax"] = figures.rssi[1];
    record["rssiAvg"] = figures.rssi[2];
    record["snrMin"] = figures.snr[0] / 10.0;
    record["snrMax"] = figures.snr[1] / 10.0;
    record["snrAvg"] = figures.snr[2] / 10.0;
    // PER in the JSON record is the fraction (0.1), whereas the table shows the percent (10.00).
    record["PER"] = packetErrorFraction(figures);
    return record;
}

std::vector<DeviceMemoryList::DevicePointer> liveDevices() {
    // Without a current device list the result is an empty vector, so stats lists no devices
    // instead of failing.
    DeviceMemoryList* list = currentDeviceList();
    return list != nullptr ? list->devices() : std::vector<DeviceMemoryList::DevicePointer>();
}

// --- Update -----------------------------------------------------------------

// Applies one setting of the setting form to a live device whose transmit
// lock the caller holds. False when the value is refused.
bool applySetting(Device& device, const std::string& setting, const std::string& value) {
    if (setting == "class") {
        // A class letter is applied by switching to the default network profile named for that
        // class.
        setNetworkProfile(device, DeviceConsole::defaultNetworkProfileName(value), true);
    } else if (setting == "device_profile_id") {
        setDeviceProfile(device, value, true);
    } else if (setting == "network_profile_id") {
        setNetworkProfile(device, value, true);
    } else if (setting == "nskey" || setting == "dskey") {
        Lora::CypherKey key;
        // An unreadable key is the only refusal in this function; every other setting returns true
        // whatever its value.
        if (!ConsoleText::readKey(value, key)) return false;
        if (setting == "nskey") {
            device.setFNwkSIntKey(key.data);
        } else {
            device.setAppSEncKey(key.data);
        }
        // One save of the session keys follows whichever key was set.
        device.saveSessionKeys();
    } else if (setting == "ulc") {
        device.setUpCounterAndSave(DeviceConsole::readUnsignedDecimal(value));
    } else if (setting == "dlc") {
        device.setNwkDownCounterAndSave(DeviceConsole::readUnsignedDecimal(value));
    } else {
        // Every remaining name from settingNames lands here, including the information texts and
        // rejoin_count.
        device.updateInfoField(setting, value);
    }
    return true;
}

void updateSetting(const std::string& euiWord, const std::string& setting, CommandParser& parser) {
    uint32_t devAddr = 0;
    DeviceMemoryList::DevicePointer device;
    // The EUI is mapped to a device address in the database, and the live device is then looked up
    // by that address. A device known only to the database gets the same not-found answer as an
    // unknown EUI.
    if (DeviceConsole::database().getDeviceAddress(Lora::EUI(euiWord), devAddr))
        device = DeviceConsole::findLiveDevice(devAddr);
    if (!device) return writeFail("Device '" + euiWord + "' not found");
    // The lock covers both reading the value and applying it.
    NRV::LockGuard guard(device->transmitLock());

    // Only the next word is taken as the value, after trimming; any words after it stay in the
    // parser.
    std::string value = NRV::Text::trim(parser.popWord());
    // For example, an nskey value is upper-cased before readKey sees it, while a name keeps the
    // case it was typed in.
    if (!isInformationText(setting)) value = NRV::Text::toUpperCase(value);
    if (!applySetting(*device, setting, value)) {
        return writeFail("Invalid device setting '" + setting + "' value '" + value + "'");
    }
    writeEnvelope(successEnvelope());
}

// The listed profile whose row id is `rowId`, or null.
template <typename List>
auto findProfileByRowId(List& list, uint32_t rowId) -> typename List::Records::Element {
    // The list is locked, then each profile in turn while its id is compared. A negative id never
    // matches any row id.
    std::lock_guard<std::mutex> listGuard(list.mutex());
    for (const auto& profile : list.list()) {
        std::lock_guard<std::mutex> profileGuard(profile->mutex());
        if (profile->id >= 0 && static_cast<uint32_t>(profile->id) == rowId) return profile;
    }
    return nullptr;
}

// The JSON form's changes to a live device; false with the fail text.
bool updateLiveDevice(Device& device, const Json::Value& object, std::string& failure) {
    // Only five information texts are applied to the live device here; description is not among
    // them.
    NRV::LockGuard guard(device.transmitLock());
    static const char* const texts[] = {"name", "serial_number", "product_id", "hardware_version",
                                        "firmware_version"};
    for (const char* name : texts) {
        if (object.isMember(name) && object[name].isString()) device.updateInfoField(name, object[name].asString());
    }
    // The class is applied only when network_profile_id is absent. Because a string profile id was
    // replaced by 0 in updateFromJson, any network_profile_id member, whatever its type, stops the
    // class default from being used.
    if (object.isMember("class") && object["class"].isString() && !object.isMember("network_profile_id")) {
        const std::string letter = object["class"].asString();
        setNetworkProfile(device, DeviceConsole::defaultNetworkProfileName(letter), true);
    }
    ILoraDatabase& database = DeviceConsole::database();
    // A row id of 0 unlinks the profile in memory and stores "0" for the device. Any other id must
    // match a listed profile, or the update fails, leaving the information texts and class already
    // applied above in place.
    if (object.isMember("network_profile_id") && object["network_profile_id"].isUInt()) {
        const uint32_t rowId = object["network_profile_id"].asUInt();
        if (rowId != 0) {
            std::shared_ptr<NetworkProfile> profile = findProfileByRowId(networkProfileList(), rowId);
            if (!profile) {
                failure = "failed to update device, network profile was not found";
                return false;
            }
            std::string profileId;
            {
                // The text id is copied under the profile's own lock, and that lock is released
                // before setNetworkProfile runs.
                std::lock_guard<std::mutex> profileGuard(profile->mutex());
                profileId = profile->network_profile_id;
            }
            setNetworkProfile(device, profileId, false);
        } else {
            device.clearNetworkProfileId();
            database.updateDeviceFrequency(device.getDevAddr(), "network_profile_id", "0");
        }
    }
    // Same steps as the network profile above, for the device profile list.
    if (object.isMember("device_profile_id") && object["device_profile_id"].isUInt()) {
        const uint32_t rowId = object["device_profile_id"].asUInt();
        if (rowId != 0) {
            std::shared_ptr<DeviceProfile> profile = findProfileByRowId(deviceProfileList(), rowId);
            if (!profile) {
                failure = "failed to update device, device profile was not found";
                return false;
            }
            std::string profileId;
            {
                std::lock_guard<std::mutex> profileGuard(profile->mutex());
                profileId = profile->device_profile_id;
            }
            setDeviceProfile(device, profileId, false);
        } else {
            device.clearDeviceProfileId();
            database.updateDeviceFrequency(device.getDevAddr(), "device_profile_id", "0");
        }
    }
    return true;
}

void updateFromJson(const std::string& euiWord, const std::string& settingWord, CommandParser& parser) {
    Json::Value object;
    // The first two words were already popped as the EUI and the setting, so they are joined back
    // in front of the rest with single spaces before the JSON is parsed.
    const std::string text = euiWord + " " + settingWord + " " + parser.popRemainingText();
    if (!parseJsonString(text, object) || !object.isObject()) {
        return writeFail("Invalid json device configuration, object expected");
    }
    if (!object.isMember("deveui")) return writeFail("'deveui' required to update device");
    const Json::Value& euiMember = object["deveui"];
    const Lora::EUI deviceEui(euiMember.isString() ? euiMember.asString() : std::string());
    const std::vector<std::string>& names = settingNames();
    // At least one known setting must be present. An object with only deveui, or only unknown
    // members, is refused before the database is touched.
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return object.isMember(name); })) {
        return writeFail("No device setting provided, options are 'class' or device configuration as json");
    }
    ILoraDatabase& database = DeviceConsole::database();
    if (!database.getDeviceRowId(deviceEui)) return writeFail("device not found");

    // A profile named by its text id cannot be stored as a row id: it
    // unlinks the profile instead.
    for (const char* profileMember : {"network_profile_id", "device_profile_id"}) {
        if (object.isMember(profileMember) && object[profileMember].isString()) object[profileMember] = 0;
    }
    // The database gets a copy, so object keeps its own members unchanged for the live update
    // below.
    Json::Value stored = object;
    database.updateDeviceInfo(stored);

    uint32_t devAddr = 0;
    // The stored row is updated even when no device is in memory. Only a live device also goes
    // through updateLiveDevice, and a failure there answers fail although the database has already
    // changed.
    if (database.getDeviceAddress(deviceEui, devAddr)) {
        if (DeviceMemoryList::DevicePointer device = DeviceConsole::findLiveDevice(devAddr)) {
            std::string failure;
            if (!updateLiveDevice(*device, object, failure)) return writeFail(failure);
        }
    }
    writeEnvelope(successEnvelope());
}

}  // namespace

void DeviceStatsCommand(CommandParser& parser) {
    // The words after "stats" choose the form; a refused file path has already been answered.
    ListOutput output = ListOutput::fromWords(parser);
    if (!output.ready()) return;
    const std::vector<DeviceMemoryList::DevicePointer> devices = liveDevices();
    if (output.isTable()) {
        // The table is written directly, one console write per device, without the pauses that
        // TableWriter and ListOutput add.
        ConsoleWriteText(
            "Dev Addr     Dev EUI                  Class  Joined                Seq Num       Up     Down      1st      "
            "2nd      Ping  Dropped  RSSI min   max   avg  SNR min   max   avg  PER%\n");
        for (const DeviceMemoryList::DevicePointer& device : devices) ConsoleWriteText(statsLine(readFigures(*device)));
        return;
    }
    output.begin();
    // Each device is read under its own lock, one after another, so the list is not a single
    // snapshot taken across all devices.
    for (const DeviceMemoryList::DevicePointer& device : devices) output.add(statsRecord(readFigures(*device)));
    output.end();
}

void DeviceUpdateCommand(CommandParser& parser) {
    const std::string euiWord = parser.popWord();
    const std::string settingWord = parser.popWord();
    // A second word naming a known setting picks the setting form. Anything else is taken as the
    // JSON form, which parses both popped words together with the rest of the line.
    if (isSettingName(settingWord)) return updateSetting(euiWord, settingWord, parser);
    updateFromJson(euiWord, settingWord, parser);
}

void DeviceConfigCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word.empty()) return writeUsage("usage: device config <DEV-ADDR>");
    // Unlike update and reset, config names the device by its address, not its EUI.
    DeviceMemoryList::DevicePointer device = DeviceConsole::findLiveDevice(ConsoleText::readDevAddrWord(word));
    if (!device) return writeFail("Device " + word + " does not exist");

    const std::string form = parser.popWord();
    // The lock is held until return, through both output forms.
    NRV::LockGuard guard(device->transmitLock());
    const DeviceSession& session = device->session();
    const std::string devAddr = ConsoleText::devAddrText(device->getDevAddr());
    const std::string networkKey = ConsoleText::keyTextOrNotSet(device->getFNwkSIntKey());
    const std::string applicationKey = ConsoleText::keyTextOrNotSet(device->getAppSEncKey());
    if (form == "json") {
        Json::Value config(Json::objectValue);
        config["nodeAddr"] = devAddr;
        config["class"] = device->getDeviceClass();
        config["devEui"] = session.deveui.text();
        config["nsKey"] = networkKey;
        config["dsKey"] = applicationKey;
        return ConsoleWriteText(jsonToString(config));
    }
    ConsoleWriteText(
        "Dev Addr     Dev EUI                  Class  App EUI                  Net Session Key                   App "
        "Session Key                            \n");
    // Each key is padded to 32 characters so the next column starts at the same place on the line;
    // a longer text is kept whole.
    const auto padded = [](const std::string& key) { return key.size() < 32 ? key + std::string(32 - key.size(), ' ') : key; };
    ConsoleWriteText(devAddr + "  " + session.deveui.text() + "  " + device->getDeviceClass() + "    " + "  " +
                     session.appeui.text() + "  " + padded(networkKey) + "  " + padded(applicationKey) + "\n");
}

void DeviceResetCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    if (word.empty()) return writeUsage("usage: device reset <DEV-EUI>");
    uint32_t devAddr = 0;
    // Only a device in memory is reset. One known to the database but not in memory gets the same
    // does-not-exist answer as an unknown EUI.
    if (DeviceConsole::database().getDeviceAddress(Lora::EUI(word), devAddr)) {
        if (DeviceMemoryList::DevicePointer device = DeviceConsole::findLiveDevice(devAddr)) {
            // The counters are the device's: its own lock, not the list's.
            NRV::LockGuard guard(device->transmitLock());
            device->resetUpCounter();
            device->resetNwkDownCounter();
            return writeEnvelope(successEnvelope());
        }
    }
    writeFail("Device " + word + " does not exist");
}
