// Row readers of the packet lists and the downlink queue.
#include <cstring>

#include "Database/ColumnText.h"
#include "Database/LoraDatabase.h"
#include "Database/RowColumns.h"
#include "Util/Base64.h"

using namespace RowColumns;

namespace {

// A join request is 23 bytes; the buffer leaves room for a longer message.
const std::size_t JOIN_MESSAGE_BUFFER = 33;

// Keeps the low 8 bits of the number: 300 becomes 44.
uint8_t small(const std::string& text) { return static_cast<uint8_t>(unsignedNumber(text)); }

}  // namespace

PacketRow LoraDatabase::PacketClient::readRow() {
    PacketRow row;
    // With no row left, the default-constructed row comes back unread; every reader here does the
    // same.
    if (!next()) return row;
    row.id = signedNumber(column(0));
    row.device_id = signedNumber(column(1));
    row.gateway_id = signedNumber(column(2));
    row.session_id = signedNumber(column(3));
    row.device_eui = eui(column(4));
    row.gateway_eui = eui(column(5));
    row.app_eui = eui(column(6));
    row.protocol_version = signedNumber(column(7));
    row.rx_time = column(8);
    // tmst is stored as hex text in every packet table.
    row.tmst = hexNumber(column(9));
    row.frequency = real(column(10));
    row.modulation = column(11);
    row.datarate = column(12);
    row.coderate = column(13);
    // data_size and the version and type fields go through small, so values above 255 wrap.
    row.data_size = small(column(14));
    row.major_version = small(column(15));
    row.message_type = small(column(16));
    row.dev_addr = unsignedNumber(column(17));
    row.control = signedNumber(column(18));
    row.counter = signedNumber(column(19));
    // The combined list shows whole dB only.
    row.snr = static_cast<float>(signedNumber(column(20)));
    // The cast truncates toward zero: -87.6 dBm becomes -87.
    row.rssi = static_cast<int32_t>(real(column(21)));
    row.commands = column(22);
    row.port = signedNumber(column(23));
    row.data = column(24);
    row.mic = column(25);
    row.created_at = column(26);
    // Column 27 of the combined query is not read.
    row.direction = column(28);
    return row;
}

// Uplink rows keep a fractional SNR and an integer RSSI read as a signed number, unlike the
// combined list.
UplinkPacketRow LoraDatabase::UplinkPacketClient::readRow() {
    UplinkPacketRow row;
    if (!next()) return row;
    row.id = signedNumber(column(0));
    row.device_id = signedNumber(column(1));
    row.gateway_id = signedNumber(column(2));
    row.session_id = signedNumber(column(3));
    row.device_eui = eui(column(4));
    row.gateway_eui = eui(column(5));
    row.app_eui = eui(column(6));
    row.protocol_version = signedNumber(column(7));
    row.rx_time = column(8);
    row.tmst = hexNumber(column(9));
    row.frequency = real(column(10));
    row.channel = small(column(11));
    row.rf_chain = small(column(12));
    row.modulation = column(13);
    row.datarate = column(14);
    row.coderate = column(15);
    row.rssi = signedNumber(column(16));
    row.snr = real(column(17));
    row.data_size = small(column(18));
    row.major_version = small(column(19));
    row.message_type = small(column(20));
    row.dev_addr = unsignedNumber(column(21));
    row.control = signedNumber(column(22));
    row.counter = signedNumber(column(23));
    row.commands = column(24);
    row.port = signedNumber(column(25));
    row.data = column(26);
    row.mic = column(27);
    row.created_at = column(28);
    return row;
}

// Downlink columns 26 to 28 carry the receive window and the two acknowledgement flags, followed
// by created_at at 29.
DownlinkPacketRow LoraDatabase::DownlinkPacketClient::readRow() {
    DownlinkPacketRow row;
    if (!next()) return row;
    row.id = signedNumber(column(0));
    row.device_id = signedNumber(column(1));
    row.gateway_id = signedNumber(column(2));
    row.session_id = signedNumber(column(3));
    row.device_eui = eui(column(4));
    row.gateway_eui = eui(column(5));
    row.app_eui = eui(column(6));
    row.protocol_version = signedNumber(column(7));
    row.tx_time = column(8);
    row.tmst = hexNumber(column(9));
    row.frequency = real(column(10));
    row.tx_power = small(column(11));
    row.rf_chain = small(column(12));
    row.modulation = column(13);
    row.datarate = column(14);
    row.coderate = column(15);
    row.data_size = small(column(16));
    row.major_version = small(column(17));
    row.message_type = small(column(18));
    row.dev_addr = unsignedNumber(column(19));
    row.control = signedNumber(column(20));
    row.counter = signedNumber(column(21));
    row.commands = column(22);
    row.port = signedNumber(column(23));
    row.data = column(24);
    row.mic = column(25);
    row.rx_window = small(column(26));
    // Acknowledgement flags come from column text through ColumnText::boolean.
    row.rx_ack_received = ColumnText::boolean(column(27));
    row.tx_ack_received = ColumnText::boolean(column(28));
    row.created_at = column(29);
    return row;
}

JoinRequestRow LoraDatabase::JoinRequestClient::readRow() {
    JoinRequestRow row;
    if (!next()) return row;
    row.id = signedNumber(column(0));
    row.device_eui = eui(column(1));
    row.gateway_eui = eui(column(2));
    row.rx_time = column(3);
    row.tmst = hexNumber(column(4));
    row.frequency = real(column(5));
    row.datarate = column(6);
    row.rssi = signedNumber(column(7));
    row.snr = real(column(8));

    uint8_t message[JOIN_MESSAGE_BUFFER];
    // length is what base64Decode wrote into the 33-byte buffer; the field reads below use fixed
    // offsets of the join request layout.
    const uint16_t length = base64Decode(column(9), message, sizeof message);
    // Join EUI and DevNonce are stored least significant byte first.
    uint8_t joinEui[Lora::EUI::SIZE];
    // In a join request, byte 0 is the MAC header and bytes 1 to 8 are the Join EUI; copying bytes
    // 8 down to 1 puts the most significant byte first.
    for (std::size_t index = 0; index < Lora::EUI::SIZE; ++index) joinEui[index] = message[8 - index];
    row.join_eui = Lora::EUI::fromBytes(joinEui);
    // DevNonce sits in bytes 17 and 18: 0x34 then 0x12 gives 0x1234.
    row.dev_nonce = static_cast<uint16_t>(message[17] | message[18] << 8);
    // data holds only the decoded bytes, as hex text.
    row.data = bytesToHex(message, length, true);
    row.mic = column(10);
    row.direction = column(11);
    return row;
}

// Queue entries are read the same way, column by position; priority, the retry limits and the
// receive window are each cut to 8 bits.
DownlinkQueueEntry LoraDatabase::DownlinkQueueClient::readRow() {
    DownlinkQueueEntry entry;
    if (!next()) return entry;
    entry.id = signedNumber(column(0));
    entry.device_id = signedNumber(column(1));
    entry.device_eui = eui(column(2));
    entry.data_size = small(column(3));
    entry.port = small(column(4));
    entry.data = column(5);
    entry.priority = small(column(6));
    entry.ack = ColumnText::boolean(column(7));
    entry.rx_window = small(column(8));
    entry.retry_max = small(column(9));
    entry.retry_count = small(column(10));
    entry.created_at = column(11);
    return entry;
}
