// The packet rows of the frames the MAC layer receives and sends: the
// frames' fields handed to PacketStatements.
#include "Database/LoraDatabase.h"
#include "Database/PacketStatements.h"
#include "Device/Device.h"
#include "Lora/ReceivedFrame.h"

// Copies the gateway's reception report for the frame into one field record and passes it to
// PacketStatements::insertUplink. The return value is the counter that was passed in, unchanged,
// and not a row id.
uint64_t LoraDatabase::insertUplinkPacket(const Lora::ReceivedFrame& frame, uint32_t devAddr, uint32_t counter) {
    const Lora::ReceivedFrame::Reception& reception = frame.reception;
    ReceivedFrameFields fields;
    fields.payload = frame.data;
    fields.size = frame.length;
    fields.gatewayEui = reception.gatewayEui;
    fields.timestamp = reception.tmst;
    fields.receiveTime = reception.utcTime;
    fields.frequencyHz = reception.frequency;
    fields.channel = reception.channel;
    fields.rfChain = reception.rfChain;
    fields.rssi = reception.rssi;
    fields.snrTenths = reception.snr;
    // Only FSK modulation sets this flag. The spreading factor and bandwidth below are copied for
    // every frame, FSK or not.
    fields.fsk = reception.modulation == Lora::ReceivedFrame::MODULATION_FSK;
    fields.spreadingFactor = reception.datarate.spreadingFactor;
    fields.bandwidthKhz = reception.datarate.bandwidth;
    fields.codingRateNumerator = reception.codingRateNumerator;
    fields.codingRateDenominator = reception.codingRateDenominator;
    PacketStatements::insertUplink(m_connection, fields, devAddr, counter);
    return counter;
}

void LoraDatabase::insertDownlinkPacket(const Lora::Frame& frame, const Json::Value& txpk, uint64_t gatewayEui,
                                        Device& device) {
    SentFrameFields fields;
    fields.payload = frame.data;
    fields.size = frame.length;
    // The length test keeps an empty frame from reading data[0]. Shifting the first byte right by
    // 5 keeps its top three bits, so a first byte of 0x20 gives 1.
    fields.joinAccept = frame.length > 0 && (frame.data[0] >> 5) == Lora::MTYPE_JOIN_ACCEPT;
    // The address and network down counter are the device's values at the moment of this call.
    fields.devAddr = device.getDevAddr();
    fields.networkDownCounter = device.getNwkDownCounter();
    PacketStatements::insertDownlink(m_connection, fields, txpk, gatewayEui);
}
