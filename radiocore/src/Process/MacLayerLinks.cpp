#include "Process/MacLayerLinks.h"

#include <string>

#include "Device/DownlinkLinks.h"
#include "Device/SchedulingLinks.h"
#include "Forwarder/ForwarderLinks.h"
#include "Forwarder/MessageProtocol.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedPacketHandler.h"
#include "Process/ProcessIdentity.h"
#include "Process/ProcessSockets.h"
#include "Redundancy/Redundancy.h"

namespace {

// The forwarder's sender reports its outcome only in the network counters
// and the log; what can be known beforehand is told here, so that a frame
// that cannot leave waits for another window.
bool sendPullResponse(const sockaddr_in& to, uint64_t gatewayEui, const std::string& txpk) {
    if (forwarderLinks().downstreamSocket == nullptr || txpk.size() > MessageProtocol::MAX_PULL_RESP_PAYLOAD)
        return false;
    MessageProtocol::sendMessage(MessageKind::PULL_RESP, to, gatewayEui, txpk.data(), txpk.size());
    return true;
}

}  // namespace

void connectMacLayer() {
    ForwarderLinks& forwarder = forwarderLinks();
    forwarder.upstreamSocket = &upstreamSocket();
    forwarder.downstreamSocket = &downstreamSocket();
    forwarder.gateways = &currentGatewayRegistry();
    forwarder.processFrame = Lora::processReceivedPacket;

    const ProcessIdentity& identity = processIdentity();
    MacLinks& mac = macLinks();
    mac.gateways = &currentGatewayView();
    mac.gatewaySerial = identity.gatewaySerial;
    mac.cloudJoinEnabled = identity.fleetoraJoinServer;
    connectDownlinkSide(mac);

    DownlinkLinks& downlink = downlinkLinks();
    downlink.sendPullResponse = sendPullResponse;
    downlink.isActivePrimary = isRedundancyActive;
    connectSchedulingSide(mac, downlink);
}
