#pragma once
// The rxpk objects of a PUSH_DATA body: one received packet each.
//
// JSON version 1 (no "jver", or 1) carries the signal at top level ("rssi",
// "chan", "rfch", "lsnr"); other versions carry "brd", "aesk" and one "rsig"
// entry per antenna. Every reader throws JSON::Receive::MessageRejectException
// for an object it refuses; a member of the wrong JSON type is refused as
// "Invalid '<name>' data member".
#include <netinet/in.h>
#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Forwarder/ReceivedPacket.h"

namespace JSON {
namespace Receive {

// Members an rxpk object must have, by JSON version, in checking order.
extern const std::vector<const char*> RXPK_FIELDS_V1;
extern const std::vector<const char*> RXPK_FIELDS_V2;

// The `lora`.`skipPacketForwarderFieldCheck` setting: when true, rxpk objects
// are not tested against their member list.
bool skipPacketForwarderFieldCheck();

// Builds the received packet of one rxpk object and hands it to the MAC
// layer. A packet with a CRC error is counted, not handed on. `receivedAtMs`
// (monotonic) is the reception time of its datagram.
void parseRxpk(const rapidjson::Value& rxpk, const sockaddr_in& from, uint64_t gatewayEui, uint64_t receivedAtMs);
// Version 1 signal: "rssi", "chan", "rfch" and, for LoRa, "lsnr".
void readSignalV1(const rapidjson::Value& rxpk, ReceivedPacket& packet);
// Other versions: "brd", "aesk" and the antennas of "rsig"; the best antenna
// by channel RSSI gives the packet's RSSI, channel and SNR.
void parseRsig(const rapidjson::Value& rxpk, ReceivedPacket& packet);

}  // namespace Receive
}  // namespace JSON
