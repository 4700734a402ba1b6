// Gatherers whose sources are not read yet: each answers null, so the key is
// listed and a GET of it succeeds with an empty result.
#include "controllers/monitoring/StatisticsController.h"

namespace NRV {
namespace GWX {

void StatisticsController::getBatteryStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getBluetoothStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getGpsStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getLoraStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getLoraNodes(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getModbusStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getSerialStats(Json::Value&, const std::string&, const Json::Value&) {}

}  // namespace GWX
}  // namespace NRV
