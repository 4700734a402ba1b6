#include "controllers/radio/RadioModels.h"

#include "controllers/radio/GpsKeys.h"
#include "controllers/radio/SerialKeys.h"
#include "controllers/radio/SerialModemPassthroughKeys.h"
#include "controllers/radio/WifiKeys.h"

namespace NRV {
namespace GWX {

Gps::Gps() : UncheckedModel(Builder(GpsKeys::MODEL_NAME, GpsKeys::COLLECTION).resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
