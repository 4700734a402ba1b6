// Class 3 APN commands of radios on the Verizon network.
#include "controllers/command/CommandControllers.h"

namespace NRV {
namespace GWX {

void CommandController::forceClass3Apn(const Json::Value&, const Json::Value&, const std::string&) {
    answerUnknownCommand("vzw_force_class3_apn");
}

}  // namespace GWX
}  // namespace NRV
