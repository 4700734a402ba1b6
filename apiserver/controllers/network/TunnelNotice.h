#pragma once
// The status message that tunnel migrations leave for the user when they
// disable or change a tunnel: type "INFO", replacing an older message of the
// same GUID (a kind prefix and the tunnel's name).
#include <string>

namespace NRV {
namespace GWX {

namespace TunnelNotice {

// True when the message was stored.
bool post(const std::string& guid, const std::string& text);

}  // namespace TunnelNotice

}  // namespace GWX
}  // namespace NRV
