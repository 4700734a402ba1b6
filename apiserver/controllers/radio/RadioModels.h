#pragma once
// PLACEHOLDERS of the cellular, wireless and serial settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the cellular, wireless and serial API.
#include <string>

#include "controllers/radio/Ppp.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "gps", collection "gps".
class Gps : public UncheckedModel {
public:
    Gps();
};

}  // namespace GWX
}  // namespace NRV
