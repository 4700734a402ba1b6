#pragma once
// The tunnel-count limit of the partner platform, shared by the IPsec and GRE
// tunnel controllers: there IPsec and GRE tunnels together number at most
// five.
#include <cstdint>
#include <string>

#include "core/Database.h"
#include "session/Response.h"

namespace NRV {
namespace GWX {

namespace TunnelLimit {

const unsigned MAX_PARTNER_TUNNELS = 5;

// The platform kind of this device (Notifiers), read once.
uint8_t platformKind();
bool isLimited(uint8_t platform);

// On a limited platform: false with 500 in `response` when the stored IPsec
// and GRE tunnels already number five. `path` is the request path of the add;
// only an add of a whole tunnel (the collection itself) is counted.
bool allowsAdd(uint8_t platform, NRV::API::Database& database, const std::string& path,
               const std::string& collection, NRV::API::Response& response);

}  // namespace TunnelLimit

}  // namespace GWX
}  // namespace NRV
