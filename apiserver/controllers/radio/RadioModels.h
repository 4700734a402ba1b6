#pragma once
// PLACEHOLDERS of the cellular, wireless and serial settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the cellular, wireless and serial API.
#include <string>

#include "controllers/radio/Ppp.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "serial", collection "serial".
class Serial : public UncheckedModel {
public:
    Serial();
};

// Model "serialModemPassthrough", collection "serialModemPassthrough".
class SerialModemPassthrough : public UncheckedModel {
public:
    SerialModemPassthrough();
};

// Model "wifi", collection "wifi".
class Wifi : public UncheckedModel {
public:
    Wifi();
    // The MAC address of "wlan0" as the interface tool reports it, all zeros
    // when it reports none.
    std::string getMacAddress() const;
};

}  // namespace GWX
}  // namespace NRV
