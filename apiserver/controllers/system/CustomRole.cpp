#include "controllers/system/CustomRole.h"

namespace NRV {
namespace GWX {

CustomRole::CustomRole() : UncheckedModel(Builder("customRole", "customRoles").setArrayCollection("name").resolveDefaults()) {}

bool CustomRole::reloadCustomRoles() {
    CustomRole model;
    return model.getReadDatabase().get(model.getCollection(), Json::Value::nullSingleton()).isArray();
}

}  // namespace GWX
}  // namespace NRV
