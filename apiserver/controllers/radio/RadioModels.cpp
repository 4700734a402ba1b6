/*
 * Defines the constructors of the placeholder serial, modem pass-through and Wi-Fi models. Each
 * builds its model name and collection with resolved defaults and hands the result to
 * UncheckedModel, which keeps the data as given.
 */
#include "controllers/radio/RadioModels.h"

#include "controllers/radio/SerialKeys.h"
#include "controllers/radio/SerialModemPassthroughKeys.h"
#include "controllers/radio/WifiKeys.h"

namespace NRV {
namespace GWX {

Serial::Serial() : UncheckedModel(Builder(SerialKeys::MODEL_NAME, SerialKeys::COLLECTION).resolveDefaults()) {}

SerialModemPassthrough::SerialModemPassthrough()
    : UncheckedModel(Builder(SerialModemPassthroughKeys::MODEL_NAME,
                                     SerialModemPassthroughKeys::COLLECTION)
                .resolveDefaults()) {}

Wifi::Wifi() : UncheckedModel(Builder(WifiKeys::MODEL_NAME, WifiKeys::COLLECTION).resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
