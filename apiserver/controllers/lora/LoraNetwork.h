#pragma once
// PLACEHOLDER of the LoRa network settings model (collection "loraNetwork").
// The real model asks the board I/O tool for the cards' bands and checks its
// settings; this one reports no band, so the start-up leaves the LoRa
// settings alone.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class LoraNetwork : public UncheckedModel {
public:
    LoraNetwork();
    // Writes 915, 868 or 2400 for the card (1 or 2); false when unknown.
    bool getCardFrequencyBand(Json::Value& band, int card);
};

}  // namespace GWX
}  // namespace NRV
