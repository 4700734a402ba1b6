// Cellular statistics: the radio record, its firmware upgrade, the SIM, the
// PDP contexts, the PPP link and the DNS servers. Not gathered yet: every
// answer stays null.
#include "controllers/monitoring/StatisticsController.h"

namespace NRV {
namespace GWX {

void StatisticsController::getDnsServers(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getRadioStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getRadioFwuStatus(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getPdpContextStats(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getRadioSimStatus(Json::Value&, const std::string&, const Json::Value&) {}

void StatisticsController::getPppStats(Json::Value&) {}

void StatisticsController::stripTwoGMode(std::string&) {}

}  // namespace GWX
}  // namespace NRV
