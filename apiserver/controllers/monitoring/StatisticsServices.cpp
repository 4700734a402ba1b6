// The on/off state of fourteen services: a flag from the stored settings and
// a status text found in the running system (a status or pid file, the
// process list, an init script, a lock file, a log file). Nothing here is an
// error: a missing source only selects another text.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controllers/apps/MqttBroker.h"
#include "controllers/monitoring/SelfDiagnostic.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/Ddns.h"
#include "controllers/network/Lldp.h"
#include "controllers/network/RemoteAccess.h"
#include "controllers/network/WanManager.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/PppKeys.h"
#include "controllers/radio/SmsSettings.h"
#include "controllers/system/Smtp.h"
#include "controllers/system/Snmp.h"
#include "controllers/system/Sntp.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::memberOrNull;

const char* const KEY_ENABLED = "enabled";
const char* const KEY_STATUS = "status";

const char* const SNTP_STATUS_FILE = "/var/run/ntp_sync";
const char* const KEEP_ALIVE_STATUS_FILE = "/var/run/pppcheck.pid";
const char* const DIAL_ON_DEMAND_STATUS_FILE = "/var/run/pppstatus.pid";
const char* const LLDP_PID_FILE = "/var/run/lldpd.pid";
const char* const SNMP_PID_FILE = "/var/run/snmpd.pid";
const char* const MQTT_BRIDGE_CONFIG = "/var/run/config/mosquitto/conf.d/mosquitto-bridge.conf";
const char* const MQTT_PID_FILE = "/var/run/mosquitto.pid";
const char* const REJECT_LOG = "/var/log/tomoyo/reject_003.log";
const char* const REJECT_LOG_ROTATED = "/var/log/tomoyo/reject_003.log.1.gz";
const char* const DDNS_STATE_FILE = "/var/run/ddns-s0.pid";
const char* const CONTINUOUS_PING_SCRIPT = "/etc/init.d/continuous-ping";
const char* const PING_NOTIFY_LOCK = "/var/lock/ping_notify.lock";

// The process list is read from the kernel's process folder directly: the
// same answer as `ps -A | grep` or `pidof`, without starting a shell and
// tools on every GET.
const char* const PROCESS_FOLDER = "/proc";
const char* const SMS_DAEMON = "smsd";
const char* const MAIL_DAEMON = "qmail-send";
const char* const REVERSE_SSH_PROGRAM = "/usr/bin/autossh";

// The most of the continuous-ping script's answer that is looked at.
const std::size_t CONTINUOUS_PING_ANSWER_LIMIT = 511;

// A stored switch read as a boolean: anything but true (or a non-zero
// number) is off.
bool isOn(const Json::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isNumeric()) return value.asDouble() != 0;
    return false;
}

const Json::Value& nested(const Json::Value& node, const std::string& object, const std::string& key) {
    return memberOrNull(memberOrNull(node, object), key);
}

// The whole file, or "" when it cannot be read.
std::string readText(const char* boardPath, bool* found = nullptr) {
    std::string content;
    // The found flag tells an empty readable file from a missing one, which getLldpStatus relies
    // on.
    const bool read = NRV::System::readFile(NRV::Paths::map(boardPath), content);
    if (found != nullptr) *found = read;
    return read ? content : std::string();
}

bool canOpen(const char* boardPath) {
    // Opened read-only with close-on-exec ('e', a glibc mode letter) and closed at once. Only
    // whether the file opens counts.
    FILE* file = std::fopen(NRV::Paths::map(boardPath).c_str(), "re");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

bool exists(const char* boardPath) { return ::access(NRV::Paths::map(boardPath).c_str(), F_OK) == 0; }

void setStatus(Json::Value& answer, const Json::Value& enabled, const std::string& status) {
    // enabled is stored as given. The status-file and gated families pass the raw stored value,
    // while runningStatus passes a boolean.
    answer[KEY_ENABLED] = enabled;
    answer[KEY_STATUS] = status;
}

// ---- Status-file family: the file's whole text, else a default ----------

void statusFromFile(Json::Value& answer, const Json::Value& enabled, const char* file, const char* defaultText) {
    // The file's text is used untrimmed, line feed included. An empty file and a missing file both
    // give the default text.
    const std::string text = readText(file);
    setStatus(answer, enabled, text.empty() ? defaultText : text);
}

void getSntpStatus(Json::Value& answer) {
    const Sntp sntp;
    statusFromFile(answer, memberOrNull(sntp, KEY_ENABLED), SNTP_STATUS_FILE, "SNTP is disabled");
}

void getKeepAliveStatus(Json::Value& answer) {
    const Ppp ppp;
    statusFromFile(answer, nested(ppp, PppKeys::KEY_KEEP_ALIVE, PppKeys::KEY_ENABLED), KEEP_ALIVE_STATUS_FILE,
                   "PING Keep alive is disabled");
}

void getDialOnDemandStatus(Json::Value& answer) {
    const Ppp ppp;
    statusFromFile(answer, memberOrNull(ppp, PppKeys::KEY_DIAL_ON_DEMAND), DIAL_ON_DEMAND_STATUS_FILE,
                   "PPP is not running");
}

// ---- Gated-check family: the check counts only while switched on --------

struct GatedTexts {
    const char* running;
    const char* stopped;
    const char* disabled;
};

void gatedStatus(Json::Value& answer, const Json::Value& enabled, bool running, const GatedTexts& texts) {
    // Disabled takes precedence: with the switch off, the disabled text is shown even while the
    // process runs.
    setStatus(answer, enabled, !isOn(enabled) ? texts.disabled : running ? texts.running : texts.stopped);
}

// In a private root (NRV_ROOT set, never on the board) only the processes
// started in that root count: the machine's process list also holds those
// of every other root, whose services come and go on their own.
bool runsInThisRoot(const std::string& process) {
    const std::string root = NRV::Paths::root();
    // An empty root is the board itself, where every process counts.
    if (root.empty()) return true;
    std::string environment;
    if (!NRV::System::readFile(process + "environ", environment)) return false;
    const std::string entry = "NRV_ROOT=" + root;
    // environ holds NUL-separated entries, and each entry is compared whole, so 'NRV_ROOT=/a' does
    // not match 'NRV_ROOT=/ab'. A process whose environ cannot be read never counts.
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        if (environment.compare(at, end - at, entry) == 0) return true;
        at = end + 1;
    }
    return false;
}

// True when `matches` accepts one process, given its process folder
// ("/proc/<pid>/"). The kernel's own folder, never one of the root.
bool anyProcess(const std::function<bool(const std::string&)>& matches) {
    DIR* folder = ::opendir(PROCESS_FOLDER);
    if (folder == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) break;
        // Only numeric entries are processes. The loop ends at the first match.
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0) continue;
        const std::string process = std::string(PROCESS_FOLDER) + "/" + entry->d_name + "/";
        found = runsInThisRoot(process) && matches(process);
    }
    ::closedir(folder);
    return found;
}

// A process whose name (as the process list shows it) contains `name`.
bool isProcessRunning(const std::string& name) {
    return anyProcess([&](const std::string& process) {
        std::string command;
        // The kernel's comm text is the process's short name plus a line feed. Any substring match
        // counts, so 'smsd' also matches a longer name that contains it.
        return NRV::System::readFile(process + "comm", command) && command.find(name) != std::string::npos;
    });
}

// A process started from the program at `boardPath`.
bool isProgramRunning(const std::string& boardPath) {
    const std::string program = NRV::Paths::map(boardPath);
    return anyProcess([&](const std::string& process) {
        std::string arguments;
        if (!NRV::System::readFile(process + "cmdline", arguments)) return false;
        // The first NUL-terminated argument must equal the mapped program path in full. A program
        // started under another path does not match.
        return arguments.compare(0, arguments.find('\0'), program) == 0;
    });
}

void getSmsStatus(Json::Value& answer) {
    const SMS sms;
    gatedStatus(answer, memberOrNull(sms, KEY_ENABLED), isProcessRunning(SMS_DAEMON),
                {"SMS service is running", "SMS service has stopped", "SMS is disabled"});
}

void getSmtpStatus(Json::Value& answer) {
    const Smtp smtp;
    gatedStatus(answer, memberOrNull(smtp, KEY_ENABLED), isProcessRunning(MAIL_DAEMON),
                {"SMTP service is running", "SMTP service has stopped", "SMTP is disabled"});
}

void getLldpStatus(Json::Value& answer) {
    const Lldp lldp;
    bool running = false;
    // Only whether the pid file can be read counts, not the pid inside it.
    readText(LLDP_PID_FILE, &running);
    gatedStatus(answer, memberOrNull(lldp, KEY_ENABLED), running,
                {"LLDP service is running", "LLDP service is not running", "LLDP is disabled"});
}

// ---- Running-check family: a running service shows whatever the switch --

struct RunningTexts {
    const char* stopped;
    const char* disabled;
    const char* running;
};

void runningStatus(Json::Value& answer, bool enabled, bool running, const RunningTexts& texts) {
    // Running takes precedence: a running service shows the running text even with its switch off,
    // while enabled still reports the switch.
    setStatus(answer, enabled, running ? texts.running : enabled ? texts.stopped : texts.disabled);
}

void getSnmpServerStatus(Json::Value& answer) {
    const Snmp snmp;
    runningStatus(answer, isOn(nested(snmp, "server", KEY_ENABLED)), canOpen(SNMP_PID_FILE),
                  {"SNMP Server is stopped", "SNMP Server is disabled", "SNMP Server is running"});
}

void getMqttBridgeStatus(Json::Value& answer) {
    const MqttBroker broker;
    runningStatus(answer, isOn(nested(broker, "bridge", KEY_ENABLED)),
                  canOpen(MQTT_BRIDGE_CONFIG) && canOpen(MQTT_PID_FILE),
                  {"MQTT Bridge service is stopped", "MQTT Bridge service is disabled",
                   "MQTT Bridge service is running"});
}

void getReverseSshStatus(Json::Value& answer) {
    const RemoteAccess remoteAccess;
    runningStatus(answer, isOn(nested(remoteAccess, "reverseSsh", KEY_ENABLED)), isProgramRunning(REVERSE_SSH_PROGRAM),
                  {"Reverse SSH service is stopped", "Reverse SSH service is disabled",
                   "Reverse SSH service is running"});
}

// A non-empty reject log, or an empty one beside its rotated predecessor.
bool isViolationDetected() {
    FILE* log = std::fopen(NRV::Paths::map(REJECT_LOG).c_str(), "re");
    // Without the current log there is no violation, even if a rotated log exists. A missing log,
    // or an empty log with no rotated file, answers false. An empty log beside its rotated file
    // answers true.
    if (log == nullptr) return false;
    const bool positioned = std::fseek(log, 0, SEEK_END) == 0;
    // A failed seek counts as size 0.
    const long size = positioned ? std::ftell(log) : 0;
    std::fclose(log);
    return size > 0 || exists(REJECT_LOG_ROTATED);
}

void getSecurityViolationStatus(Json::Value& answer) {
    const SelfDiagnostic selfDiagnostic;
    runningStatus(answer, isOn(nested(selfDiagnostic, "securityViolation", KEY_ENABLED)), isViolationDetected(),
                  {"Security violation has not been detected", "Security violation is disabled",
                   "Security violation has been detected"});
}

// ---- The others --------------------------------------------------------

void getDdnsStatus(Json::Value& answer) {
    const Ddns ddns;
    std::string status = "DDNS is disabled";
    // Every line that contains 'status' anywhere is examined. The last line whose value after the
    // first '=' starts with a known letter decides. Example: 'status=success' gives 'Update
    // Success'. An unknown letter keeps the earlier text, and a missing file leaves 'DDNS is
    // disabled' whatever the switch says.
    for (const std::string& line : NRV::Text::split(readText(DDNS_STATE_FILE), '\n')) {
        if (line.find("status") == std::string::npos) continue;
        const std::vector<std::string> fields = NRV::Text::split(line, '=');
        if (fields.size() < 2 || fields[1].empty()) continue;
        switch (fields[1][0]) {
            case 'd': status = "Dialout is running, Update scheduled"; break;
            case 'f': status = "Update Failed"; break;
            case 'p': status = "Update in process"; break;
            case 's': status = "Update Success"; break;
            default: break;
        }
    }
    setStatus(answer, memberOrNull(ddns, KEY_ENABLED), status);
}

void getFailoverStatus(Json::Value& answer) {
    const WanManager wanManager;
    const System system;
    const Json::Value& systemMode = memberOrNull(system, SystemRecord::KEY_MODE);
    const Json::Value& wanMode = memberOrNull(wanManager, "mode");
    // Failover runs only in router mode with the WAN manager in FAILOVER. enabled reports this
    // computed value, not a stored switch.
    const bool running = systemMode.isString() && systemMode.asString() == SystemRecord::MODE_ROUTER &&
                         wanMode.isString() && wanMode.asString() == "FAILOVER";
    setStatus(answer, running, running ? "Failover service is running" : "Failover service is disabled");
}

void getContinuousPingServiceStatus(Json::Value& answer) {
    bool running = false;
    NRV::System::BackgroundProcess child;
    // The script's printed text decides, not its exit status.
    if (NRV::System::executeBackground(CONTINUOUS_PING_SCRIPT, {"status"}, child)) {
        std::string output;
        char buffer[CONTINUOUS_PING_ANSWER_LIMIT];
        while (output.size() < CONTINUOUS_PING_ANSWER_LIMIT) {
            // Each read asks for at most the room left, so the output never exceeds the limit and
            // the buffer of the same size is never overrun. End of file or an error ends the loop.
            const ssize_t count = ::read(child.outputFd, buffer, CONTINUOUS_PING_ANSWER_LIMIT - output.size());
            if (count <= 0) break;
            output.append(buffer, static_cast<std::size_t>(count));
        }
        NRV::System::closeBackground(child);
        // Only the exact trimmed word 'running' counts. Any other output, or a failed start,
        // reports disabled.
        running = NRV::Text::trim(output) == "running";
    }
    setStatus(answer, running, running ? "Continuous ping is running" : "Continuous ping is disabled");
}

void getContinuousPingStatus(Json::Value& answer) {
    // Only whether the lock file exists decides; its content is not read.
    const bool running = exists(PING_NOTIFY_LOCK);
    setStatus(answer, running, running ? "Ping is running" : "Ping is disabled");
}

using ServiceGatherer = void (*)(Json::Value&);

const std::map<std::string, ServiceGatherer>& serviceTable() {
    // Built once on first use. std::map keeps the names sorted, which fixes the member order of
    // the full answer.
    static const std::map<std::string, ServiceGatherer> table = {
        {"continuousPing", getContinuousPingServiceStatus},
        {"ddns", getDdnsStatus},
        {"dialOnDemand", getDialOnDemandStatus},
        {"failover", getFailoverStatus},
        {"keepAlive", getKeepAliveStatus},
        {"lldp", getLldpStatus},
        {"mqttBridge", getMqttBridgeStatus},
        {"ping", getContinuousPingStatus},
        {"reverseSsh", getReverseSshStatus},
        {"securityViolation", getSecurityViolationStatus},
        {"sms", getSmsStatus},
        {"smtp", getSmtpStatus},
        {"snmpServer", getSnmpServerStatus},
        {"sntp", getSntpStatus},
    };
    return table;
}

}  // namespace

void StatisticsController::getServiceStats(Json::Value& answer, const std::string& subPath, const Json::Value&) {
    const std::map<std::string, ServiceGatherer>& table = serviceTable();
    if (subPath.empty()) {
        // An empty sub-path runs every gatherer and answers one object keyed by service name.
        answer = Json::Value(Json::objectValue);
        for (const auto& service : table) {
            // Each gatherer fills a fresh null value, so no member carries over from one service
            // to the next.
            Json::Value status;
            service.second(status);
            answer[service.first] = status;
        }
        return;
    }
    // Further path elements are ignored; an unknown name answers null.
    const std::string name = NRV::Text::split(subPath, '/', 2)[0];
    const auto service = table.find(name);
    if (service != table.end()) service->second(answer);
}

}  // namespace GWX
}  // namespace NRV
