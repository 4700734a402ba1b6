/*
 * Ties the radio's parts together behind the radio lock. init builds the static and dynamic
 * collection nodes and the firmware job. getRadioInfo merges both nodes' data into one record,
 * folds it into the cache and walks a path in it. The queries and commands run `cellctl`,
 * `cellcmd` or the `cellwatch` script with argument vectors and turn their exit status and output
 * into record members or user messages. The firmware upgrade calls (store, start, cancel, status)
 * each take the radio lock and hand the image keeping and the run to the job.
 */
#include "controllers/radio/RadioInterface.h"

#include <unistd.h>

#include <nrv/io/ICellularRadio.h>

#include "controllers/radio/RadioFirmwareJob.h"
#include "controllers/radio/RadioThreadNodes.h"
#include "core/Model.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

using IO::ICellularRadio;

// identifyModel builds its radio object on this port, whatever port init was given.
const std::string RADIO_AT_PORT = "/dev/modem_at1";
const std::string RADIO_KEY_SUPPORTED_CELLULAR_MODES = "supportedCellularModes";
const std::string RADIO_KEY_CODE = "code";

const std::string RadioInterface::FIRMWARE_TOOL = "radio_fw_upgrade";
const std::string RadioInterface::FIRMWARE_LOCK_FILE = "/var/lock/radio_fwu_lock";
const std::string RadioInterface::FIRMWARE_IMAGE_FOLDER = "/var/tmp";

namespace {
// The nodes mark stale data with a member of this name; getRadioInfo watches it to clear the
// cached flag.
const std::string CELLWATCH = "/etc/init.d/cellwatch";
const std::string EXPIRED = "expired";
}  // namespace

RadioInterface::RadioInterface() : RadioInterface(RadioTimings()) {}

RadioInterface::RadioInterface(const RadioTimings& timings) : m_timings(timings) {}

// The members go job first, then the dynamic and the static node; each
// stops its thread before it goes.
RadioInterface::~RadioInterface() = default;

// Only missing members are created, so a second call leaves the running nodes and job alone. It
// still overwrites m_port, and the nodes keep the port they were built with.
void RadioInterface::init(const std::string& port) {
    LockGuard guard(m_radioLock);
    m_port = port;
    if (!m_static) {
        m_static.reset(new StaticData(port, m_timings));
        m_static->startPolling();
    }
    if (!m_dynamic) {
        m_dynamic.reset(new DynamicData(port, m_timings));
        m_dynamic->startPolling();
    }
    // Asks both for a collection without waiting.
    m_static->getData(0);
    m_dynamic->getData(0);
    if (!m_firmwareJob) {
        m_firmwareJob.reset(new InitRadioFwUpgrade(*this, FIRMWARE_TOOL, FIRMWARE_LOCK_FILE, FIRMWARE_IMAGE_FOLDER,
                                                   "IDLE", m_timings.jobPollMs));
        // This runs under the radio lock, which storeFirmwareImage also takes, so no image of this
        // process can be kept before the leftovers are cleared.
        m_firmwareJob->removeLeftoverImages();
        // The thread is started only after the job is fully constructed; it then idles until
        // execute() hands it a command.
        m_firmwareJob->start();
    }
}

// ---- Radio info record ------------------------------------------------------------

Json::Value RadioInterface::walkPath(const Json::Value& record, const std::string& path) {
    // The walk holds a pointer to each level to avoid copying subtrees, and copies only the value
    // it ends on.
    const Json::Value* current = &record;
    for (const std::string& element : Text::split(path, '/')) {
        // Whatever remains of the path is ignored and the value reached so far is returned.
        if (element.empty()) break;
        // A member name is tried first, so an object with a member called "0" is entered by name.
        // Only arrays are indexed by number.
        if (current->isObject() && current->isMember(element)) {
            current = &(*current)[element];
            continue;
        }
        int32_t index = -1;
        // For example, "cells/5" on a three-element array, "cells/-1" or "cells/x" all fail here
        // and give null.
        if (current->isArray() && Text::parse(index, element) && index >= 0 &&
            static_cast<Json::ArrayIndex>(index) < current->size()) {
            current = &(*current)[static_cast<Json::ArrayIndex>(index)];
            continue;
        }
        // There is no partial answer: one unfollowable element makes the whole lookup null.
        return Json::Value();
    }
    return *current;
}

// The whole collection and merge run under the radio lock, so concurrent lookups queue behind each
// node's wait of up to timeoutMs.
Json::Value RadioInterface::getRadioInfo(uint32_t timeoutMs, const std::string& path, bool fresh) {
    Json::Value result;
    {
        LockGuard guard(m_radioLock);
        Json::Value merged(Json::objectValue);
        // code and error are shared by the three merges; each failing merge logs whatever values
        // it left in them.
        int32_t code = 0;
        std::string error;
        bool staticExpired = false;
        bool dynamicExpired = false;
        if (m_static) {
            const Json::Value data = m_static->getData(timeoutMs);
            // The flag is read from each node's own data before merging, because the merged record
            // cannot tell which node sent it.
            staticExpired = data.isMember(EXPIRED);
            if (!API::Model::mergeChecked(merged, data, code, error, true))
                NRV_LOG_ERROR("[RADIO] Failed to update static radio info [%d][%s]", code, error.c_str());
        }
        if (m_dynamic) {
            const Json::Value data = m_dynamic->getData(timeoutMs);
            dynamicExpired = data.isMember(EXPIRED);
            if (!API::Model::mergeChecked(merged, data, code, error, true))
                NRV_LOG_ERROR("[RADIO] Failed to update dynamic radio info [%d][%s]", code, error.c_str());
        }
        if (!API::Model::mergeChecked(m_cache, merged, code, error, true))
            NRV_LOG_ERROR("[RADIO] Failed to update cached radio info [%d][%s]", code, error.c_str());
        // The cache keeps an "expired" member until a lookup in which neither node's data carries
        // one. A single stale node keeps it set.
        if (!dynamicExpired && !staticExpired && m_cache.isObject()) m_cache.removeMember(EXPIRED);
        // `merged` holds only this call's data, so a missing node or a failed merge shows up
        // there. The cache still holds older values.
        result = walkPath(fresh ? merged : m_cache, path);
    }
    // Logging happens after the lock is released, and the styled text is built only when INFO
    // lines are printed.
    if (Logger::isPrintable(Logger::INFO_LEVEL))
        NRV_LOG_INFO("[RADIO] [%s]", NRV::Text::forLog(result.toStyledString()).c_str());
    return result;
}

// Before init both nodes are null and this does nothing.
void RadioInterface::setRefreshPeriods(uint32_t staticPeriodMs, uint32_t dynamicPeriodMs) {
    LockGuard guard(m_radioLock);
    if (m_static) m_static->setRefreshPeriod(staticPeriodMs);
    if (m_dynamic) m_dynamic->setRefreshPeriod(dynamicPeriodMs);
}

void RadioInterface::refresh() {
    LockGuard guard(m_radioLock);
    if (m_static) m_static->requestRefresh();
    if (m_dynamic) m_dynamic->requestRefresh();
}

// ---- Subscriptions ------------------------------------------------------------------

bool RadioInterface::subscribeStatic(Subscriber<Json::Value>* subscriber) {
    LockGuard guard(m_radioLock);
    if (!m_static) {
        NRV_LOG_ERROR("[RADIO] Attempting to subscribe before initializing.");
        return false;
    }
    m_static->subscribe(subscriber);
    return true;
}

bool RadioInterface::subscribeDynamic(Subscriber<Json::Value>* subscriber) {
    LockGuard guard(m_radioLock);
    if (!m_dynamic) {
        NRV_LOG_ERROR("[RADIO] Attempting to subscribe before initializing.");
        return false;
    }
    m_dynamic->subscribe(subscriber);
    return true;
}

void RadioInterface::unsubscribeStatic(Subscriber<Json::Value>* subscriber) {
    LockGuard guard(m_radioLock);
    if (m_static) m_static->unsubscribe(subscriber);
}

void RadioInterface::unsubscribeDynamic(Subscriber<Json::Value>* subscriber) {
    LockGuard guard(m_radioLock);
    if (m_dynamic) m_dynamic->unsubscribe(subscriber);
}

void RadioInterface::publishStatic(const Json::Value& data) {
    StaticData* node = nullptr;
    {
        LockGuard guard(m_radioLock);
        node = m_static.get();
    }
    // The node lives as long as the interface; subscribers are called
    // without the radio lock, as the node's own thread calls them.
    if (node != nullptr) node->notify(data);
}

// ---- Radio queries ------------------------------------------------------------------

bool RadioInterface::queryModes(const std::string& option, std::string& text) {
    // On a nonzero exit or whitespace-only output, `text` is left unchanged.
    std::string output;
    if (System::execute("cellctl", {option}, output) != 0) {
        NRV_LOG_ERROR("[RADIO] Could not execute radio query: [%s]", ("cellctl " + option).c_str());
        return false;
    }
    output = Text::trim(output);
    if (output.empty()) {
        NRV_LOG_ERROR("[RADIO] Could not get available networks: [%s]", ("cellctl " + option).c_str());
        return false;
    }
    text = output;
    return true;
}

bool RadioInterface::getSupportedCellularModes(std::string& modes) {
    return queryModes("--supported-cellular-modes", modes);
}

bool RadioInterface::getCellularMode(std::string& mode) { return queryModes("--cellular-mode", mode); }

bool RadioInterface::setMdn(const Json::Value& request, std::string& message) {
    // find() looks the member up without creating it, and a request that is not an object counts
    // as missing the MDN.
    const Json::Value* mdn = request.isObject() ? request.find(ICellularRadio::KEY_MDN.data(),
                                                              ICellularRadio::KEY_MDN.data() + ICellularRadio::KEY_MDN.size())
                                                : nullptr;
    if (mdn == nullptr || !mdn->isString()) {
        NRV_LOG_ERROR("[RADIO] Missing mdn param");
        message = "Invalid args: Missing mdn param";
        return false;
    }
    std::vector<std::string> arguments = {"--set-mdn", mdn->asString()};
    // Read through a const reference, a missing MSL comes back null. A missing or non-string MSL
    // is simply not passed to the tool.
    const Json::Value& msl = request[ICellularRadio::KEY_MSL];
    if (msl.isString()) {
        arguments.push_back("--msl");
        arguments.push_back(msl.asString());
    }
    std::string output;
    if (System::execute("cellcmd", arguments, output) != 0) {
        NRV_LOG_ERROR("[RADIO] Could not execute set mdn query: [%s]", "cellcmd");
        message = "Error: Could not execute set mdn query";
        return false;
    }
    // The tool ends its answer with a newline: the outcome is the line
    // before the last (empty) part.
    const std::vector<std::string> lines = Text::split(output, '\n');
    if (lines.size() < 2) {
        NRV_LOG_ERROR("[RADIO] Could not get mdn result");
        message = "Error: Could not get mdn result";
        return false;
    }
    // For example, output "Programming\nSuccess: done\n" splits into three parts and the outcome
    // is "Success: done". The user sees this line whether or not it reports success.
    message = lines[lines.size() - 2];
    if (!Text::startsWith(message, "Success")) return false;
    // Only a successful change asks both nodes for new data, so the next lookup shows the new MDN.
    refresh();
    return true;
}

// Matches are exact and case-sensitive. For example, "W9K3" with switch "tm" gives "att"; "TZH1"
// with switch "tm" gives "tm"; "TZH1" with switch "" gives the SIM's carrier code.
std::string RadioInterface::resolveCarrier(const std::string& code, const std::string& simCarrierCode,
                                           const std::string& firmwareSwitch) {
    const auto isOneOf = [](const std::string& text, std::initializer_list<const char*> words) {
        for (const char* word : words) {
            if (text == word) return true;
        }
        return false;
    };
    if (isOneOf(code, {"KXD2", "KXD3"})) return "vz";
    if (isOneOf(code, {"PMB1", "PMB3"})) return "att";
    if (isOneOf(code, {"TZH5", "TZH5D", "W9R2"})) return simCarrierCode;
    if (code == "W9K3") return isOneOf(firmwareSwitch, {"att", "vz"}) ? firmwareSwitch : "att";
    if (isOneOf(code, {"TZH1", "QDF2"}))
        return isOneOf(firmwareSwitch, {"att", "vz", "ww", "tm"}) ? firmwareSwitch : simCarrierCode;
    return "Unknown";
}

std::string RadioInterface::getRadioCodeFromProductId(const std::string& productId) {
    const std::vector<std::string> parts = Text::split(productId, '-');
    // For example, "ABC-KXD2-01" gives "KXD2", and "ABC" gives the unknown value.
    return parts.size() < 2 ? ICellularRadio::VALUE_UNKNOWN : parts[1];
}

// `executeMessage` is a format with one %s for the command line. A null `emptyMessage` keeps the
// empty case out of the log.
bool RadioInterface::querySingleValue(const std::string& option, const std::string& key, const char* executeMessage,
                                      const char* emptyMessage, Json::Value& record) {
    std::string output;
    // A failed run leaves `record` untouched, while empty output writes the unavailable value, so
    // readers can tell the two cases apart.
    if (System::execute("cellctl", {option}, output) != 0) {
        NRV_LOG_ERROR(executeMessage, ("cellctl " + option).c_str());
        return false;
    }
    output = Text::trim(output);
    if (output.empty()) {
        record[key] = ICellularRadio::VALUE_UNAVAILABLE;
        if (emptyMessage != nullptr) NRV_LOG_ERROR("%s", emptyMessage);
        return false;
    }
    record[key] = output;
    return true;
}

bool RadioInterface::queryNetwork(Json::Value& record) {
    return querySingleValue("--network", ICellularRadio::KEY_NETWORK, "[RADIO] Could not execute NETWORK query: [%s]",
                            nullptr, record);
}

bool RadioInterface::queryFirmwareBuild(Json::Value& record) {
    return querySingleValue("--firmwarebuild", ICellularRadio::KEY_FIRMWARE_BUILD,
                            "[RADIO] Could not execute FIRMWARE_BUILD query: [%s]", nullptr, record);
}

bool RadioInterface::queryFirmware(Json::Value& record) {
    return querySingleValue("--firmware", ICellularRadio::KEY_FIRMWARE,
                            "[RADIO] Could not execute FIRMWARE query: [%s]", nullptr, record);
}

bool RadioInterface::queryRssi(Json::Value& record) {
    return querySingleValue("--rssi", ICellularRadio::KEY_RSSI, "[RADIO] Could not execute RSSI query: [%s]", nullptr,
                            record);
}

bool RadioInterface::queryMdn(Json::Value& record) {
    return querySingleValue("--mdn", ICellularRadio::KEY_MDN, "[RADIO] Could not execute MDN query: [%s]",
                            "[RADIO] Could not parse empty MDN query results", record);
}

bool RadioInterface::queryImsi(Json::Value& record) {
    return querySingleValue("--imsi", ICellularRadio::KEY_IMSI, "[RADIO] Could not execute IMSI query: [%s]",
                            "[RADIO] Could not parse empty IMSI query results", record);
}

bool RadioInterface::queryImei(Json::Value& record) {
    return querySingleValue("--imei", ICellularRadio::KEY_IMEI, "[RADIO] Could not execute IMEI query: [%s]",
                            "[RADIO] Could not parse empty IMEI query results", record);
}

bool RadioInterface::queryModel(Json::Value& record) {
    if (!querySingleValue("--model", ICellularRadio::KEY_MODEL, "[RADIO] Could not execute MODEL query: [%s]",
                          "[RADIO] Could not parse empty MODEL query results", record))
        return false;
    // The type and code are derived only after the model string itself has been stored.
    return identifyModel(record[ICellularRadio::KEY_MODEL].asString(), record);
}

bool RadioInterface::identifyModel(const std::string& model, Json::Value& record) {
    IO::CellularRadioFactory factory;
    // The factory's radio object for this model is passed to the short-code conversion and freed
    // by the AutoPtr when the call returns.
    AutoPtr<ICellularRadio> radio(factory.create(model, RADIO_AT_PORT));
    std::string type;
    std::string code;
    // Either conversion failing marks both type and code unavailable, so the record never holds
    // one without the other.
    if (ICellularRadio::convertModelToType(model, type) != 0 ||
        ICellularRadio::convertModelToNrvShortCode(model, code, radio.get()) != 0) {
        record[ICellularRadio::KEY_CODE] = ICellularRadio::VALUE_UNAVAILABLE;
        record[ICellularRadio::KEY_TYPE] = ICellularRadio::VALUE_UNAVAILABLE;
        NRV_LOG_ERROR("[RADIO] Could not identify MODEL query respone. [%s][%s]", "cellctl --model",
                      NRV::Text::forLog(model).c_str());
        return false;
    }
    record[ICellularRadio::KEY_TYPE] = type;
    record[ICellularRadio::KEY_CODE] = code;
    return true;
}

bool RadioInterface::sendAtCommand(const std::string& command, uint32_t timeoutMs, std::string& response) {
    // An argument vector: the command reaches the tool as given, "$" included.
    const std::vector<std::string> arguments = {"-t", Text::format(timeoutMs), command};
    // The shell-style text is built for the trace line only; the run below uses the argument
    // vector.
    NRV_LOG_TRACE("[RADIO] CMD: [%s]", System::shellCommand("cellcmd", arguments).c_str());
    const int status = System::execute("cellcmd", arguments, response);
    if (status != 0) return false;
    // Success needs exit status 0 and "OK" anywhere in the output. The response is returned to the
    // caller in both cases.
    if (response.find("OK") == std::string::npos) {
        NRV_LOG_WARNING("[RADIO] Unable to send command [%s].", NRV::Text::forLog(command).c_str());
        return false;
    }
    return true;
}

// ---- Radio monitor --------------------------------------------------------------------

static bool runCellwatch(const std::string& action, const char* done) {
    std::string output;
    const int status = System::execute(CELLWATCH, {action}, output);
    if (status != 0) {
        NRV_LOG_ERROR("[RADIO] Could not execute: [%s] returned: [%d] result: [%s]", (CELLWATCH + " " + action).c_str(),
                      status, NRV::Text::forLog(output).c_str());
        return false;
    }
    NRV_LOG_INFO("%s", done);
    return true;
}

bool RadioInterface::stopCellwatch() { return runCellwatch("stop", "[RADIO] Stopped cellwatch"); }

bool RadioInterface::startCellwatch() { return runCellwatch("start", "[RADIO] Started cellwatch"); }

// ---- Radio firmware upgrade --------------------------------------------------------------

RadioInterface::InitRadioFwUpgrade* RadioInterface::firmwareJob() {
    LockGuard guard(m_radioLock);
    return m_firmwareJob.get();
}

bool RadioInterface::storeFirmwareImage(const std::string& uploadPath) {
    LockGuard guard(m_radioLock);
    // Before init there is no job, and the upload is left where it is.
    if (!m_firmwareJob) return false;
    if (!m_firmwareJob->keepImage(uploadPath)) {
        NRV_LOG_ERROR("[InitRadioFwUpgrade] Failed to rename radio firmware file.");
        return false;
    }
    return true;
}

bool RadioInterface::startFirmwareUpgrade(std::string& message) {
    LockGuard guard(m_radioLock);
    const std::string failed = "Radio firmware upgrade failed. ";
    if (!m_firmwareJob) {
        message = failed + "Internal error.";
        return false;
    }
    // A run under way (the tool may not hold its lock file yet) is refused
    // like one holding the lock: the kept image stays.
    if (m_firmwareJob->isLocked() || m_firmwareJob->getJobState() != ProcessThread::IDLE) {
        NRV_LOG_ERROR("[InitRadioFwUpgrade] The previous attempt is not yet finished.");
        message = failed + "The previous attempt is not yet finished.";
        return false;
    }
    // The tool gets the image where it is kept, under the name it arrived
    // with; the run removes it when it ends.
    const std::string imagePath = m_firmwareJob->takeImageForRun();
    // Both an empty kept slot and a refused execute end here.
    if (imagePath.empty() || !m_firmwareJob->execute({Paths::map(imagePath)})) {
        // The image handed to the run is removed because no run will remove it, so a failed start
        // needs a new upload.
        m_firmwareJob->dropRunImage();
        NRV_LOG_ERROR("[InitRadioFwUpgrade] Invalid firmware update package.");
        message = failed + "Invalid firmware update package.";
        return false;
    }
    message = "Radio firmware upgrade started.";
    return true;
}

bool RadioInterface::cancelFirmwareUpgrade() {
    LockGuard guard(m_radioLock);
    if (!m_firmwareJob) return false;
    // The result is true whether or not an image was kept.
    m_firmwareJob->dropImage();
    return true;
}

bool RadioInterface::getFirmwareUpgradeStatus(Json::Value& status) {
    LockGuard guard(m_radioLock);
    if (!m_firmwareJob) {
        // On failure `status` becomes a plain string rather than an object, so callers must check
        // the return value before reading members.
        status = "Radio firmware upgrade status request failed. Internal error.";
        return false;
    }
    status = m_firmwareJob->getUpgradeStatus();
    return true;
}

}  // namespace GWX
}  // namespace NRV
