#pragma once
// Removal of the temporary files that uploads and downloads leave behind.
#include <string>

namespace NRV {
namespace API {

// Removes the file or folder at `path` (a board path), recursively and
// without following links, but only when it lies inside the board folder
// `folder`. False, with nothing removed, for a path outside it, the folder
// itself, or a removal that fails.
bool removeInsideFolder(const std::string& path, const std::string& folder);

}  // namespace API
}  // namespace NRV
