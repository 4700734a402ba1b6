#pragma once
// Files published for download under the web server's "/tmp/" are only there
// for the redirect that follows the request: each is removed a little later.
#include <string>

namespace NRV {
namespace GWX {

// Removes the published file `path` (as mapped into the root) after
// `delaySeconds`, unless it has been published again meanwhile: then the
// later publication's own removal takes it.
void removePublishedFileLater(const std::string& path, unsigned delaySeconds = 10);

}  // namespace GWX
}  // namespace NRV
