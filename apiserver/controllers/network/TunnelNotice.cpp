#include "controllers/network/TunnelNotice.h"

namespace NRV {
namespace GWX {

namespace TunnelNotice {

// The status messages are not served yet: nothing can be posted.
bool post(const std::string&, const std::string&) { return false; }

}  // namespace TunnelNotice

}  // namespace GWX
}  // namespace NRV
