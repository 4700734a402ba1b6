#include "controllers/system/SystemModels.h"

namespace NRV {
namespace GWX {

SecureProtocol::SecureProtocol()
    : UncheckedModel(Builder("secureProtocol", "secureProtocols")
                .setArrayCollection("name")
                .resolveDefaults()) {}

Smtp::Smtp() : UncheckedModel(Builder("smtp", "smtp").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
