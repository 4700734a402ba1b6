#pragma once
// The rows that record each received and each sent frame in uplink_packets
// and downlink_packets. The frames reach these writers as plain fields, so
// the writers do not depend on the frame classes of the MAC layer.
#include <json/json.h>

#include <cstddef>
#include <cstdint>

#include "Util/TimeRecord.h"

namespace SqlDb {
class Connection;
}

// What the uplink table keeps of a received frame. The payload is borrowed
// from the frame for the duration of the call.
struct ReceivedFrameFields {
    const uint8_t* payload = nullptr;  // the PHYPayload
    std::size_t size = 0;
    uint64_t gatewayEui = 0;
    uint64_t timestamp = 0;  // the concentrator's, in µs
    TimeRecord receiveTime;  // used when its valid flag is set
    uint32_t frequencyHz = 0;
    unsigned channel = 0;
    unsigned rfChain = 0;
    int16_t rssi = 0;
    int32_t snrTenths = 0;
    bool fsk = false;
    unsigned spreadingFactor = 0;
    unsigned bandwidthKhz = 0;
    unsigned codingRateNumerator = 0;
    unsigned codingRateDenominator = 0;
};

// What the downlink table keeps of a sent frame besides its txpk.
struct SentFrameFields {
    const uint8_t* payload = nullptr;  // the PHYPayload
    std::size_t size = 0;
    bool joinAccept = false;
    uint32_t devAddr = 0;             // the device's
    uint32_t networkDownCounter = 0;  // the device's, as sent
};

namespace PacketStatements {

// Queues one uplink_packets row on the connection's writer; the device,
// gateway and session ids are looked up by DevAddr and gateway EUI (NULL
// when unknown). A failure is logged.
void insertUplink(SqlDb::Connection& connection, const ReceivedFrameFields& frame, uint32_t devAddr,
                  uint32_t counter);
// Queues one downlink_packets row from the frame and the txpk it was sent
// with.
void insertDownlink(SqlDb::Connection& connection, const SentFrameFields& frame, const Json::Value& txpk,
                    uint64_t gatewayEui);

}  // namespace PacketStatements
