// The gatherers of the statistics frame: the LAN bridge, the traffic history
// and totals of one interface, and the remote-management check-in state.
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/monitoring/StatisticsController.h"

namespace NRV {
namespace GWX {

namespace {

// The interface named by the first element of a traffic sub-path; empty when
// there is none or it would lead out of the traffic folder.
std::string trafficInterface(const std::string& subPath) {
    const std::string name = Text::split(subPath, '/').front();
    if (name == "." || name == "..") return std::string();
    return name;
}

}  // namespace

void StatisticsController::getLanStats(Json::Value& answer, const std::string&, const Json::Value&) {
    std::string output;
    if (runIfconfig("br0", output)) parseIfconfig(output, answer);
    getInterfaceFlags("br0", answer);
}

void StatisticsController::getInterfaceHistory(Json::Value& answer, const std::string& subPath, const Json::Value&) {
    const std::string name = subPath.empty() ? std::string() : trafficInterface(subPath);
    if (name.empty()) {
        response.setError("unknown action", 400);
        return;
    }
    readTrafficHistory(answer, getTrafficTodayFile(name), getTrafficHistoryFile(name));
}

void StatisticsController::getInterfaceTotal(Json::Value& answer, const std::string& subPath, const Json::Value&) {
    const std::string name = subPath.empty() ? std::string() : trafficInterface(subPath);
    if (name.empty()) {
        response.setError("unknown action", 400);
        return;
    }
    readTrafficTotals(answer, getTrafficTodayFile(name), getTrafficTotalFile(name));
}

void StatisticsController::getRemoteManagementStats(Json::Value& answer, const std::string&, const Json::Value&) {
    std::string output;
    Json::Value& state = remoteManagementState["remoteManagement"];
    // Without a running device-management client nobody vouches for the
    // last reported state.
    if (System::execute("pidof", {"vantrod"}, output) != 0 && state.isObject()) state["status"] = "unknown";
    answer["remoteManagement"] = state;
}

void StatisticsController::updateRemoteManagementStats(const Json::Value& data) {
    if (!data.isObject()) return;
    Json::Value& state = remoteManagementState["remoteManagement"];
    for (const char* key : {"lastConnected", "status"}) {
        if (data.isMember(key) && data[key].isString()) state[key] = data[key];
    }
    // Only a positive JSON number counts; a quoted "300" or 0 does not.
    if (data.isMember("intervalSeconds")) {
        const Json::Value& interval = data["intervalSeconds"];
        uint64_t seconds = 0;
        const std::string printed = Text::trim(interval.toStyledString());
        if (Text::parse(seconds, printed) && seconds != 0) state["intervalSeconds"] = interval;
    }
}

}  // namespace GWX
}  // namespace NRV
