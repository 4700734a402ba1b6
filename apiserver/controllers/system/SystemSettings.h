#pragma once
// PLACEHOLDER of the system settings model (collection "system"): the device
// facts merged from the device information file and the start-up flags.
// It accepts members the stored settings lack, since the device facts differ
// from board to board, and it has a place for them even in a configuration
// that holds no system settings yet. The real model adds its checks.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class System : public UncheckedModel {
public:
    System();
    bool save() override;
};

}  // namespace GWX
}  // namespace NRV
