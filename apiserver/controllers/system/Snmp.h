#pragma once
// PLACEHOLDER of the SNMP settings model (collection "snmp"). The real model
// fills the device identifiers and the engine identifier; this one keeps the
// stored settings as they are.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Snmp : public UncheckedModel {
public:
    Snmp();
    void prepareDefaults() {}
};

}  // namespace GWX
}  // namespace NRV
