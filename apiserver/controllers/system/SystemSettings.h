#pragma once
// PLACEHOLDER of the system settings model (collection "system"), enough for
// the start-up merge of the device information. The real model replaces it.
#include "core/SettingsModel.h"

namespace NRV {
namespace GWX {

class System : public SettingsModel {
public:
    System() : SettingsModel("system") {}
};

}  // namespace GWX
}  // namespace NRV
