#pragma once
// Completion of the configuration document at start-up: missing keys get
// their defaults, unusable values are replaced (and logged where an operator
// should know), some keys are rewritten in their normal form, and the values
// the hot paths need are copied into RuntimeSettings. Completion never fails.
// A value of a type a key cannot hold counts as absent.
//
// Start-up runs the steps in this order, interleaved with its own.
#include <json/json.h>

#include "Process/RuntimeSettings.h"

namespace Lora {
class ChannelPlan;
}

// udp.kelpPort, network.kelpCheckinInterval and kelpFleetora, lora.rx1Delay.
void completeCloudAndRx1Keys(Json::Value& root);
// network.public: 1 public LoRaWAN (also when absent), 2 private LoRaWAN,
// 0 the maker's private network; a boolean becomes 1 or 0.
void completeNetworkMode(Json::Value& root);
// lora.joinDelay by network mode; publishes the join and RX1 delays.
void completeJoinDelay(Json::Value& root);
// lora.netID: 6 or 8 hex characters for three bytes, else "000000".
void completeNetId(Json::Value& root);
// The UDP ports of udp, each only when absent.
void completeUdpPorts(Json::Value& root);
// lora.networkLeadTime, schedulePaddingMs, reducedPacketUpdates,
// skipPacketForwarderFieldCheck, deviceResetTime; network.vendorId.
void completeTimingKeys(Json::Value& root, RuntimeSettings& runtime);
// udp.upstreamReceiveBuffer: the upstream socket's kernel receive buffer in
// bytes (0: the system's default), at most 1 GiB.
void completeUpstreamReceiveBuffer(Json::Value& root, RuntimeSettings& runtime);
// network.baseKey; lora.joinByteOrder, classCAckTimeout, enableAdr,
// adrNBTrans.
void completeJoinAndAdrKeys(Json::Value& root, RuntimeSettings& runtime);
// The radio, beacon and ADR keys of lora, limited by the channel plan.
void completeRadioKeys(Json::Value& root, const Lora::ChannelPlan& plan, RuntimeSettings& runtime);
// whitelist: devices must be an array; maxSize 2000.
void completeWhitelist(Json::Value& root);
// When the whitelist is off and network.joinServer is the join service of
// the device-management host (network.deviceManagementHost), its fixed
// certificate settings apply. True when it is.
bool applyManagementJoinServer(Json::Value& root);
// trafficManager and the join-server certificate keys; the PEM texts are
// written to the files the join-server requests use.
void completeJoinServerKeys(Json::Value& root);
// lora.deviceQueueSize, lora.maxGateways (at least 1), network.leasetime,
// lora.maxTxPower.
void completeQueueAndLeaseKeys(Json::Value& root, RuntimeSettings& runtime);
