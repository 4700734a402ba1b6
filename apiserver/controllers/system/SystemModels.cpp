#include "controllers/system/SystemModels.h"

namespace NRV {
namespace GWX {

Radius::Radius() : UncheckedModel(Builder("radius", "radius").resolveDefaults()) {}

SecureProtocol::SecureProtocol()
    : UncheckedModel(Builder("secureProtocol", "secureProtocols")
                .setArrayCollection("name")
                .resolveDefaults()) {}

Smtp::Smtp() : UncheckedModel(Builder("smtp", "smtp").resolveDefaults()) {}

Sntp::Sntp() : UncheckedModel(Builder("sntp", "sntp").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
