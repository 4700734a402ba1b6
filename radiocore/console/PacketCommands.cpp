/*
 * Implements the packet console command. It lists stored uplinks, downlinks, both together, or
 * join exchanges as a padded table or a JSON list, and it can also delete those rows. It hands
 * "queue" to the downlink queue commands and prints and empties the recent rxpk texts. Each stored
 * list is a PacketList that bundles its SQL query, its header and row layouts, a function turning
 * a row into cells, and the database method that deletes it. runPacketList serves all four lists:
 * it reads the mode words, opens a client of the list's type on the query, and feeds rows one by
 * one to TableWriter or ListOutput until a row's id is NO_ROW.
 */
#include "PacketCommands.h"

#include "Streamed.h"

#include <sstream>
#include <string>
#include <vector>

#include "CommandParser.h"
#include "CommandTable.h"
#include "ConsoleOutput.h"
#include "Database/LoraDatabase.h"
#include "DownlinkQueueCommands.h"
#include "Forwarder/ForwarderActivity.h"
#include "ListOutput.h"
#include "Util/HexText.h"

namespace {

// Packets of both directions, newest first. A UNION needs the same columns in the same order on
// both sides, so downlinks give 0 for snr and rssi and every row carries a direction text.
const char* const PACKET_QUERY =
    "SELECT uplink_packets.id, uplink_packets.device_id, uplink_packets.gateway_id, uplink_packets.session_id,  "
    "end_devices.device_eui, gateways.gateway_eui, sessions.app_eui,  uplink_packets.protocol_version, rx_time, "
    "tmst, frequency,  modulation, datarate, coderate, data_size, major_version,  message_type, "
    "uplink_packets.dev_addr, control, counter, snr, rssi,  commands, port, data, mic, uplink_packets.created_at,  "
    "datetime(uplink_packets.created_at) as created_date,  'up' as direction  FROM uplink_packets  JOIN sessions "
    "ON sessions.id = uplink_packets.session_id  JOIN gateways ON gateways.id = uplink_packets.gateway_id  JOIN "
    "end_devices ON end_devices.id = uplink_packets.device_id  UNION  SELECT downlink_packets.id, "
    "downlink_packets.device_id, downlink_packets.gateway_id, downlink_packets.session_id,  "
    "end_devices.device_eui, gateways.gateway_eui, sessions.app_eui,  downlink_packets.protocol_version, tx_time, "
    "tmst, frequency,  modulation, datarate, coderate, data_size, major_version,  message_type, "
    "downlink_packets.dev_addr, control, counter, 0 as snr, 0 as rssi, commands, port, data, mic,  "
    "downlink_packets.created_at, datetime(downlink_packets.created_at) as created_date, 'down' as direction  "
    "FROM downlink_packets  JOIN sessions ON sessions.id = downlink_packets.session_id  JOIN gateways ON "
    "gateways.id = downlink_packets.gateway_id  JOIN end_devices ON end_devices.id = downlink_packets.device_id  "
    "ORDER BY created_date DESC;";

// Uplinks newest id first, leaving out rows with message_type 0, which JOIN_QUERY lists instead.
const char* const UPLINK_QUERY =
    "SELECT uplink_packets.id, uplink_packets.device_id, uplink_packets.gateway_id, uplink_packets.session_id,  "
    "end_devices.device_eui, gateways.gateway_eui, sessions.app_eui,  uplink_packets.protocol_version, rx_time, "
    "tmst, frequency, channel,  rf_chain, modulation, datarate, coderate, rssi, snr, data_size, major_version,  "
    "message_type, uplink_packets.dev_addr, control, counter, commands, port, data, mic, "
    "uplink_packets.created_at  FROM uplink_packets  JOIN sessions ON sessions.id = uplink_packets.session_id  "
    "JOIN gateways ON gateways.id = uplink_packets.gateway_id  JOIN end_devices ON end_devices.id = "
    "uplink_packets.device_id  WHERE message_type != 0 ORDER BY uplink_packets.id DESC;";

// Downlinks of every message type, newest id first, so type 1 rows also listed by JOIN_QUERY
// appear here too.
const char* const DOWNLINK_QUERY =
    "SELECT downlink_packets.id, downlink_packets.device_id, downlink_packets.gateway_id, "
    "downlink_packets.session_id,  end_devices.device_eui, gateways.gateway_eui, sessions.app_eui,  "
    "downlink_packets.protocol_version, tx_time, tmst, frequency, downlink_packets.tx_power, rf_chain,  "
    "modulation, datarate, coderate, data_size, major_version,  message_type, downlink_packets.dev_addr, control, "
    "counter, commands, port, data, mic,  rx_window, rx_ack_received, tx_ack_received, downlink_packets.created_at "
    " FROM downlink_packets  JOIN sessions ON sessions.id = downlink_packets.session_id  JOIN gateways ON "
    "gateways.id = downlink_packets.gateway_id  JOIN end_devices ON end_devices.id = downlink_packets.device_id  "
    "ORDER BY downlink_packets.id DESC;";

// Uplinks with message_type 0 and downlinks with message_type 1, ordered by created date. As in
// PACKET_QUERY, downlinks fill rssi and snr with 0.
const char* const JOIN_QUERY =
    "SELECT uplink_packets.id, end_devices.device_eui, gateway_eui, rx_time, tmst, frequency, datarate, rssi, "
    "snr, data, mic, 'up' as direction,  datetime(uplink_packets.created_at) as created_date  FROM "
    "uplink_packets  JOIN gateways ON gateways.id = gateway_id  JOIN end_devices ON end_devices.id = "
    "uplink_packets.device_id  WHERE message_type = 0  UNION  SELECT downlink_packets.id, "
    "end_devices.device_eui, gateway_eui, tx_time, tmst, frequency, datarate, 0 as rssi, 0 as snr, data, mic, "
    "'down' as direction,  datetime(downlink_packets.created_at) as created_date  FROM downlink_packets  JOIN "
    "gateways ON gateways.id = gateway_id  JOIN end_devices ON end_devices.id = downlink_packets.device_id  "
    "WHERE message_type = 1  ORDER BY created_date DESC;";

std::string hexDigits(uint64_t value, unsigned digits) { return uint64ToHex(value, digits); }
std::string devAddrText(uint32_t devAddr) { return hexDigits(devAddr, 8); }
// The cast to uint8_t keeps only the low byte, so control 0x1A5 prints the two digits of 0xA5. A
// counter of -1 becomes 0xFFFFFFFF, printed in 8 digits.
std::string controlText(int32_t control) { return hexDigits(static_cast<uint8_t>(control), 2); }
std::string counterText(int32_t counter) { return hexDigits(static_cast<uint32_t>(counter), 8); }

// The cell order must follow PACKET_TABLE's columns: TableWriter pairs cells with columns by
// position and leaves any missing cell empty.
std::vector<std::string> packetCells(const PacketRow& row) {
    return {row.gateway_eui.text(),     row.app_eui.text(),           row.device_eui.text(),
            streamed(row.frequency),    row.datarate,                 row.direction,
            devAddrText(row.dev_addr),  controlText(row.control),     counterText(row.counter),
            streamed(row.rssi),         streamed(row.snr),            streamed(row.tmst),
            row.rx_time,                streamed(unsigned(row.message_type)), streamed(row.port),
            row.mic,                    row.commands,                 row.data};
}

std::vector<std::string> uplinkCells(const UplinkPacketRow& row) {
    return {row.gateway_eui.text(),    row.app_eui.text(),        row.device_eui.text(),
            streamed(row.frequency),   row.datarate,              devAddrText(row.dev_addr),
            controlText(row.control),  counterText(row.counter),  streamed(row.rssi),
            streamed(row.snr),         streamed(row.tmst),        row.rx_time,
            streamed(unsigned(row.message_type)), streamed(row.port), row.mic,
            row.commands,              row.data};
}

// The acknowledgement flags print as "1" or "0".
std::vector<std::string> downlinkCells(const DownlinkPacketRow& row) {
    return {row.gateway_eui.text(),
            row.app_eui.text(),
            row.device_eui.text(),
            streamed(row.frequency),
            row.datarate,
            devAddrText(row.dev_addr),
            controlText(row.control),
            counterText(row.counter),
            streamed(unsigned(row.tx_power)),
            streamed(unsigned(row.rx_window)),
            row.rx_ack_received ? "1" : "0",
            row.tx_ack_received ? "1" : "0",
            streamed(row.tmst),
            row.tx_time,
            streamed(unsigned(row.message_type)),
            streamed(row.port),
            row.mic,
            row.commands,
            row.data};
}

std::vector<std::string> joinCells(const JoinRequestRow& row) {
    return {row.gateway_eui.text(), row.data,          row.mic,           row.direction,
            streamed(row.tmst),     streamed(row.frequency), row.datarate, streamed(row.rssi),
            streamed(row.snr),      row.rx_time};
}

// The payload column has width 0 and padLast is false, so the payload ends each line without
// trailing spaces however long it is.
const TableWriter PACKET_TABLE({{"Gw EUI", 25}, {"App EUI", 25}, {"Dev EUI", 25}, {"Frequency", 11},
                                {"Datarate", 11}, {"Dir", 6}, {"Dev Addr", 10}, {"Ctrl", 6}, {"FCnt", 10},
                                {"RSSI", 6}, {"SNR", 6}, {"Tmst", 20}, {"Rx Time", 26}, {"Type", 6},
                                {"Port", 6}, {"MIC", 10}, {"Commands", 30}, {"Payload", 0}},
                               false);
const TableWriter UPLINK_TABLE({{"Gw EUI", 25}, {"App EUI", 25}, {"Dev EUI", 25}, {"Frequency", 11},
                                {"Datarate", 11}, {"Dev Addr", 10}, {"Ctrl", 6}, {"FCnt", 10}, {"RSSI", 6},
                                {"SNR", 6}, {"Tmst", 20}, {"Rx Time", 26}, {"Type", 6}, {"Port", 6},
                                {"MIC", 10}, {"Commands", 30}, {"Payload", 0}},
                               false);
const TableWriter DOWNLINK_TABLE({{"Gw EUI", 25}, {"App EUI", 25}, {"Dev EUI", 25}, {"Frequency", 11},
                                  {"Datarate", 11}, {"Dev Addr", 10}, {"Ctrl", 6}, {"FCnt", 10}, {"Pwr", 5},
                                  {"Wnd", 5}, {"RxACK", 7}, {"TxACK", 7}, {"Tmst", 21}, {"Tx Time", 26},
                                  {"Type", 6}, {"Port", 6}, {"MIC", 10}, {"Commands", 30}, {"Payload", 0}},
                                 false);
// The join table's payload column is narrower in the header than in the rows.
const TableWriter JOIN_HEADER({{"Gw EUI", 25}, {"Payload", 35}, {"MIC", 10}, {"Dir", 6}, {"tmst", 12},
                               {"Frequency", 11}, {"Datarate", 11}, {"RSSI", 6}, {"SNR", 6}, {"Tx/Rx Time", 26}});
// Same titles as JOIN_HEADER with a 57-wide payload. The header comes from JOIN_HEADER and the
// rows from this writer, and both pad their last column because padLast defaults to true.
const TableWriter JOIN_ROWS({{"Gw EUI", 25}, {"Payload", 57}, {"MIC", 10}, {"Dir", 6}, {"tmst", 12},
                             {"Frequency", 11}, {"Datarate", 11}, {"RSSI", 6}, {"SNR", 6}, {"Tx/Rx Time", 26}});

// What tells the four packet lists apart.
template <typename Client, typename Row>
struct PacketList {
    const char* query;
    const TableWriter& header;
    // For three of the lists this is the same writer as header; only JOINS uses a different one.
    const TableWriter& rows;
    std::vector<std::string> (*cells)(const Row&);
    // Called on the open database when the mode word is "delete".
    void (ILoraDatabase::*deletion)();
};

// The words after the list's own: "delete" deletes the list's rows and
// answers nothing; "json" gives the JSON list; a second word "file" and a
// path write the JSON list to that file whatever the first word was;
// anything else gives the table.
template <typename Client, typename Row>
void runPacketList(CommandParser& parser, const PacketList<Client, Row>& list) {
    // The mode word is popped before the database check, and a closed database answers fail
    // whatever the mode.
    ILoraDatabase* database = currentDatabase();
    const std::string mode = parser.popWord();
    if (database == nullptr) {
        writeEnvelope(failEnvelope("Database is not open"));
        return;
    }
    if (mode == "delete") {
        (database->*list.deletion)();
        return;
    }
    Client client(&database->connection(), list.query);
    ListOutput::Form form = mode == "json" ? ListOutput::Form::JSON : ListOutput::Form::TABLE;
    std::string path;
    // The second word is popped in every non-delete case. "file" switches to the file form even
    // after a first word such as "table", and the path is the third word.
    if (parser.popWord() == "file") {
        form = ListOutput::Form::JSON_FILE;
        path = parser.popWord();
    }
    if (form == ListOutput::Form::TABLE) {
        list.header.writeHeader();
        // Reading stops at the first row whose id is Row::NO_ROW, so an empty result writes only
        // the header. Each row is a separate write followed by a pause.
        for (Row row = client.readRow(); row.id != Row::NO_ROW; row = client.readRow())
            list.rows.writeRow(list.cells(row));
        return;
    }
    // The JSON forms go through ListOutput, which for JSON_FILE checks and opens the path and
    // answers its own failure.
    ListOutput output(form, path);
    if (!output.ready()) return;
    output.begin();
    // Every row becomes one record and none is skipped, so over the console each 20th record
    // pauses.
    for (Row row = client.readRow(); row.id != Row::NO_ROW; row = client.readRow()) output.add(row.toJson());
    output.end();
}

// ALL_PACKETS, UPLINKS and DOWNLINKS use the same TableWriter for header and rows.
const PacketList<LoraDatabase::PacketClient, PacketRow> ALL_PACKETS{PACKET_QUERY, PACKET_TABLE, PACKET_TABLE,
                                                                    packetCells, &ILoraDatabase::deleteAllPackets};
const PacketList<LoraDatabase::UplinkPacketClient, UplinkPacketRow> UPLINKS{
    UPLINK_QUERY, UPLINK_TABLE, UPLINK_TABLE, uplinkCells, &ILoraDatabase::deleteUplinkPackets};
const PacketList<LoraDatabase::DownlinkPacketClient, DownlinkPacketRow> DOWNLINKS{
    DOWNLINK_QUERY, DOWNLINK_TABLE, DOWNLINK_TABLE, downlinkCells, &ILoraDatabase::deleteDownlinkPackets};
const PacketList<LoraDatabase::JoinRequestClient, JoinRequestRow> JOINS{JOIN_QUERY, JOIN_HEADER, JOIN_ROWS, joinCells,
                                                                        &ILoraDatabase::deleteJoinRequests};

// The raw rxpk texts heard lately, oldest first, as one JSON list; the list
// is emptied. Further words are ignored.
void recentPackets() {
    // Because the list is emptied here, each call shows only the texts heard since the previous
    // call.
    const std::vector<std::string> texts = recentRxpkList().takeAll();
    // The texts are written unchanged between brackets, with no CRLF after the closing one and
    // without ListOutput's pauses.
    ConsoleWriteText(std::string("["));
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0) ConsoleWriteText(std::string(","));
        ConsoleWriteText(texts[index]);
    }
    ConsoleWriteText(std::string("]"));
}

// "packet" and "packets" run the same handler.
const ConsoleCommands packetRegistration(CommandOrder::PACKET, {"packet", "packets"}, PacketCommand);

}  // namespace

void PacketCommand(CommandParser& parser) {
    const std::string word = parser.popWord();
    // No word or "list" gives all packets, and "join" and "joins" are the same. Any unknown word
    // is a syntax error.
    if (word.empty() || word == "list") runPacketList(parser, ALL_PACKETS);
    else if (word == "join" || word == "joins") runPacketList(parser, JOINS);
    else if (word == "up") runPacketList(parser, UPLINKS);
    else if (word == "down") runPacketList(parser, DOWNLINKS);
    else if (word == "queue") PacketQueueCommand(parser);
    else if (word == "recent") recentPackets();
    else throw CommandParser::SyntaxError(parser);
}
