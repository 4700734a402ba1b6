#include "controllers/monitoring/LogController.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/SystemController.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonFile.h"
#include "session/TemporaryFiles.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "log";
const char* const DOWNLOAD = "download";
const char* const DIAG_CELL_DOWNLOAD = "diagCellDownload";
const char* const KEY_LOG_LIST = "logList";
const char* const KEY_LOG = "log";
// /var/tmp is writable by every account: the archive is built in a folder of
// this process's own there, never at a name that someone else could make
// first (a link there would redirect the copies, listings and removals).
const char* const WORK_PARENT = "/var/tmp";
const char* const WORK_PREFIX = "log-archive.";
// Inside the own folder, beside the copied traffic history: the copied log
// tree and the archive.
const char* const WORK_LOG = "/log";
const char* const WORK_ARCHIVE = "/log.zip";
const char* const SYSTEM_LOG = "/var/log/messages";
const char* const CONFIG_FOLDER = "/var/config";
const char* const CELL_DIAGNOSTICS_TOOL = "cell-radio-diagnostics";
const char* const LOG_ARCHIVE_FAILED = "log archive could not be built";
const char* const CELL_DIAGNOSTICS_FAILED = "cellular diagnostics archive could not be built";
// The system log lines of the cellular link: its scripts, daemons and the radio.
const char* const CELLULAR_PATTERN =
    "monitorppp|cell-radio-set-pdp|pppcheck|ppp-rx-monitor|pppd\\[|RADIO_MONITOR|ppp_pre_chat|chat\\[|"
    "radio is reset|qmi_wwan|GSM modem|ppp...|nrv-process-monitor|ppp.init|telit_flash|radio_fw|"
    "after-switch-inet|wwand|udhcpc-wwan|udhcpc-wanup";

struct LogFile {
    const char* file;
    bool listed;
};

// Log name to file, in name order; names not listed can still be fetched.
// The logs without a file are a command's output, taken on each read.
const std::map<std::string, LogFile>& logFiles() {
    static const std::map<std::string, LogFile> files = {
        {"system", {"/var/log/messages", true}},
        {"ethernet", {"", true}},
        {"cellular", {"", true}},
        {"dhcp", {"", true}},
        {"ppp", {"/var/log/ppp_trace", true}},
        {"gre", {"", false}},
        {"ipSecurity", {"/var/log/ipsec.log", true}},
        {"ovpn", {"/var/log/openvpn.log", false}},
        {"traceAtLogs", {"/var/log/modem_trace", true}},
        {"traceTcpServer", {"/var/log/server_trace", true}},
        {"traceTcpClient", {"/var/log/client_trace", true}},
        {"logModbus", {"/var/log/modbus-gateway.log", false}},
        {"tracePpp", {"/var/log/ppp_trace", true}},
        {"bluetooth", {"/var/log/bt.log", true}},
        {"wifi", {"/var/log/wifi.log", true}},
        {"dns", {"/var/log/dnsmasq.log", true}},
        {"mqtt", {"/var/log/mosquitto.log", true}},
        {"scadaBacnetOut", {"/var/log/scada-bacnet-out.log", true}},
        {"sensorWeave", {"/var/log/sensorweave.log", true}},
    };
    return files;
}

std::string quotedPath(const std::string& boardPath) { return NRV::System::shellQuote(Paths::map(boardPath)); }

// The second element of a path of exactly two elements, else "".
std::string selectorOf(const std::string& path) {
    const std::vector<std::string> elements = Text::split(path, '/');
    return elements.size() == 2 ? elements[1] : std::string();
}

// Runs a board shell line; a failure is logged at debug level and the work goes on.
void runStep(const std::string& line, const char* failure) {
    const int status = NRV::System::runShell(line);
    if (status != 0 && failure != nullptr) NRV_LOG_DEBUG("%s", failure);
}

// A shell line's output, as readLogFile reads a file: each line followed by
// a line feed. Taken from the pipe, not through a file: a fixed name in the
// folders open to every account may be a link that someone else planted.
std::string produceLog(const std::string& line) {
    std::string text;
    NRV::System::runShell(line, text);
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

bool isFile(const std::string& boardPath) { return ::access(Paths::map(boardPath).c_str(), F_OK) == 0; }

}  // namespace

LogController::LogController() : Controller(Builder(ENTRY_POINT).build()) {}

LogController::~LogController() = default;

// Logs are read-only: every change is refused with a clean envelope.
bool LogController::doEdit(const std::string&, const Json::Value&, const Json::Value&) {
    response.reset();
    response.setError("Log does not handle put.", 405);
    return false;
}

bool LogController::doAdd(const std::string&, const Json::Value&, const Json::Value&) {
    response.reset();
    response.setError("Log does not handle post.", 405);
    return false;
}

bool LogController::doRemove(const std::string&, const Json::Value&) {
    response.reset();
    response.setError("Log does not handle delete.", 405);
    return false;
}

std::string LogController::readLogFile(const std::string& path) {
    std::ifstream in(Paths::map(path));
    std::string text;
    std::string line;
    while (std::getline(in, line)) text += line + "\n";
    return text;
}

bool LogController::doGet(const std::string& path, const Json::Value& request) {
    response.setSuccess();
    const std::string selector = selectorOf(path);
    const auto entry = logFiles().find(selector);
    if (entry != logFiles().end()) {
        NRV_LOG_DEBUG("LogController::doGet - %s Log", selector.c_str());
        response.setResult(readNamedLog(selector, entry->second.file));
        return true;
    }
    if (selector == DIAG_CELL_DOWNLOAD) {
        offerCellularDiagnostics();
        return response.isSuccess();
    }
    if (selector == DOWNLOAD) {
        offerLogArchive(request);
        return response.isSuccess();
    }
    NRV_LOG_ERROR("LogController::doGet - List available logs");
    Json::Value names(Json::arrayValue);
    for (const auto& log : logFiles()) {
        if (log.second.listed) names.append(log.first);
    }
    names.append(DOWNLOAD);
    names.append(DIAG_CELL_DOWNLOAD);
    Json::Value result(Json::objectValue);
    result[KEY_LOG_LIST] = names;
    response.setResult(result);
    return true;
}

Json::Value LogController::readNamedLog(const std::string& name, const std::string& file) {
    if (name == "system") {
        Json::Value texts(Json::arrayValue);
        texts.append(readLogFile(file + ".0"));  // the rotated log first
        texts.append(readLogFile(file));
        return texts;
    }
    if (name == "ethernet") return produceLog("ifconfig");
    if (name == "gre") return produceLog("cat " + quotedPath(SYSTEM_LOG) + " | grep TUNNEL_MNGR");
    if (name == "cellular") {
        return produceLog("cat " + quotedPath(SYSTEM_LOG) + " | grep -E '" + CELLULAR_PATTERN + "'");
    }
    if (name == "dhcp") return produceLog("cat " + quotedPath(CONFIG_FOLDER) + "/*.leases");
    if (name == "tracePpp") {
        Json::Value texts(Json::arrayValue);
        texts.append(readLogFile(file));
        texts.append(readLogFile(file + "0"));
        return texts;
    }
    if (name == "ipSecurity") {
        Json::Value log(Json::objectValue);
        log[KEY_LOG] = readLogFile(file);
        return log;
    }
    return readLogFile(file);
}

void LogController::offerCellularDiagnostics() {
    const API::DownloadPlace place("cell_diag_" + System().buildFileTag() + ".zip");
    const int status = place.ready() ? NRV::System::execute(CELL_DIAGNOSTICS_TOOL, {place.mappedFile()}) : -1;
    if (status != 0 || !isFile(place.file())) {
        NRV_LOG_ERROR("LogController::doGet - %s returned %d", CELL_DIAGNOSTICS_TOOL, status);
        place.discard();
        response.setError(CELL_DIAGNOSTICS_FAILED, 500);
        return;
    }
    offerDownload(place);
}

void LogController::offerLogArchive(const Json::Value& request) {
    const API::DownloadPlace place("log_" + System().buildFileTag() + ".zip");
    if (place.ready()) buildLogArchive(place.file(), request);
    if (!place.ready() || !isFile(place.file())) {
        place.discard();
        response.setError(LOG_ARCHIVE_FAILED, 500);
        return;
    }
    offerDownload(place);
}

void LogController::offerDownload(const API::DownloadPlace& place) {
    response.setSuccess();
    response[API::Response::KEY_TYPE] = "file";
    response[API::Response::KEY_FILE] = place.file();
    place.removeLater();
}

void LogController::buildLogArchive(const std::string& archivePath, const Json::Value& request) {
    NRV_LOG_DEBUG("Clean /var/tmp");
    // Requests are served one at a time: an own folder found now was left by
    // a run that ended before removing it.
    for (const std::string& path : API::removeOwnFolderLeftovers(WORK_PARENT, WORK_PREFIX))
        NRV_LOG_INFO("Removed the log archive work folder [%s] of an earlier run", path.c_str());
    const std::string work = API::makeOwnFolder(WORK_PARENT, WORK_PREFIX);
    if (work.empty()) {
        NRV_LOG_DEBUG("Error creating /var/tmp directory.");
        return;
    }
    buildLogArchiveIn(work, archivePath, request);
    // The copies go with every archive: each one has a folder of its own.
    API::removeInsideFolder(work, WORK_PARENT);
}

void LogController::buildLogArchiveIn(const std::string& work, const std::string& archivePath,
                                      const Json::Value& request) {
    const std::string log = work + WORK_LOG;
    NRV_LOG_DEBUG("Copy /var/log");
    runStep("cp -rL " + quotedPath("/var/log") + " " + quotedPath(work), "Error copying /var/log files.");
    NRV_LOG_DEBUG("Copy /var/config/traffic");
    runStep("cp -rL " + quotedPath("/var/config/traffic") + " " + quotedPath(work),
            "Error copying /var/config/traffic files.");
    runStep("ipsec status > " + quotedPath(log + "/ipsec.status"), "Error building ipsec status file.");
    runStep("iptables -L -n -v > " + quotedPath(log + "/firewall.log"), "Error creating firewall log file.");
    runStep("iptables -L -n -v -t nat > " + quotedPath(log + "/firewall-nat.log"),
            "Error creating firewall-nat log file.");
    {
        SystemController system;
        const API::Response& answer = system.get(API::UserRole::admin(), "", request);
        if (!API::writeJsonFile(log + "/system.json", answer.getResult())) {
            NRV_LOG_DEBUG("Error creating system.json");
        }
    }
    // "&&": zip must not gather relative paths elsewhere when the folder is missing.
    const std::string archive = work + WORK_ARCHIVE;
    const int status =
        NRV::System::runShell("cd " + quotedPath(work) + " && zip -r " + quotedPath(archive) + " ./log/* ./traffic");
    if (status != 0) NRV_LOG_DEBUG("Error compressing log files. %d returned", status);
    NRV::System::execute("mv", {"-f", Paths::map(archive), Paths::map(archivePath)});
}

}  // namespace GWX
}  // namespace NRV
