#pragma once
// PLACEHOLDER of the system settings model (collection "system"), enough for
// the start-up merge of the device information. The real model replaces it.
#include "session/PlaceholderDatabase.h"

namespace NRV {
namespace GWX {

class System : public PlaceholderModel {
public:
    System() : PlaceholderModel("system") {}
};

}  // namespace GWX
}  // namespace NRV
