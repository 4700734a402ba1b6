#pragma once
// PLACEHOLDERS of the network configuration settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the network configuration API.
#include <string>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "ddns", collection "ddns".
class Ddns : public UncheckedModel {
public:
    Ddns();
};

// Model "dns", collection "dns".
class Dns : public UncheckedModel {
public:
    Dns();
    // The configured servers; empty when absent or not a text.
    std::string getPrimary() const;
    std::string getSecondary() const;
};

// Model "lan", collection "lan".
class Lan : public UncheckedModel {
public:
    Lan();
};

// Model "waninfo", collection "waninfo".
class WanInfo : public UncheckedModel {
public:
    WanInfo();
};

// Model "wanmngr", collection "wanmngr".
class WanManager : public UncheckedModel {
public:
    WanManager();
};

}  // namespace GWX
}  // namespace NRV
