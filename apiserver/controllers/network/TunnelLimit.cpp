/*
 * Decides whether a tunnel add may proceed. Only when the platform from Notifiers is the limited
 * kind and the add targets the collection itself does it count the stored IPsec and GRE arrays
 * together against MAX_PARTNER_TUNNELS. A refusal is written into the caller's response.
 */
#include "controllers/network/TunnelLimit.h"

#include <nrv/Logger.h>

#include "core/Notifiers.h"

namespace NRV {
namespace GWX {

namespace TunnelLimit {

namespace {

const std::string IPSEC_COLLECTION = "ipsecTunnels";
const std::string GRE_COLLECTION = "greTunnels";

// A missing or non-array collection counts as zero, so an absent collection never blocks an add.
unsigned countOf(NRV::API::Database& database, const std::string& collection) {
    const Json::Value& node = database.get(collection, Json::Value());
    return node.isArray() ? node.size() : 0;
}

}  // namespace

uint8_t platformKind() { return Notifiers::instance().getPlatform(); }

bool isLimited(uint8_t platform) { return platform == Notifiers::TVK; }

bool allowsAdd(uint8_t platform, NRV::API::Database& database, const std::string& path,
               const std::string& collection, NRV::API::Response& response) {
    // Adding into a tunnel (a subnet, a route) makes no new tunnel.
    if (!isLimited(platform) || path != collection) return true;
    const unsigned ipsec = countOf(database, IPSEC_COLLECTION);
    const unsigned gre = countOf(database, GRE_COLLECTION);
    // Both kinds share one budget. With 3 IPsec and 2 GRE tunnels stored, 3 + 2 = 5 reaches the
    // limit and the add is refused; with 4 in total it passes.
    if (ipsec + gre >= MAX_PARTNER_TUNNELS) {
        NRV_LOG_WARNING("[IPSECTUNNELSCTRL][ADD] Total number of tunnels is 5");
        response.setError("Total number of tunnels can't be more than 5", 500);
        return false;
    }
    NRV_LOG_DEBUG("[IPSECTUNNELSCTRL][ADD] num IPSec tunnels:%u num GRE tunnels:%u", ipsec, gre);
    return true;
}

}  // namespace TunnelLimit

}  // namespace GWX
}  // namespace NRV
