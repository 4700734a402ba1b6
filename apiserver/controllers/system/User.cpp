#include "controllers/system/User.h"

#include "nrv/Logger.h"

namespace NRV {
namespace GWX {

User::User(const Json::Value& data)
    : UncheckedModel(Builder("user", "users").setArrayCollection("name").setDefaults(data).resolveDefaults()) {}

bool User::syncSystemAccounts() {
    NRV_LOG_DEBUG("[APPLICATION] System accounts are not synchronised in this build");
    return true;
}

}  // namespace GWX
}  // namespace NRV
