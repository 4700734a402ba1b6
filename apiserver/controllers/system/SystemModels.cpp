#include "controllers/system/SystemModels.h"

namespace NRV {
namespace GWX {

SecureProtocol::SecureProtocol()
    : UncheckedModel(Builder("secureProtocol", "secureProtocols")
                .setArrayCollection("name")
                .resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
