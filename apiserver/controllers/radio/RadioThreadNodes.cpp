/*
 * Polls the cellular radio through the `cellctl` tool in two background thread nodes: one for
 * static facts such as IMEI and firmware, one for dynamic ones such as RSSI and roaming.
 * startPolling must come first. It seeds both the node's data and the private m_record with each
 * listed key set to unknown, then sets the period and starts the worker. Each collect() starts
 * from m_record, lets runCellctlQuery replace it only with a parsed JSON object, and stores the
 * outcome back. The static node retries until it succeeds, is cancelled or runs out of time; the
 * dynamic node tries once per period.
 */
#include "controllers/radio/RadioThreadNodes.h"

#include <nrv/Text.h>
#include <nrv/io/ICellularRadio.h>

#include "nrv/Logger.h"
#include "nrv/StrictJson.h"
#include "nrv/System.h"
#include "nrv/Timer.h"

namespace NRV {
namespace GWX {

using IO::ICellularRadio;

bool runCellctlQuery(const std::string& option, Json::Value& record, std::string& output, std::string& errors,
                     int& status) {
    // Cleared first, so a failed run hands back only its own output and errors for the caller to
    // log.
    output.clear();
    errors.clear();
    status = System::execute("cellctl", {option}, output);
    // A nonzero exit leaves errors empty; callers tell this case from a parse failure by checking
    // status.
    if (status != 0) return false;
    // Parsed into a temporary so that refused output leaves the record whole.
    Json::Value parsed;
    if (!parseStrictJson(output, parsed, errors)) return false;
    if (!parsed.isObject()) {
        errors = "not a JSON object";
        return false;
    }
    // Swap replaces the whole record, so keys the tool no longer prints drop out instead of
    // keeping their unknown defaults.
    record.swap(parsed);
    return true;
}

RadioInterface::StaticData::StaticData(const std::string& port, const RadioTimings& timings)
    : ThreadNode("RADIO-STATIC", Json::objectValue, EXPIRY_MARK, true), m_port(port), m_timings(timings) {}

RadioInterface::StaticData::~StaticData() {
    // collect() reads this object's members: the worker goes first.
    Thread::stop();
    Thread::wait();
}

void RadioInterface::StaticData::startPolling() {
    Json::Value defaults(Json::objectValue);
    for (const std::string* key :
         {&ICellularRadio::KEY_CODE, &ICellularRadio::KEY_TYPE, &ICellularRadio::KEY_MODEL,
          &ICellularRadio::KEY_FIRMWARE, &ICellularRadio::KEY_FIRMWARE_BUILD, &ICellularRadio::KEY_CARRIER,
          &ICellularRadio::KEY_IMEI, &ICellularRadio::KEY_IMSI, &ICellularRadio::KEY_MDN, &ICellularRadio::KEY_MSID,
          &ICellularRadio::KEY_SUPPORTED_CELL_MODES, &ICellularRadio::KEY_SIM_CARRIER_CODE,
          &ICellularRadio::KEY_VENDOR_FIRMWARE, &ICellularRadio::KEY_SIM_MCC, &ICellularRadio::KEY_SIM_MNC}) {
        defaults[*key] = ICellularRadio::VALUE_UNKNOWN;
    }
    // Set before start() so the first collect() already begins from the unknown defaults.
    m_record = defaults;
    setData(defaults);
    setRefreshPeriod(m_timings.staticPeriodMs);
    start();
}

Json::Value RadioInterface::StaticData::collect() {
    Json::Value result = m_record;
    NRV_LOG_TRACE("[RADIOSTATIC] Starting Background Update");
    Timer timer;
    timer.start();
    // Ends on success (break), on cancellation or once staticGiveUpMs has passed; after a timeout,
    // result still holds the previous record.
    while (!isCanceled() && timer.elapsedMillis() < m_timings.staticGiveUpMs) {
        std::string output;
        std::string errors;
        int status = 0;
        if (runCellctlQuery("--static", result, output, errors, status)) break;
        if (status != 0) {
            // A radio that is not up yet fails at once; do not spin on it.
            sleep(m_timings.staticFailedRunPauseMs);
            continue;
        }
        NRV_LOG_WARNING("[RADIOSTATIC] Error parsing cellctl response [%s] error [%s]",
                        NRV::Text::forLog(output).c_str(), errors.c_str());
        sleep(m_timings.staticParseRetryMs);
    }
    // Stored even when every attempt failed, in which case it is unchanged.
    m_record = result;
    NRV_LOG_TRACE("[RADIOSTATIC] Collected Data: [%s]", NRV::Text::forLog(result.toStyledString()).c_str());
    NRV_LOG_TRACE("[RADIOSTATIC] Ending Background Update");
    return result;
}

RadioInterface::DynamicData::DynamicData(const std::string& port, const RadioTimings& timings)
    : ThreadNode("RADIO-DYNAMIC", Json::objectValue, EXPIRY_MARK, true), m_port(port), m_timings(timings) {}

RadioInterface::DynamicData::~DynamicData() {
    Thread::stop();
    Thread::wait();
}

void RadioInterface::DynamicData::startPolling() {
    Json::Value defaults(Json::objectValue);
    defaults[ICellularRadio::KEY_ROAMING] = false;
    for (const std::string* key :
         {&ICellularRadio::KEY_NETWORK, &ICellularRadio::KEY_CID, &ICellularRadio::KEY_LAC, &ICellularRadio::KEY_RSSI}) {
        defaults[*key] = ICellularRadio::VALUE_UNKNOWN;
    }
    m_record = defaults;
    setData(defaults);
    setRefreshPeriod(m_timings.dynamicPeriodMs);
    start();
}

Json::Value RadioInterface::DynamicData::collect() {
    Json::Value result = m_record;
    NRV_LOG_TRACE("[RADIODYNAMIC] Starting Background Update");
    std::string output;
    std::string errors;
    int status = 0;
    // Only a parse failure after exit 0 is logged and returns early. A nonzero exit falls through
    // and stores and returns the unchanged record without logging.
    if (!runCellctlQuery("--dynamic", result, output, errors, status) && status == 0) {
        NRV_LOG_WARNING("[RADIODYNAMIC] Error parsing cellctl response [%s] error [%s]",
                        NRV::Text::forLog(output).c_str(), errors.c_str());
        return result;
    }
    m_record = result;
    NRV_LOG_TRACE("[RADIODYNAMIC] Collected: [%s]", NRV::Text::forLog(result.toStyledString()).c_str());
    NRV_LOG_TRACE("[RADIODYNAMIC] Ending Background Update");
    return result;
}

}  // namespace GWX
}  // namespace NRV
