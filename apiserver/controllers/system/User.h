#pragma once
// PLACEHOLDER of the user account model (array collection "users" by
// "name"): the model and the start-up account synchronisation, which does
// nothing until the real model exists.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class User : public UncheckedModel {
public:
    // The model holds `data` as given (null for no user).
    explicit User(const Json::Value& data);

    // Rewrites the operating-system account files from the stored users.
    static bool syncSystemAccounts();
};

}  // namespace GWX
}  // namespace NRV
