#pragma once
// The users' home directories, "/home/<name>" on the board (through the root
// mapping). Everything is done in this process on paths it builds itself from
// checked account names; nothing outside "/home" is ever touched and no link
// is followed.
#include <cstdint>
#include <set>
#include <string>

namespace NRV {
namespace GWX {
namespace HomeDirectories {

// Creates the user's home (and "/home" when missing), gives it to uid:uid
// and sets mode 0750. False when the name is not a plain directory name or
// the directory cannot be made or set up (a link in its place is left alone).
bool make(const std::string& name, uint32_t uid);

// Removes every entry of "/home" whose name is not in `accountNames` (names
// beginning with "." are kept). False when one could not be removed fully.
bool removeAllBut(const std::set<std::string>& accountNames);

}  // namespace HomeDirectories
}  // namespace GWX
}  // namespace NRV
