// Gatherers of the board's peripherals and accessory cards: the GPS position,
// the Bluetooth adapter, the battery, the external serial port, the serial
// Modbus gateway application and the LoRa network server with its nodes.
// None of them fails the request: a source that cannot be read leaves the
// answer null or partly filled and is logged.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/IpPipe.h"
#include "controllers/radio/GpsThread.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonFile.h"
#include "nrv/DefaultJson.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

// These three texts are chosen in getGpsStats: the first for a result of -7, the second for -8,
// the third for any other non-positive result.
const char* const GPS_NO_FIX =
    "GPS thread does not currently contain valid data and a direct read attempt indicated the antenna does not "
    "have a satellite fix, a fix value >= 2 is necessary. Wait a moment and refresh, if problem persists check "
    "antenna.";
const char* const GPS_NO_SATELLITES =
    "GPS thread does not currently contain valid data and a direct read attempt indicated the antenna does have a "
    "valid fix however the number of satellites used is currently 0. At least 1 satellite is necessary. Wait a "
    "moment and refresh, if problem persists check antenna.";
const char* const GPS_TIMED_OUT =
    "GPS thread does not currently contain valid data and a direct read attempt timed out, wait a moment and "
    "refresh, if problem persists check antenna.";
// The library's bits of a complete position.
const int32_t GPS_POSITION_VALID = 15;

// Read only on a board with the battery capability. Its JSON replaces the whole answer.
const char* const BATTERY_STATUS_FILE = "/var/run/battery/status.json";

// Read after the serial service gets a hang-up signal. The file holds three label/value pairs
// taken in the order received, sent, carrier.
const char* const SERIAL_COUNTER_FILE = "/var/run/serial_stats";
// A symbolic link whose target, such as /dev/ttyAP2, tells which accessory port is the external
// serial port.
const char* const EXTERNAL_SERIAL_LINK = "/dev/ext_serial";
const char* const ACCESSORY_PORT_DEVICE = "/dev/ttyAP";

// Both prefixes are completed with 'ext_serial.pid' and 'ext_serial.json' in getModbusStats.
const char* const MODBUS_PID_BASE = "/var/run/nrv-modbus-gateway/modbus_gateway_";
const char* const MODBUS_INFO_BASE = "/var/tmp/modbus_gateway_slave_info_";
const char* const MODBUS_TOUCH_FILE = "/var/tmp/modbus_gateway_slave_info_touch";
// getModbusStats gives up once more than five whole seconds have passed since it started, polling
// for the touch file every 50 ms in between.
const uint64_t MODBUS_WAIT_SECONDS = 5;
const useconds_t MODBUS_POLL_MICROS = 50000;

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::vector<std::string> words(const std::string& line) {
    // Splits on any run of whitespace, so leading tabs and repeated blanks create no empty words.
    std::vector<std::string> result;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) result.push_back(word);
    return result;
}

// "label:value" words 2 to 6 of a counter line, by position, into the
// object `member` of `answer` (left out when the line gives none).
void readCounters(const std::string& line, const std::vector<std::string>& names, const char* member,
                  Json::Value& answer) {
    // Word 0 is the direction label, so name i pairs with word i+1. The value is the text between
    // its first and second colons. Example: 'RX bytes:1024 acl:3 sco:0 events:40 errors:0' gives
    // rx.bytes '1024' and rx.events '40'. Words without a colon are skipped.
    const std::vector<std::string> fields = words(line);
    for (size_t index = 0; index < names.size() && index + 1 < fields.size(); ++index) {
        const std::vector<std::string> parts = Text::split(fields[index + 1], ':');
        if (parts.size() >= 2) answer[member][names[index]] = parts[1];
    }
}

// The monotonic clock in whole seconds.
uint64_t monotonicSeconds() { return NRV::System::monoTimeMicros() / 1000000; }

// Runs a radioctl query and parses what it prints leniently into `answer`.
void queryNetworkServer(const std::vector<std::string>& arguments, Json::Value& answer) {
    std::string output;
    const int status = NRV::System::execute("radioctl", arguments, output);
    if (status != 0) {
        const std::string command = "radioctl " + Text::join(arguments, " ");
        NRV_LOG_ERROR("[STATS] Error Code [%d] while running cmd: %s", status, NRV::Text::forLog(command).c_str());
        NRV_LOG_ERROR("[STATS] Error String [%s]", NRV::Text::forLog(output).c_str());
    }
    // A failed command is logged, but its output is still parsed, so whatever JSON the tool
    // printed still reaches the answer.
    if (!NRV::parseJson(output, answer)) {
        NRV_LOG_ERROR("[STATS] Error parsing JSON: [%s]", NRV::Text::forLog(output).c_str());
    }
}

// The type of the external serial port, from the hardware version and, on
// gateways with accessory cards, the card on the port the link points to.
std::string externalSerialPortType(const std::string& hardwareVersion, const Json::Value& cards,
                                   const std::string& linkTarget) {
    // The prefix checks run in order. A BRSGW3 board answers DTE before the accessory-card lookup
    // below, which only the remaining BRSGW boards reach.
    if (startsWith(hardwareVersion, "GWX-") || startsWith(hardwareVersion, "GWXV1-")) return "DCE";
    if (startsWith(hardwareVersion, "BRSGW3")) return "DTE";
    std::string type = "UNKNOWN";
    if (!startsWith(hardwareVersion, "BRSGW") || !startsWith(linkTarget, ACCESSORY_PORT_DEVICE)) return type;
    // Example: a link target of /dev/ttyAP2 leaves '2', port 2 and the card port name 'ap2'. An
    // empty or non-positive number leaves UNKNOWN. strtol stops at the first non-digit, so '2a'
    // still reads as 2.
    const std::string number = linkTarget.substr(std::string(ACCESSORY_PORT_DEVICE).size());
    char* end = nullptr;
    const long port = std::strtol(number.c_str(), &end, 10);
    if (end == number.c_str() || port <= 0) return type;
    const std::string portName = "ap" + std::to_string(port);
    if (!cards.isArray() && !cards.isObject()) return type;
    // Every card on that port is checked, and the last one with a known product prefix decides.
    // cards may be an array or an object, whose values are walked.
    for (const Json::Value& card : cards) {
        if (!card.isObject() || !card["port"].isString() || card["port"].asString() != portName) continue;
        const std::string productId = card["productId"].isString() ? card["productId"].asString() : std::string();
        if (startsWith(productId, "PXBD-TELVA-DCE")) type = "PXBD-TELVA-DCE";
        else if (startsWith(productId, "PXBD-TELVA-DTE")) type = "PXBD-TELVA-DTE";
    }
    return type;
}

// The number in a Modbus gateway pid file; 0 when it holds none.
long readPid(std::istream& file) {
    // Only the first whitespace-delimited word counts. errno is cleared so an out-of-range value
    // is told apart from a valid one, and any trailing character rejects the text.
    std::string text;
    file >> text;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return 0;
    return pid;
}

}  // namespace

void StatisticsController::getGpsStats(Json::Value& answer, const std::string&, const Json::Value&) {
    // A missing thread is reported in the answer, not as a request error.
    GpsThread* thread = GpsThread::instance();
    if (thread == nullptr) {
        answer["error"] = "GPS thread not found";
        return;
    }
    GpsThread::Position position;
    thread->getLastPosition(position);
    // A non-positive result is an error code: -7 selects the no-fix text, -8 the no-satellite
    // text, and any other value, 0 included, the timeout text.
    if (position.result <= 0) {
        answer["error"] = position.result == -7 ? GPS_NO_FIX
                          : position.result == -8 ? GPS_NO_SATELLITES
                                                  : GPS_TIMED_OUT;
        return;
    }
    // A positive result lacking any bit of GPS_POSITION_VALID leaves the answer null. For example,
    // 7 & 15 is 7, not 15, so nothing is written.
    if ((position.result & GPS_POSITION_VALID) != GPS_POSITION_VALID) return;
    answer["lat"] = position.latitude;
    answer["lng"] = position.longitude;
    answer["alt"] = position.altitude;
    answer["time"] = position.time;
    answer["sats"] = position.satellites;
    answer["fix"] = position.fix;
}

void StatisticsController::getBluetoothStats(Json::Value& answer, const std::string&, const Json::Value&) {
    std::string output;
    // A failing hciconfig leaves the answer null and is logged only at debug level.
    const int status = NRV::System::execute("hciconfig", {"hci0"}, output);
    if (status != 0) {
        NRV_LOG_DEBUG("[STATS] Error Code [%d] while running cmd: hciconfig hci0 | result: [%s]", status,
                      NRV::Text::forLog(output).c_str());
        return;
    }
    parseHciconfig(output, answer);
}

void StatisticsController::parseHciconfig(const std::string& output, Json::Value& answer) {
    const std::vector<std::string> lines = Text::split(output, '\n');
    if (lines.size() > 1) {
        const std::vector<std::string> address = words(lines[1]);
        if (address.size() > 5) answer["acl_mtu"] = address[5];
        if (address.size() > 8) answer["sco_mtu"] = address[8];
    }
    if (lines.size() > 3) readCounters(lines[3], {"bytes", "acl", "sco", "events", "errors"}, "rx", answer);
    if (lines.size() > 4) readCounters(lines[4], {"bytes", "acl", "sco", "commands", "errors"}, "tx", answer);
}

void StatisticsController::getBatteryStats(Json::Value& answer, const std::string&, const Json::Value&) {
    // Boards without the battery capability leave the answer null. A failed read leaves an empty
    // object and logs a warning.
    if (!System().hasCapability(SystemRecord::CAPABILITY_BATTERY)) return;
    if (!readBatteryStatus(answer)) NRV_LOG_WARNING("[STATS] Error reading battery status file!");
}

bool StatisticsController::readBatteryStatus(Json::Value& answer) {
    // Reset first, so a failed or null read answers an empty object instead of earlier content.
    answer = Json::Value(Json::objectValue);
    Json::Value data;
    const bool read = NRV::API::readJsonFile(BATTERY_STATUS_FILE, data, "batteryData");
    if (read && !data.isNull()) answer = data;
    return read;
}

void StatisticsController::getSerialStats(Json::Value& answer, const std::string&, const Json::Value&) {
    const System system;
    const Json::Value& version = system[SystemRecord::KEY_HARDWARE_VERSION];
    // A version that is not stored as a string becomes empty, matches none of the prefixes and
    // gives UNKNOWN.
    const std::string hardwareVersion = version.isString() ? version.asString() : std::string();
    const Json::Value cards = system[SystemRecord::KEY_ACCESSORY_CARDS];
    std::string portType = "UNKNOWN";
    uint64_t received = 0;
    uint64_t sent = 0;
    uint64_t carrier = 0;

    // The serial service writes its counters when it gets the hang-up signal.
    if (NRV::System::runShell("killall -1 serv-cli") == 0) {
        // A fixed 5 ms pause gives the service time to write the file. The counters stay 0 when
        // killall or the read fails. When a pair is missing, the pairs read before it are kept and
        // the rest stay 0.
        usleep(5000);
        std::string content;
        if (NRV::System::readFile(Paths::map(SERIAL_COUNTER_FILE), content)) {
            std::istringstream counters(content);
            std::string label;
            uint64_t values[3] = {0, 0, 0};
            for (uint64_t& value : values) {
                if (!(counters >> label >> value)) break;
            }
            received = values[0];
            sent = values[1];
            carrier = values[2];
        }
    }

    char target[4096];
    // readlink does not terminate the text, so the returned length builds the string. A missing
    // link leaves UNKNOWN.
    const ssize_t length = readlink(Paths::map(EXTERNAL_SERIAL_LINK).c_str(), target, sizeof target - 1);
    if (length < 0) {
        NRV_LOG_INFO("[STATS] /dev/ext_serial not exists");
    } else {
        NRV_LOG_INFO("[STATS] /dev/ext_serial exists");
        portType = externalSerialPortType(hardwareVersion, cards, std::string(target, static_cast<size_t>(length)));
    }

    // tx is the second counter and rx the first. dcd is ON for any non-zero carrier value.
    answer["tx"] = Json::UInt64(sent);
    answer["rx"] = Json::UInt64(received);
    answer["dcd"] = carrier != 0 ? "ON" : "OFF";
    answer["externalSerialPortType"] = portType;
}

void StatisticsController::getModbusStats(Json::Value& answer, const std::string&, const Json::Value&) {
    // Taken before the pipe settings are queried, so the five-second limit counts that query too.
    const uint64_t start = monotonicSeconds();
    IpPipesController pipes;
    // The pipe settings are read with the admin role. Only a SERIAL2IP pipe whose source is 's0'
    // selects the external serial files. With any other source both paths stay empty and no file
    // is opened. The read in readPid then gets nothing, and the pid check below ends the request.
    const Json::Value result = pipes.get(NRV::API::UserRole::admin(), "ipPipes/SERIAL2IP", Json::Value()).getResult();
    const Json::Value& source = result.isObject() ? result["source"] : Json::Value::nullSingleton();
    std::string pidPath;
    std::string infoPath;
    if (source.isString() && source.asString() == "s0") {
        pidPath = std::string(MODBUS_PID_BASE) + "ext_serial.pid";
        infoPath = std::string(MODBUS_INFO_BASE) + "ext_serial.json";
    }

    std::ifstream pidFile;
    if (!pidPath.empty()) pidFile.open(Paths::map(pidPath));
    if (!pidFile) {
        NRV_LOG_ERROR("[STATS] Error opening pidfile %s!, %d\n", pidPath.c_str(), errno);
        return;
    }
    // Only a real process is signalled: 0 and -1 would reach this process's
    // group or every process.
    const long pid = readPid(pidFile);
    if (pid <= 1) {
        NRV_LOG_ERROR("[STATS] Error opening pidfile %s!, %d\n", pidPath.c_str(), EINVAL);
        return;
    }
    // SIGHUP asks the gateway application for its slave info. A failed signal ends the request
    // with the answer null.
    if (kill(static_cast<pid_t>(pid), SIGHUP) < 0) {
        NRV_LOG_ERROR("[STATS] Error sending signal to gateway application!, %d\n", errno);
        return;
    }

    // The application writes the info file, then the touch file.
    const std::string touchPath = Paths::map(MODBUS_TOUCH_FILE);
    struct stat status {};
    // Example: with start at 100 s, the loop gives up when the clock reads 106 s.
    while (stat(touchPath.c_str(), &status) != 0) {
        if (start + MODBUS_WAIT_SECONDS < monotonicSeconds()) {
            NRV_LOG_ERROR("[STATS] API call timed out!\n");
            return;
        }
        usleep(MODBUS_POLL_MICROS);
    }
    // The info file's JSON becomes the whole answer. A failed read returns before the touch file
    // is removed.
    if (!NRV::API::readJsonFile(infoPath, answer, "")) {
        NRV_LOG_WARNING("[STATS] Error opening slave info file %s!, %d\n", infoPath.c_str(), errno);
        return;
    }
    // The next request waits for a fresh answer.
    if (std::remove(touchPath.c_str()) != 0) {
        NRV_LOG_ERROR("[STATS] failed to remove touchfile! %d\n", errno);
    } else {
        NRV_LOG_INFO("[STATS] successfully removed touchfile!\n");
    }
}

void StatisticsController::getLoraStats(Json::Value& answer, const std::string&, const Json::Value&) {
    // radioctl's JSON is passed on as parsed.
    queryNetworkServer({"-j", "-s"}, answer);
}

void StatisticsController::getLoraNodes(Json::Value& answer, const std::string&, const Json::Value&) {
    queryNetworkServer({"-t", "2000", "-x", "device", "stats", "json"}, answer);
    // Only an array answer is walked, and each node's 'joined' time is rewritten in local time by
    // convertJoinedTime.
    if (!answer.isArray()) return;
    for (Json::Value& node : answer) convertJoinedTime(node);
}

}  // namespace GWX
}  // namespace NRV
