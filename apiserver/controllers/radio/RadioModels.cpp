#include "controllers/radio/RadioModels.h"

#include "controllers/radio/GpsKeys.h"
#include "controllers/radio/SerialKeys.h"
#include "controllers/radio/SerialModemPassthroughKeys.h"

namespace NRV {
namespace GWX {

Gps::Gps() : UncheckedModel(Builder(GpsKeys::MODEL_NAME, GpsKeys::COLLECTION).resolveDefaults()) {}

Serial::Serial() : UncheckedModel(Builder(SerialKeys::MODEL_NAME, SerialKeys::COLLECTION).resolveDefaults()) {}

SerialModemPassthrough::SerialModemPassthrough()
    : UncheckedModel(Builder(SerialModemPassthroughKeys::MODEL_NAME,
                                     SerialModemPassthroughKeys::COLLECTION)
                .resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
