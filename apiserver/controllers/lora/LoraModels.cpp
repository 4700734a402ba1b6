#include "controllers/lora/LoraModels.h"

namespace NRV {
namespace GWX {

Scada::Scada() : UncheckedModel(Builder("scada", "scada").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
