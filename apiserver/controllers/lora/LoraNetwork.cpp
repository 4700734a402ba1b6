#include "controllers/lora/LoraNetwork.h"

namespace NRV {
namespace GWX {

bool LoraNetwork::getCardFrequencyBand(Json::Value& /*band*/, int /*card*/) { return false; }

}  // namespace GWX
}  // namespace NRV
