// The per-interface traffic files that the traffic-accounting service keeps
// under /var/config/traffic/<interface>/: the running day ("today"), the sum
// of the days before it ("total") and one entry per day ("history").
#include <unistd.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/monitoring/StatisticsController.h"
#include "core/JsonFile.h"

namespace NRV {
namespace GWX {

namespace {

const std::string TRAFFIC_FOLDER = "/var/config/traffic/";

// Reads a readable traffic document; logs and answers false when the file
// cannot be read. A document that does not parse comes back null.
bool readTrafficFile(const std::string& path, Json::Value& document) {
    document = Json::Value();
    if (access(Paths::map(path).c_str(), R_OK) != 0) {
        NRV_LOG_DEBUG("[DATABASE] Unable to load file. '%s'\n", path.c_str());
        return false;
    }
    return API::readJsonFile(path, document, "") && document.isObject();
}

bool hasCounts(const Json::Value& document) {
    return document.isMember("rx") && document["rx"].isUInt64() && document.isMember("tx") &&
           document["tx"].isUInt64();
}

// The shell line that empties one folder of the interface's traffic files.
std::string clearCommand(const std::string& interfaceName, const char* folder) {
    return "rm -Rf " + System::shellQuote(Paths::map(TRAFFIC_FOLDER + interfaceName + "/" + folder)) + "/*";
}

}  // namespace

std::string StatisticsController::getTrafficTodayFile(const std::string& interfaceName) {
    return TRAFFIC_FOLDER + interfaceName + "/today/today.log";
}

std::string StatisticsController::getTrafficTotalFile(const std::string& interfaceName) {
    return TRAFFIC_FOLDER + interfaceName + "/total/total.log";
}

std::string StatisticsController::getTrafficHistoryFile(const std::string& interfaceName) {
    return TRAFFIC_FOLDER + interfaceName + "/history/history.log";
}

std::string StatisticsController::getTrafficTodayClearCommand(const std::string& interfaceName) {
    return clearCommand(interfaceName, "today");
}

std::string StatisticsController::getTrafficTotalClearCommand(const std::string& interfaceName) {
    return clearCommand(interfaceName, "total");
}

std::string StatisticsController::getTrafficHistoryClearCommand(const std::string& interfaceName) {
    return clearCommand(interfaceName, "history");
}

void StatisticsController::readTrafficTotals(Json::Value& answer, const std::string& todayPath,
                                             const std::string& totalPath) {
    uint64_t todayTx = 0, todayRx = 0, totalTx = 0, totalRx = 0;
    Json::Value document;
    if (readTrafficFile(todayPath, document) && hasCounts(document)) {
        todayTx = totalTx = document["tx"].asUInt64();
        todayRx = totalRx = document["rx"].asUInt64();
    }
    if (readTrafficFile(totalPath, document) && hasCounts(document)) {
        totalTx += document["tx"].asUInt64();
        totalRx += document["rx"].asUInt64();
    }
    answer["todayTx"] = Json::UInt64(todayTx);
    answer["todayRx"] = Json::UInt64(todayRx);
    answer["totalTx"] = Json::UInt64(totalTx);
    answer["totalRx"] = Json::UInt64(totalRx);
}

void StatisticsController::readTrafficHistory(Json::Value& answer, const std::string& todayPath,
                                              const std::string& historyPath) {
    answer["history"] = Json::Value(Json::arrayValue);
    Json::Value stored;
    // A stored document that does not parse leaves the empty history.
    if (readTrafficFile(historyPath, stored)) answer = std::move(stored);

    Json::Value today;
    if (!readTrafficFile(todayPath, today)) return;
    if (!answer.isObject() || !answer.isMember("history")) return;
    Json::Value& history = answer["history"];
    if (!history.isArray() || !today["date"].isString() || !hasCounts(today)) return;
    for (Json::Value& entry : history) {
        if (entry.isObject() && entry.get("date", Json::Value()) == today["date"]) {
            entry["rx"] = today["rx"];
            entry["tx"] = today["tx"];
            return;
        }
    }
    history.append(today);
}

}  // namespace GWX
}  // namespace NRV
