#include "controllers/system/CustomRole.h"

#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

bool CustomRole::reloadCustomRoles() { return Database::instance().get("customRoles", Json::Value::nullSingleton()).isArray(); }

}  // namespace GWX
}  // namespace NRV
