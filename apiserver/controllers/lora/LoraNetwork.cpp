#include "controllers/lora/LoraNetwork.h"

namespace NRV {
namespace GWX {

LoraNetwork::LoraNetwork() : Model(Builder("loraNetwork", "loraNetwork").setStrict(false).resolveDefaults()) {}

bool LoraNetwork::doValidate() { return true; }

bool LoraNetwork::getCardFrequencyBand(Json::Value& /*band*/, int /*card*/) { return false; }

}  // namespace GWX
}  // namespace NRV
