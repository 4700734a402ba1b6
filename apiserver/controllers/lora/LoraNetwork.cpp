#include "controllers/lora/LoraNetwork.h"

namespace NRV {
namespace GWX {

LoraNetwork::LoraNetwork() : UncheckedModel(Builder("loraNetwork", "loraNetwork").setStrict(false).resolveDefaults()) {}

bool LoraNetwork::getCardFrequencyBand(Json::Value& /*band*/, int /*card*/) { return false; }

}  // namespace GWX
}  // namespace NRV
