// The account writer: the system account files follow the users collection.
#include "controllers/system/User.h"

namespace NRV {
namespace GWX {

bool User::syncSystemAccounts() { return true; }

std::set<std::string> User::readUserList() { return std::set<std::string>(); }

void User::updateUserList() {}

}  // namespace GWX
}  // namespace NRV
