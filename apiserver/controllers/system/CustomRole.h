#pragma once
// PLACEHOLDER of the custom role model (array collection "customRoles" by
// "name"): the model and the start-up registration, which checks the stored
// collection until the permission manager takes the roles.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class CustomRole : public UncheckedModel {
public:
    CustomRole();

    // Registers the stored custom roles; true when the collection is an array.
    static bool reloadCustomRoles();
};

}  // namespace GWX
}  // namespace NRV
