// Uplink and downlink packet rows and the downlink queue, written to and read
// back from a real database.
#include <gtest/gtest.h>

#include <vector>

#include "Database/PacketStatements.h"
#include "Device/Device.h"
#include "Lora/ReceivedFrame.h"
#include "StorageTestSupport.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::Rows;
using Bytes = std::vector<uint8_t>;

// Shared by every test; addJoinedDeviceAndGateway and the queue helpers key their rows on this
// EUI.
const Lora::EUI PACKETS_DEVICE_EUI("00-11-22-33-44-55-66-77");
// Read back as the integer 16909060 when the table stores it as a number.
const uint32_t PACKETS_DEV_ADDR = 0x01020304;
// Matches the gateway_eui text '0102030405060708' that the fixture inserts, so uplinks and
// downlinks from it resolve to gateway id 1.
const uint64_t GATEWAY_EUI = 0x0102030405060708ull;

// Unconfirmed data up from PACKETS_DEV_ADDR: FCtrl with two FOpts bytes, FCnt 5,
// FPort 10, a 3-byte FRMPayload and the MIC aabbccdd.
const Bytes DATA_UPLINK = {0x40, 0x04, 0x03, 0x02, 0x01, 0x82, 0x05, 0x00, 0x02, 0x03,
                           0x0a, 0x01, 0x02, 0x03, 0xaa, 0xbb, 0xcc, 0xdd};
// Join request: JoinEUI 00999999a0000001 and DevEUI PACKETS_DEVICE_EUI least
// significant byte first, DevNonce 0x1234, MIC 01020304.
const Bytes JOIN_REQUEST = {0x00, 0x01, 0x00, 0x00, 0xa0, 0x99, 0x99, 0x99, 0x00, 0x77, 0x66, 0x55,
                            0x44, 0x33, 0x22, 0x11, 0x00, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04};

// The result holds a pointer into payload's buffer rather than a copy, so payload must outlive
// every use of the frame. The fixed reception values are picked so that each one maps to a known
// stored form in the tests below.
ReceivedFrameFields received(const Bytes& payload) {
    ReceivedFrameFields frame;
    frame.payload = payload.data();
    frame.size = payload.size();
    frame.gatewayEui = GATEWAY_EUI;
    frame.timestamp = 0x1234abcd;
    // Stored in MHz, so 868100000 Hz reads back as 868.1.
    frame.frequencyHz = 868100000;
    frame.channel = 2;
    frame.rfChain = 1;
    frame.rssi = -97;
    // Tenths of a dB, so 75 reads back as an snr of 7.5.
    frame.snrTenths = 75;
    // With the bandwidth below, this forms the datarate text "SF7BW125"; the two coding-rate parts
    // form "4/5".
    frame.spreadingFactor = 7;
    frame.bandwidthKhz = 125;
    frame.codingRateNumerator = 4;
    frame.codingRateDenominator = 5;
    return frame;
}

// Builds a JSON object from name/value pairs; a repeated name keeps its last value.
Json::Value packetObject(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value result(Json::objectValue);
    for (const auto& member : members) result[member.first] = member.second;
    return result;
}

class StoragePacketsTest : public StorageTest::Database {
protected:
    // Makes a device, its session and the gateway, each the first row of its table. The packet
    // tests then expect device_id, session_id and gateway_id to be 1. The gateway EUI text equals
    // GATEWAY_EUI in hex.
    void addJoinedDeviceAndGateway() {
        ASSERT_TRUE(database->saveJoinedDevice(PACKETS_DEV_ADDR, PACKETS_DEVICE_EUI, Lora::EUI(), Lora::EUI(), 0, Lora::CypherKey(),
                                               Lora::CypherKey(), 0, 0, "", "", ""));
        execute("INSERT INTO gateways (gateway_eui, protocol_version, ip_address, ip_port, last_seen, created_at)"
            " VALUES ('0102030405060708', 2, '127.0.0.1', '1700', 'now', 'now');");
    }
    // Returns the chosen columns of the newest uplink row joined by "|". A NULL column leaves an
    // empty field between bars, and no row at all gives an empty string.
    std::string uplinkColumns(const std::string& columns) {
        const Rows found = rows("SELECT " + columns + " FROM uplink_packets ORDER BY id DESC LIMIT 1");
        std::string joined;
        for (const std::string& column : found.empty() ? std::vector<std::string>() : found[0]) {
            joined += (joined.empty() ? "" : "|") + column;
        }
        return joined;
    }
    // Reads entries until the client returns an id equal to NO_ROW, in id order. The device is
    // matched by the EUI's plainText form.
    std::vector<DownlinkQueueEntry> queue(const Lora::EUI& eui) {
        LoraDatabase::DownlinkQueueClient client(&database->connection(),
                                                 "SELECT * FROM downlink_queue WHERE device_eui = ? ORDER BY id;",
                                                 {eui.plainText()});
        std::vector<DownlinkQueueEntry> entries;
        for (DownlinkQueueEntry entry = client.readRow(); entry.id != DownlinkQueueEntry::NO_ROW;
             entry = client.readRow())
            entries.push_back(entry);
        return entries;
    }
    // The data_size is always 3, whatever the data's length. The return value is the new entry's
    // id, or -1 when queueDownlink refuses the request.
    int64_t queueData(const std::string& data, const Lora::EUI& eui = PACKETS_DEVICE_EUI) {
        return database->queueDownlink(packetObject({{"deveui", eui.text()}, {"data_size", 3}, {"data", data}}));
    }
};

// The counter stored is the 0x10005 passed in, not the frame's own FCnt of 5. MHDR 0x40 gives
// message_type 2 (0x40 >> 5) and major version 0. FCtrl 0x82 gives two option bytes, "0203". Port
// 10 is 0x0a, and the payload 01 02 03 is kept as base64 "AQID". data_size is the 18 bytes of the
// whole frame.
TEST_F(StoragePacketsTest, DataUplinkIsStoredWithItsFrameFieldsAndIds) {
    addJoinedDeviceAndGateway();
    PacketStatements::insertUplink(database->connection(), received(DATA_UPLINK), PACKETS_DEV_ADDR, 0x10005);

    LoraDatabase::UplinkPacketClient client(
        &database->connection(),
        "SELECT uplink_packets.id, uplink_packets.device_id, gateway_id, session_id, end_devices.device_eui,"
        " gateways.gateway_eui, sessions.app_eui, uplink_packets.protocol_version, rx_time, tmst, frequency, channel,"
        " rf_chain, modulation, datarate, coderate, rssi, snr, data_size, major_version, message_type,"
        " uplink_packets.dev_addr, control, counter, commands, port, data, mic, uplink_packets.created_at"
        " FROM uplink_packets LEFT JOIN end_devices ON end_devices.id = uplink_packets.device_id"
        " LEFT JOIN gateways ON gateways.id = gateway_id LEFT JOIN sessions ON sessions.id = session_id;");
    const UplinkPacketRow row = client.readRow();
    EXPECT_EQ(1, row.id);
    EXPECT_EQ(1, row.device_id);
    EXPECT_EQ(1, row.gateway_id);
    EXPECT_EQ(1, row.session_id);
    EXPECT_EQ(PACKETS_DEVICE_EUI, row.device_eui);
    EXPECT_EQ(GATEWAY_EUI, row.gateway_eui.value());
    EXPECT_EQ(0x1234abcdu, row.tmst);
    EXPECT_FLOAT_EQ(868.1f, row.frequency);
    EXPECT_EQ(2, row.channel);
    EXPECT_EQ(1, row.rf_chain);
    EXPECT_EQ("LORA", row.modulation);
    EXPECT_EQ("SF7BW125", row.datarate);
    EXPECT_EQ("4/5", row.coderate);
    EXPECT_EQ(-97, row.rssi);
    EXPECT_FLOAT_EQ(7.5f, row.snr);
    EXPECT_EQ(18, row.data_size);
    EXPECT_EQ(0, row.major_version);
    EXPECT_EQ(2, row.message_type);
    EXPECT_EQ(PACKETS_DEV_ADDR, row.dev_addr);
    EXPECT_EQ(0x82, row.control);
    EXPECT_EQ(0x10005, row.counter);
    EXPECT_EQ("0203", row.commands);
    EXPECT_EQ(10, row.port);
    EXPECT_EQ("AQID", row.data);
    EXPECT_EQ("aabbccdd", row.mic);
    // No receive time is set on the frame, so rx_time falls back to the row's creation time.
    EXPECT_EQ(row.created_at, row.rx_time);
    EXPECT_EQ(UplinkPacketRow::NO_ROW, client.readRow().id);
}

// For a join request, dev_addr, control, counter and port are stored as 0 even though counter 77
// is passed. commands and session_id are empty, and the full 23 bytes go into data as base64. The
// MIC is the last four bytes as hex.
TEST_F(StoragePacketsTest, JoinRequestIsStoredWholeAndDecodedByTheJoinListReader) {
    ReceivedFrameFields frame = received(JOIN_REQUEST);
    parseIsoTime(frame.receiveTime, "2021-02-03T04:05:06Z");
    PacketStatements::insertUplink(database->connection(), frame, 0, 77);
    EXPECT_EQ("0|0|0|0|||AAEAAKCZmZkAd2ZVRDMiEQA0EgECAwQ=|01020304|2021-02-03T04:05:06Z|0",
              uplinkColumns("dev_addr, control, counter, port, commands, session_id, data, mic, rx_time, message_type"));

    // This reader decodes the stored base64. join_eui comes from bytes 1..8 reversed, giving
    // 00999999a0000001. dev_nonce comes from bytes 17..18 read least significant first, giving
    // 0x1234. data is given back as hex.
    LoraDatabase::JoinRequestClient client(&database->connection(),
                                           "SELECT id, NULL, NULL, rx_time, tmst, frequency, datarate, rssi, snr,"
                                           " data, mic, 'up' FROM uplink_packets WHERE message_type = 0;");
    const JoinRequestRow row = client.readRow();
    EXPECT_EQ(Lora::EUI("00999999a0000001"), row.join_eui);
    EXPECT_EQ(0x1234, row.dev_nonce);
    EXPECT_EQ("00010000a0999999007766554433221100341201020304", row.data);
    EXPECT_EQ("01020304", row.mic);
    EXPECT_EQ("up", row.direction);
}

// What is kept of frames whose optional parts are missing or cut short.
TEST_F(StoragePacketsTest, FramesWithoutPortPayloadOrWholeHeaderStoreEmptyParts) {
    struct Case {
        const char* what;
        Bytes payload;
        bool fsk;
        const char* expected;  // port|data|commands|mic|modulation|datarate
    };
    // For "port without payload", FOptsLen 0 leaves 0x0a as the port and no data before the MIC.
    // With only the 8-byte header and a MIC, the port is 0. An FSK frame stores "FSK" as both
    // modulation and datarate. FCtrl 0x0f claims 15 option bytes but only 9 9 remain, so commands
    // are "0909". The MIC is still the last four bytes, 01 00 09 09. Frames of three bytes or none
    // leave every part empty.
    const std::vector<Case> cases = {
        {"port without payload", {0x40, 4, 3, 2, 1, 0x00, 1, 0, 0x0a, 1, 2, 3, 4}, false, "10|||01020304|LORA|SF7BW125"},
        {"nothing after the header", {0x40, 4, 3, 2, 1, 0x00, 1, 0, 1, 2, 3, 4}, false, "0|||01020304|LORA|SF7BW125"},
        {"FSK frame", DATA_UPLINK, true, "10|AQID|0203|aabbccdd|FSK|FSK"},
        {"options longer than the frame", {0x40, 4, 3, 2, 1, 0x0f, 1, 0, 9, 9}, false, "0||0909|01000909|LORA|SF7BW125"},
        {"three bytes", {0x40, 4, 3}, false, "0||||LORA|SF7BW125"},
        {"empty frame", {}, false, "0||||LORA|SF7BW125"},
    };
    // Each case inserts a new row, and uplinkColumns reads only the newest, so cases cannot see
    // each other's rows.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ReceivedFrameFields frame = received(test.payload);
        frame.fsk = test.fsk;
        PacketStatements::insertUplink(database->connection(), frame, PACKETS_DEV_ADDR, 1);
        EXPECT_EQ(test.expected, uplinkColumns("port, data, commands, mic, modulation, datarate"));
    }
}

// MHDR 0x60 gives message_type 3. FCtrl 0x21 gives one option byte, "06", followed by port 5.
// tmst, frequency, power, datarate, coderate and data come from txpk, and data is kept as its
// base64 text. twnd 1 becomes rx_window 1. The counter is the networkDownCounter given in the
// frame fields.
TEST_F(StoragePacketsTest, DownlinkIsStoredFromItsFrameAndTxpk) {
    addJoinedDeviceAndGateway();
    const Bytes frameBytes = {0x60, 0x04, 0x03, 0x02, 0x01, 0x21, 0x07, 0x00, 0x06, 0x05, 0xc1, 0xc2, 0xc3, 0xc4};
    SentFrameFields frame;
    frame.payload = frameBytes.data();
    frame.size = frameBytes.size();
    frame.devAddr = PACKETS_DEV_ADDR;
    frame.networkDownCounter = 7;
    const Json::Value txpk = packetObject({{"tmst", 123456},
                                     {"freq", 869.525},
                                     {"powe", 14},
                                     {"rfch", 0},
                                     {"modu", "LORA"},
                                     {"datr", "SF9BW125"},
                                     {"codr", "4/5"},
                                     {"size", 14},
                                     {"data", "YAQDAgEhBwAGBcHCw8Q="},
                                     {"twnd", 1}});
    PacketStatements::insertDownlink(database->connection(), frame, txpk, GATEWAY_EUI);

    LoraDatabase::DownlinkPacketClient client(
        &database->connection(),
        "SELECT id, device_id, gateway_id, session_id, NULL, NULL, NULL, protocol_version, tx_time, tmst, frequency,"
        " tx_power, rf_chain, modulation, datarate, coderate, data_size, major_version, message_type, dev_addr,"
        " control, counter, commands, port, data, mic, rx_window, rx_ack_received, tx_ack_received, created_at"
        " FROM downlink_packets;");
    const DownlinkPacketRow row = client.readRow();
    EXPECT_EQ(1, row.device_id);
    EXPECT_EQ(1, row.gateway_id);
    EXPECT_EQ(1, row.session_id);
    EXPECT_EQ(123456u, row.tmst);
    EXPECT_FLOAT_EQ(869.525f, row.frequency);
    EXPECT_EQ(14, row.tx_power);
    EXPECT_EQ("SF9BW125", row.datarate);
    EXPECT_EQ("4/5", row.coderate);
    EXPECT_EQ(14, row.data_size);
    EXPECT_EQ(1, row.major_version);
    EXPECT_EQ(3, row.message_type);
    EXPECT_EQ(PACKETS_DEV_ADDR, row.dev_addr);
    EXPECT_EQ(0x21, row.control);
    EXPECT_EQ(7, row.counter);
    EXPECT_EQ("06", row.commands);
    EXPECT_EQ(5, row.port);
    EXPECT_EQ("YAQDAgEhBwAGBcHCw8Q=", row.data);
    EXPECT_EQ("c1c2c3c4", row.mic);
    EXPECT_EQ(1, row.rx_window);
    EXPECT_FALSE(row.rx_ack_received);
    // No send time is given, so tx_time is the row's creation time.
    EXPECT_EQ(row.created_at, row.tx_time);
}

// This path goes through the MAC-layer frame types rather than the field structs. The snr of -125
// is in tenths and reads back as -12.5, and 923300000 Hz reads back as 923.3. tmst is stored as 16
// hex digits, and the counter passed in (0x20005 = 131077) is both stored and returned.
TEST_F(StoragePacketsTest, FramesOfTheMacLayerAreStoredWithTheirReceptionAndDevice) {
    Lora::ReceivedFrame received;
    received.assign(DATA_UPLINK.data(), DATA_UPLINK.size());
    received.reception.gatewayEui = GATEWAY_EUI;
    received.reception.tmst = 0xabcdef;
    received.reception.frequency = 923300000;
    received.reception.channel = 3;
    received.reception.rssi = -110;
    received.reception.snr = -125;
    received.reception.datarate.spreadingFactor = 10;
    received.reception.datarate.bandwidth = 500;
    received.reception.codingRateNumerator = 4;
    received.reception.codingRateDenominator = 6;
    parseIsoTime(received.reception.utcTime, "2022-03-04T05:06:07Z");
    EXPECT_EQ(0x20005u, database->insertUplinkPacket(received, PACKETS_DEV_ADDR, 0x20005));
    EXPECT_EQ("0000000000abcdef|923.3|3|-110|-12.5|SF10BW500|4/6|131077|2022-03-04T05:06:07Z|AQID",
              uplinkColumns("tmst, frequency, channel, rssi, snr, datarate, coderate, counter, rx_time, data"));

    UtcTimeRecord joined;
    currentUtcTime(joined);
    // The device's downlink counter is 41, which equals the frame's FCnt 0x0029 below. dev_addr
    // 0x01020304 reads back as 16909060.
    Device device(PACKETS_DEV_ADDR, PACKETS_DEVICE_EUI, Lora::EUI(), Lora::EUI(), 0, Lora::CypherKey(), Lora::CypherKey(), 41, 0, 0,
                  false, joined, "", "", "", "", "", "", "");
    const std::string downlinkRow = "SELECT dev_addr || '|' || counter || '|' || control || '|' || message_type"
                                    " FROM downlink_packets ORDER BY id DESC LIMIT 1";
    Lora::Frame sent;
    const Bytes down = {0x60, 0x04, 0x03, 0x02, 0x01, 0x20, 0x29, 0x00, 0xc1, 0xc2, 0xc3, 0xc4};
    sent.assign(down.data(), down.size());
    database->insertDownlinkPacket(sent, packetObject({{"datr", "SF7BW125"}}), GATEWAY_EUI, device);
    // control 32 is FCtrl 0x20, and message_type 3 comes from MHDR 0x60.
    EXPECT_EQ("16909060|41|32|3", value(downlinkRow));

    const Bytes accept = {0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sent.assign(accept.data(), accept.size());
    database->insertDownlinkPacket(sent, packetObject({{"datr", "SF7BW125"}}), GATEWAY_EUI, device);
    // A join accept (MHDR 0x20, message_type 1) keeps the device's dev_addr but stores counter and
    // control as 0.
    EXPECT_EQ("16909060|0|0|1", value(downlinkRow));
}

// A join accept stores control, counter and port 0, with empty commands. The MIC is the last four
// bytes, 0d0e0f10. The datarate is "FSK" whether datr is the number 50000 or the text "50000".
// Without tmst and codr in txpk, tmst is 0 and coderate is empty.
TEST_F(StoragePacketsTest, JoinAcceptAndFskDownlinksStoreTheirFixedValues) {
    const Bytes accept = {0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SentFrameFields frame;
    frame.payload = accept.data();
    frame.size = accept.size();
    frame.joinAccept = true;
    frame.devAddr = PACKETS_DEV_ADDR;
    frame.networkDownCounter = 9;
    for (const Json::Value& datarate : {Json::Value(50000), Json::Value("50000")}) {
        const Json::Value txpk = packetObject({{"datr", datarate}, {"modu", "FSK"}});
        PacketStatements::insertDownlink(database->connection(), frame, txpk, GATEWAY_EUI);
        EXPECT_EQ("0|0||0|FSK|0|1|0d0e0f10|", value("SELECT control || '|' || counter || '|' || commands || '|' ||"
                                                   " port || '|' || datarate || '|' || tmst || '|' || message_type ||"
                                                   " '|' || mic || '|' || coderate FROM downlink_packets"
                                                   " ORDER BY id DESC LIMIT 1"));
    }
}

TEST_F(StoragePacketsTest, QueuedDownlinkTakesItsOptionsAndDefaults) {
    struct Case {
        Json::Value extra;
        const char* expected;  // port|priority|ack|rx_window|retry_max|retry_count
    };
    // Without options, port is 1 and everything else is 0. "ack" counts only as a JSON boolean, so
    // "true" is ignored. ack alone sets retry_max 8, while ack_retries sets it with or without
    // ack. port is taken only as a number, so "5" leaves it at 1, and priority 1.5 is dropped to
    // 0. rx_wnd becomes rx_window.
    const std::vector<Case> cases = {
        {packetObject({}), "1|0|0|0|0|0"},
        {packetObject({{"ack", true}}), "1|0|1|0|8|0"},
        {packetObject({{"ack_retries", 3}}), "1|0|0|0|3|0"},
        {packetObject({{"ack", true}, {"ack_retries", 2}}), "1|0|1|0|2|0"},
        {packetObject({{"ack", "true"}}), "1|0|0|0|0|0"},
        {packetObject({{"priority", 2}, {"port", "5"}}), "1|2|0|0|0|0"},
        {packetObject({{"port", 7}, {"rx_wnd", 2}, {"priority", 1.5}}), "7|0|0|2|0|0"},
    };
    for (const Case& test : cases) {
        Json::Value request = test.extra;
        request["deveui"] = PACKETS_DEVICE_EUI.text();
        request["data_size"] = 3;
        request["data"] = "AQID";
        // A successful queue returns the new row id, which is always positive here.
        const int64_t id = database->queueDownlink(request);
        ASSERT_LT(0, id);
        EXPECT_EQ(test.expected,
                  value("SELECT port || '|' || priority || '|' || ack || '|' || rx_window || '|' || retry_max || '|'"
                        " || retry_count FROM downlink_queue WHERE id = " + std::to_string(id)))
            << test.extra.toStyledString();
    }
}

TEST_F(StoragePacketsTest, QueuedDownlinkNeedsItsEuiSizeAndData) {
    struct Case {
        Json::Value request;
        const char* message;
    };
    // A request without deveui or data_size is refused. data given as the number 7 counts as
    // missing data. A value that is not an object is refused as missing deveui, the first field
    // checked.
    const std::vector<Case> cases = {
        {packetObject({{"data_size", 3}, {"data", "AQID"}}), "SQL Query failed to queue downlink missing 'deveui'"},
        {packetObject({{"deveui", PACKETS_DEVICE_EUI.text()}, {"data", "AQID"}}), "SQL Query failed to queue downlink missing 'data_size'"},
        {packetObject({{"deveui", PACKETS_DEVICE_EUI.text()}, {"data_size", 3}, {"data", 7}}),
         "SQL Query failed to queue downlink missing 'data'"},
        {Json::Value("not an object"), "SQL Query failed to queue downlink missing 'deveui'"},
    };
    for (const Case& test : cases) {
        LogCapture log;
        EXPECT_EQ(-1, database->queueDownlink(test.request));
        EXPECT_TRUE(log.contains(test.message)) << test.message;
    }
    // None of the refused requests leaves a row behind.
    EXPECT_EQ("0", value("SELECT count(*) FROM downlink_queue"));
}

// Each nasty text is stored and read back exactly. While no device has the EUI, device_id stays
// NULL, which the reader returns as 0. created_at is a 20-character time text.
TEST_F(StoragePacketsTest, QueuedDataIsStoredLiterallyAndLinkedToAKnownDevice) {
    for (const std::string& data : StorageTest::nastyTexts()) queueData(data);
    const std::vector<DownlinkQueueEntry> entries = queue(PACKETS_DEVICE_EUI);
    ASSERT_EQ(StorageTest::nastyTexts().size(), entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        EXPECT_EQ(StorageTest::nastyTexts()[index], entries[index].data);
        EXPECT_EQ(PACKETS_DEVICE_EUI, entries[index].device_eui);
        EXPECT_EQ(0, entries[index].device_id);
        EXPECT_EQ(3, entries[index].data_size);
        EXPECT_EQ(20u, entries[index].created_at.size());
    }
    EXPECT_EQ("0", value("SELECT count(*) FROM downlink_queue WHERE device_id IS NOT NULL"));

    // Once a device with the EUI exists, a newly queued entry takes that device's end_devices id.
    ASSERT_TRUE(database->addDevice(packetObject({{"deveui", PACKETS_DEVICE_EUI.text()}})));
    const int64_t id = queueData("AQID");
    EXPECT_EQ(value("SELECT id FROM end_devices"),
              value("SELECT device_id FROM downlink_queue WHERE id = " + std::to_string(id)));
}

// A delete only removes an entry whose id belongs to the given EUI, so the other device's entry
// survives. An id of -1 removes every entry of that device and leaves the other device's entry in
// place.
TEST_F(StoragePacketsTest, QueuedDownlinkIsDeletedOnlyForItsOwnDevice) {
    const Lora::EUI other("0011223344556688");
    const int64_t first = queueData("1");
    const int64_t second = queueData("2");
    const int64_t foreign = queueData("3", other);

    database->deleteQueuedDownlink(static_cast<int32_t>(foreign), PACKETS_DEVICE_EUI);
    EXPECT_EQ(2u, queue(PACKETS_DEVICE_EUI).size());
    database->deleteQueuedDownlink(static_cast<int32_t>(first), PACKETS_DEVICE_EUI);
    ASSERT_EQ(1u, queue(PACKETS_DEVICE_EUI).size());
    EXPECT_EQ(second, queue(PACKETS_DEVICE_EUI)[0].id);
    queueData("4");
    database->deleteQueuedDownlink(-1, PACKETS_DEVICE_EUI);
    EXPECT_TRUE(queue(PACKETS_DEVICE_EUI).empty());
    EXPECT_EQ(1u, queue(other).size());
}

// Each table gets 105 rows with ids 1..105. A keep count of 0 or a negative one keeps the newest
// 100, so ids 6..105 remain. A count of 3 keeps ids 103..105 in both tables.
TEST_F(StoragePacketsTest, TrimKeepsTheNewestRowsOfEachTable) {
    const std::string fill =
        " (message_type, created_at) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105)"
        " SELECT i % 3, 'now' FROM n;";
    execute("INSERT INTO uplink_packets" + fill);
    execute("INSERT INTO downlink_packets" + fill);
    const std::string counts =
        "SELECT (SELECT count(*) FROM uplink_packets) || '|' || (SELECT min(id) FROM uplink_packets) || '|' ||"
        " (SELECT count(*) FROM downlink_packets) || '|' || (SELECT min(id) FROM downlink_packets)";
    database->trimPackets(0);
    EXPECT_EQ("100|6|100|6", value(counts));
    database->trimPackets(-5);
    EXPECT_EQ("100|6|100|6", value(counts));
    database->trimPackets(3);
    EXPECT_EQ("3|103|3|103", value(counts));
}

// Removing every seventh id leaves gaps, so the newest 150 are not a plain id range. The check
// compares the exact surviving ids with those taken before the trim.
TEST_F(StoragePacketsTest, TrimOfManyRowsDeletesEveryOlderRowBitByBit) {
    // More rows than one delete of the trim takes, with gaps in the ids.
    execute("INSERT INTO uplink_packets (message_type, created_at) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL"
        " SELECT i + 1 FROM n WHERE i < 2345) SELECT i % 3, 'now' FROM n;");
    execute("DELETE FROM uplink_packets WHERE id % 7 = 0;");
    const std::string newest = value("SELECT group_concat(id) FROM (SELECT id FROM uplink_packets ORDER BY id DESC LIMIT 150)");
    database->trimPackets(150);
    EXPECT_EQ(newest, value("SELECT group_concat(id) FROM (SELECT id FROM uplink_packets ORDER BY id DESC)"));
    EXPECT_EQ("0", value("SELECT count(*) FROM downlink_packets"));
}

// deleteJoinRequests removes only uplinks of message_type 0 and leaves downlinks alone.
// deleteDownlinkPackets empties the downlink table, and deleteUplinkPackets then removes the
// remaining uplinks of types 2 and 4.
TEST_F(StoragePacketsTest, PacketDeletesTakeJoinRequestsUplinksAndDownlinksApart) {
    execute("INSERT INTO uplink_packets (message_type, created_at) VALUES (0, 'now'), (2, 'now'), (4, 'now');");
    execute("INSERT INTO downlink_packets (message_type, created_at) VALUES (1, 'now'), (3, 'now');");
    const std::string counts =
        "SELECT (SELECT count(*) FROM uplink_packets) || '|' || (SELECT count(*) FROM downlink_packets)";
    database->deleteJoinRequests();
    EXPECT_EQ("2|2", value(counts));
    EXPECT_EQ("0", value("SELECT count(*) FROM uplink_packets WHERE message_type = 0"));
    database->deleteDownlinkPackets();
    EXPECT_EQ("2|0", value(counts));
    database->deleteUplinkPackets();
    EXPECT_EQ("0|0", value(counts));
}

}  // namespace
