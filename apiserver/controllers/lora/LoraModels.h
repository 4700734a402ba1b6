#pragma once
// PLACEHOLDERS of the LoRa network server and SCADA settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the LoRa network server and SCADA API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "scada", collection "scada".
class Scada : public UncheckedModel {
public:
    Scada();
};

}  // namespace GWX
}  // namespace NRV
