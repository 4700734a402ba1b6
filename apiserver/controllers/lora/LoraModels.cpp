#include "controllers/lora/LoraModels.h"

namespace NRV {
namespace GWX {

Scada::Scada() : Model(Builder("scada", "scada").resolveDefaults()) {}

bool Scada::doValidate() { return true; }

}  // namespace GWX
}  // namespace NRV
