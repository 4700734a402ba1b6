/*
 * Turns a received or sent LoRaWAN PHYPayload, plus its radio metadata, into one row of
 * uplink_packets or downlink_packets and queues the INSERT on the connection's writer.
 * insertUplink chooses the join-request or data-frame splitter from the MHDR message type.
 * insertDownlink always splits the payload as a data frame and blanks the frame-header fields of a
 * join accept. Both statements look up the device, gateway and session ids inside SQL, so the
 * bound values must follow the column order exactly.
 */
#include "Database/PacketStatements.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Database/SqlConnection.h"
#include "Util/Base64.h"
#include "Util/HexText.h"

namespace PacketStatements {

namespace {

// Message type 0 in the top three MHDR bits marks a join request.
const unsigned MESSAGE_TYPE_JOIN_REQUEST = 0;

// The parts of a PHYPayload that the packet tables keep. Parts that a short
// frame does not carry stay empty.
struct FrameParts {
    // Zero and empty text are what the row gets for any part that the frame is too short to hold.
    unsigned majorVersion = 0;
    unsigned messageType = 0;
    uint32_t devAddr = 0;
    unsigned control = 0;
    std::string commands;  // FOpts as hex
    unsigned port = 0;
    std::string data;  // base64
    std::string mic;   // hex
};

// Splits a data frame by fixed offsets: MHDR at 0, DevAddr at 1-4 (little-endian), FCtrl at 5 and
// FCnt at 6-7 (not kept, because the caller supplies the counter). FOpts start at 8, followed by
// FPort, FRMPayload and a 4-byte MIC. Worked case: size 20 with FOptsLen 2 gives FOpts at 8-9, the
// port at 10, five data bytes at 11-15 and the MIC at 16-19.
FrameParts dataFrameParts(const uint8_t* payload, std::size_t size) {
    FrameParts parts;
    if (size == 0) return parts;
    // The major version is the low two MHDR bits; the message type is the top three.
    parts.majorVersion = payload[0] & 3u;
    parts.messageType = payload[0] >> 5;
    // The MIC is taken from the last four bytes as soon as the frame has four.
    if (size >= 4) parts.mic = bytesToHex(payload + size - 4, 4, true);
    if (size >= 5)
        parts.devAddr = static_cast<uint32_t>(payload[1]) | static_cast<uint32_t>(payload[2]) << 8 |
                        static_cast<uint32_t>(payload[3]) << 16 | static_cast<uint32_t>(payload[4]) << 24;
    if (size < 6) return parts;
    parts.control = payload[5];
    // Signed lengths keep the differences below from wrapping when the frame is shorter than its
    // FOptsLen claims, and FOpts are cut at the frame's end.
    const long optionsLength = payload[5] & 0x0F;
    const long length = static_cast<long>(size);
    const long optionsEnd = std::min(8 + optionsLength, length);
    if (optionsEnd > 8) parts.commands = bytesToHex(payload + 8, static_cast<std::size_t>(optionsEnd - 8), true);
    // A port exists only when at least 13 + FOptsLen bytes are present: 8 header bytes, the
    // options, the port byte and the 4-byte MIC.
    if (length - optionsLength - 12 > 0) parts.port = payload[8 + optionsLength];
    // FRMPayload is whatever lies between the port and the MIC; when nothing is there, the data
    // column stays empty.
    const long dataLength = length - optionsLength - 13;
    if (dataLength >= 1) parts.data = base64Encode(payload + 9 + optionsLength, static_cast<std::size_t>(dataLength), true);
    return parts;
}

// A join request keeps only its header, its MIC and the whole message.
FrameParts joinRequestParts(const uint8_t* payload, std::size_t size) {
    FrameParts parts;
    // Reads payload[0] without a size check; insertUplink calls this only when size is above zero.
    // DevAddr, control and port stay zero.
    parts.majorVersion = payload[0] & 3u;
    parts.messageType = MESSAGE_TYPE_JOIN_REQUEST;
    if (size >= 4) parts.mic = bytesToHex(payload + size - 4, 4, true);
    parts.data = base64Encode(payload, size, true);
    return parts;
}

// Example: SF7 at 125 kHz gives "SF7BW125"; an FSK frame gives just "FSK".
std::string datarateText(const ReceivedFrameFields& frame) {
    if (frame.fsk) return "FSK";
    return "SF" + std::to_string(frame.spreadingFactor) + "BW" + std::to_string(frame.bandwidthKhz);
}

// A missing or non-numeric txpk member gives 0, so a sparse txpk still yields a full row.
double numberOf(const Json::Value& txpk, const char* name) {
    const Json::Value& value = txpk[name];
    return value.isNumeric() ? value.asDouble() : 0.0;
}

// A missing or non-string member gives empty text.
std::string textOf(const Json::Value& txpk, const char* name) {
    const Json::Value& value = txpk[name];
    return value.isString() ? value.asString() : std::string();
}

// The 80-byte buffer truncates an over-long message instead of overflowing, and the address is
// printed as eight hex digits.
std::string failureText(const char* what, uint32_t devAddr) {
    char text[80];
    std::snprintf(text, sizeof text, "SQL Query failed to add %s packet for device %08x", what, devAddr);
    return text;
}

}  // namespace

// The devAddr argument drives the session and device lookups. The dev_addr column instead gets the
// address parsed from the frame, which is 0 for a join request.
void insertUplink(SqlDb::Connection& connection, const ReceivedFrameFields& frame, uint32_t devAddr,
                  uint32_t counter) {
    // An empty payload is never treated as a join; it goes to dataFrameParts, which returns
    // all-empty parts.
    const bool joinRequest = frame.size > 0 && (frame.payload[0] >> 5) == MESSAGE_TYPE_JOIN_REQUEST;
    const FrameParts parts =
        joinRequest ? joinRequestParts(frame.payload, frame.size) : dataFrameParts(frame.payload, frame.size);
    const std::string now = currentIsoTime();
    // Without a valid receive time on the frame, rx_time falls back to the insert time.
    const std::string receiveTime = frame.receiveTime.valid ? formatIsoTime(frame.receiveTime) : now;
    const std::string codingRate =
        std::to_string(frame.codingRateNumerator) + "/" + std::to_string(frame.codingRateDenominator);

    // The three subselects take devAddr, the gateway EUI as 16 hex digits and devAddr again; each
    // gives NULL when no row matches. The other 21 placeholders take the values in column order.
    // Frequency is stored in MHz (868100000 Hz becomes 868.1) and SNR in dB (-75 tenths becomes
    // -7.5).
    connection.queueWrite(
        "INSERT INTO uplink_packets (device_id, gateway_id, session_id, protocol_version, rx_time, tmst,"
        " frequency, channel, rf_chain, modulation, datarate, coderate, rssi, snr, data_size, major_version,"
        " message_type, dev_addr, control, counter, commands, port, data, mic, created_at) VALUES ("
        "(SELECT device_id FROM sessions WHERE dev_addr = ?), (SELECT id FROM gateways WHERE gateway_eui = ?),"
        " (SELECT id FROM sessions WHERE dev_addr = ?), 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
        " ?, ?, ?);",
        {devAddr, uint64ToHex(frame.gatewayEui, 16), devAddr, receiveTime, uint64ToHex(frame.timestamp, 16),
         frame.frequencyHz / 1000000.0, frame.channel, frame.rfChain, frame.fsk ? "FSK" : "LORA",
         datarateText(frame), codingRate, static_cast<int>(frame.rssi), frame.snrTenths / 10.0,
         static_cast<unsigned>(frame.size), parts.majorVersion, parts.messageType, parts.devAddr, parts.control,
         joinRequest ? 0u : counter, parts.commands, parts.port, parts.data, parts.mic, now},
        failureText("uplink", devAddr));
}

void insertDownlink(SqlDb::Connection& connection, const SentFrameFields& frame, const Json::Value& txpk,
                    uint64_t gatewayEui) {
    // A join accept is still split as a data frame, so it keeps its message type and MIC, while
    // the frame-header fields it does not have are blanked below.
    FrameParts parts = dataFrameParts(frame.payload, frame.size);
    uint32_t counter = frame.networkDownCounter;
    if (frame.joinAccept) {
        parts.control = 0;
        parts.commands.clear();
        parts.port = 0;
        counter = 0;
    }
    // Without a tmst member the column gets integer 0 rather than hex text. A tmst that is not an
    // exact unsigned 64-bit value goes through double and is truncated.
    SqlDb::Value timestamp(0);
    if (txpk.isMember("tmst")) {
        const Json::Value& tmst = txpk["tmst"];
        const uint64_t value = tmst.isUInt64() ? tmst.asUInt64() : static_cast<uint64_t>(numberOf(txpk, "tmst"));
        timestamp = uint64ToHex(value, 16);
    }
    // An FSK bit rate is a number in the txpk, or the text "50000".
    std::string datarate = "FSK";
    // A string datr other than "50000" is stored as given; a numeric or absent datr leaves "FSK".
    if (txpk["datr"].isString() && txpk["datr"].asString() != "50000") datarate = txpk["datr"].asString();
    const std::string now = currentIsoTime();

    // Unlike the uplink row, major_version is the literal 1, and dev_addr and both lookups use the
    // device's address, not a parsed one. The data column takes the txpk's own data text and
    // rx_window comes from twnd. Both ack flags start at 0, and every numeric txpk field except
    // the frequency is truncated to an integer.
    connection.queueWrite(
        "INSERT INTO downlink_packets (device_id, gateway_id, session_id, protocol_version, tx_time, tmst,"
        " frequency, tx_power, rf_chain, modulation, datarate, coderate, data_size, major_version, message_type,"
        " dev_addr, control, counter, commands, port, data, mic, rx_window, rx_ack_received, tx_ack_received,"
        " created_at) VALUES ("
        "(SELECT device_id FROM sessions WHERE dev_addr = ?), (SELECT id FROM gateways WHERE gateway_eui = ?),"
        " (SELECT id FROM sessions WHERE dev_addr = ?), 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?,"
        " ?, 0, 0, ?);",
        {frame.devAddr, uint64ToHex(gatewayEui, 16), frame.devAddr, now, timestamp, numberOf(txpk, "freq"),
         static_cast<long long>(numberOf(txpk, "powe")), static_cast<long long>(numberOf(txpk, "rfch")),
         textOf(txpk, "modu"), datarate, textOf(txpk, "codr"), static_cast<long long>(numberOf(txpk, "size")),
         parts.messageType, frame.devAddr, parts.control, counter, parts.commands, parts.port,
         textOf(txpk, "data"), parts.mic, static_cast<long long>(numberOf(txpk, "twnd")), now},
        failureText("downlink", frame.devAddr));
}

}  // namespace PacketStatements
