// Gatherers whose sources are not read yet: each answers null, so the key is
// listed and a GET of it succeeds with an empty result.
#include "controllers/monitoring/StatisticsController.h"

namespace NRV {
namespace GWX {

void StatisticsController::getCpuStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getDashboardStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getDockerStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getGreStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getIpsecStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getIpsecLinkStatus(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getMemoryStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getOvpnStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getPackagesStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getServiceStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getStorageStat(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getWifiStats(Json::Value&, const std::string&) {}

void StatisticsController::getWifiApStats(Json::Value&, const std::string&) {}

}  // namespace GWX
}  // namespace NRV
