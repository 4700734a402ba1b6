#pragma once
// The bridge's client certificate check: the PEM texts go to private
// temporary files in "/var/run" (mode 0600, removed whatever the outcome) and
// `nrv-cert-rsa` checks the certificate, the key and that they belong
// together. The texts themselves are never logged.
#include <string>

namespace NRV {
namespace GWX {

// "" when the pair passes, else the refusal text.
std::string checkBridgeCredentials(const std::string& certificate, const std::string& privateKey);

}  // namespace GWX
}  // namespace NRV
