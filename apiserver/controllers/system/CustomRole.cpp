#include "controllers/system/CustomRole.h"

#include "session/PlaceholderDatabase.h"

namespace NRV {
namespace GWX {

bool CustomRole::reloadCustomRoles() { return Database::instance().getCollection("customRoles").isArray(); }

}  // namespace GWX
}  // namespace NRV
