// Join requests from the packet-forwarder entry to the new session: root
// keys, replay protection, refusals, the join accept and the join server.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <mutex>

#include "Device/ProfileLists.h"
#include "Lora/ByteOrder.h"
#include "Lora/JoinRequest.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/ReceivedPacketHandler.h"
#include "MacTestSupport.h"
#include "OpenSslOracle.h"
#include "Util/Base64.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Text.h"

namespace {
namespace JoinRequestCases {

using MacTest::GATEWAY;
using MacTest::GATEWAY_TEXT;
using MacTest::MacFixture;
using MacTest::takeEvents;
using MacTest::takeExchangeResults;
using MacTest::topicsOf;

// Tests the join path from a packet-forwarder entry to a stored session, with OpenSSL as an
// independent reference for the CMAC tags and the AES session keys. The fixture enables the allow
// list for one device and address range, and its hooks capture each join accept and each completed
// join. Each test sends frames through Lora::processReceivedPacket, then checks devices, database
// rows, published events, exchange results and network statistics. The last two tests drive
// Lora::RecentJoinRequests directly to check its ten-minute window and its entry limit.
const Lora::EUI DEV_EUI("00-80-00-00-a0-00-12-34");
const Lora::EUI JOIN_EUI("00-99-99-99-a0-00-00-01");
const std::string APP_KEY_TEXT = "2b3f4c92420bce57e3989dce43c2c7c5";
const Lora::CypherKey APP_KEY(APP_KEY_TEXT);
const std::string DEVICE = DEV_EUI.text();

using Bytes = std::vector<uint8_t>;

// A join request as the device sends it, signed with OpenSSL's CMAC.
Bytes joinRequest(uint16_t devNonce, const Lora::CypherKey& key = APP_KEY, const Lora::EUI& devEui = DEV_EUI) {
    // 0x00 is the join-request MHDR. Both EUIs are then written last byte first, and DevNonce low
    // byte first, so 0x1234 goes out as 0x34 0x12. That makes a 19-byte body before the MIC.
    Bytes frame = {0x00};
    for (int i = 7; i >= 0; --i) frame.push_back(JOIN_EUI.data[i]);
    for (int i = 7; i >= 0; --i) frame.push_back(devEui.data[i]);
    frame.push_back(static_cast<uint8_t>(devNonce));
    frame.push_back(static_cast<uint8_t>(devNonce >> 8));
    uint8_t tag[16];
    // The MIC is the first four bytes of the CMAC over those 19 bytes, which gives a 23-byte
    // frame. Passing a key other than APP_KEY gives a well-formed frame whose MIC the server
    // cannot match.
    OpenSslOracle::Cmac().tag(key.data, frame.data(), frame.size(), tag);
    for (int i = 0; i < 4; ++i) frame.push_back(tag[i]);
    return frame;
}

// The LoRaWAN 1.0 session key of one tag (1 network, 2 application).
Lora::CypherKey referenceKey(uint8_t tag, uint32_t joinNonce, uint32_t netId, uint16_t devNonce) {
    // Elements left out of the initializer are zero, so bytes 9 to 15 pad the block. For example,
    // referenceKey(1, 1, 0x13, 0x1234) encrypts 01 01 00 00 13 00 00 34 12 followed by seven
    // zeros.
    uint8_t block[16] = {tag,
                         static_cast<uint8_t>(joinNonce),
                         static_cast<uint8_t>(joinNonce >> 8),
                         static_cast<uint8_t>(joinNonce >> 16),
                         static_cast<uint8_t>(netId),
                         static_cast<uint8_t>(netId >> 8),
                         static_cast<uint8_t>(netId >> 16),
                         static_cast<uint8_t>(devNonce),
                         static_cast<uint8_t>(devNonce >> 8)};
    uint8_t key[16];
    // One AES-128 block encryption under the root key gives the session key itself, with no
    // further mixing.
    OpenSslOracle::aesBlock(true, APP_KEY.data, 16, block, key);
    return Lora::CypherKey(key);
}

class JoinRequestTest : public MacFixture {
protected:
    void SetUp() override {
        MacFixture::SetUp();
        // Every join case below starts with DEV_EUI listed under APP_KEY. Tests that need a
        // different setup call allowList again.
        allowList(true);
        networkServerConfig()["addressRange"] = MacTest::parseJson(R"({"start": "00000001", "end": "0000ffff"})");
        // The hook keeps a copy of each accept so tests can decrypt it later. Its return value
        // tells the MAC whether queuing succeeded, and one test uses queueAccepts = false to force
        // the dropped path.
        macLinks().queueJoinAccept = [this](Device&, const Lora::Frame& accept) {
            accepts.push_back(Bytes(accept.data, accept.data + accept.length));
            return queueAccepts;
        };
        // Only local joins reach this hook, and only join requests (message type 0). It records
        // the session address so tests can compare it with the device.
        macLinks().completeJoin = [this](Device& device, Lora::ReceivedFrame& frame, bool remote) {
            EXPECT_FALSE(remote);
            EXPECT_EQ(0, frame.messageType());
            completed.push_back(device.getDevAddr());
        };
    }
    void TearDown() override {
        {
            // The 1.0.4 test puts a device profile into the shared list. Clearing it under the
            // list's own mutex stops that profile from leaking into later tests.
            std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
            deviceProfileList().list().clear();
        }
        MacFixture::TearDown();
    }

    // `extra` is spliced into the single device object just before its closing brace, so it must
    // start with a comma, as in `, "device_profile_id": "dp-104"`.
    static void allowList(bool enabled, const std::string& extra = "") {
        networkServerConfig()["whitelist"] = MacTest::parseJson(
            R"({"enabled": )" + std::string(enabled ? "true" : "false") + R"(, "devices": [{"deveui": ")" + DEVICE +
            R"(", "appkey": ")" + APP_KEY_TEXT + "\"" + extra + "}]}");
    }

    FrameVerdict send(const Bytes& frame) {
        // The packet fields and the rxpk JSON below describe the same reception: 868100000 Hz is
        // 868.1 MHz, SF9 at 125 kHz is "SF9BW125", and snr 55 goes with lsnr 5.5. The tests
        // therefore see the same radio values from both views.
        ReceivedPacket packet;
        packet.gatewayEui = GATEWAY;
        packet.receivedAtMs = monotonicMs();
        packet.tmst = 2000;
        packet.frequency = 868100000;
        packet.bandwidth = 125;
        packet.spreadingFactor = 9;
        packet.rssi = -70;
        packet.snr = 55;
        packet.crcGood = true;
        std::copy(frame.begin(), frame.end(), packet.payload);
        packet.payloadLength = static_cast<uint16_t>(frame.size());
        const std::string text = R"({"tmst":2000,"freq":868.1,"datr":"SF9BW125","rssi":-70,"lsnr":5.5,"data":")" +
                                 base64Encode(frame.data(), frame.size(), true) + "\"}";
        rapidjson::Document rxpk;
        rxpk.Parse(text.c_str());
        // Refused joins still come back with rejected false. Refusals show up in the exchange
        // results, events and counters, not in this verdict.
        return Lora::processReceivedPacket(packet, rxpk);
    }

    std::shared_ptr<Device> onlyDevice() {
        const auto devices = list->devices();
        // Returns null when there are no devices or more than one, so ASSERT_TRUE on the result
        // also proves that exactly one session exists.
        return devices.size() == 1 ? devices[0] : nullptr;
    }

    std::vector<Bytes> accepts;
    std::vector<uint32_t> completed;
    bool queueAccepts = true;
};

TEST_F(JoinRequestTest, AnAllowListedDeviceJoinsWithTheReferenceSessionKeys) {
    ASSERT_FALSE(send(joinRequest(0x1234)).rejected);

    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    const uint32_t devAddr = device->getDevAddr();
    // With NetID 0x13, the top seven address bits are 0x13 << 25 = 0x26000000. Every allocated
    // address must carry that prefix.
    EXPECT_EQ(0x26000000u, devAddr & 0xFE000000u);
    const Lora::CypherKey networkKey = referenceKey(1, 1, 0x13, 0x1234);
    const Lora::CypherKey applicationKey = referenceKey(2, 1, 0x13, 0x1234);
    EXPECT_EQ(networkKey, device->getFNwkSIntKey());
    EXPECT_EQ(applicationKey, device->getAppSEncKey());
    EXPECT_EQ((DatabaseTest::Rows{{std::to_string(devAddr), networkKey.text(), applicationKey.text()}}),
              rows("SELECT dev_addr, fnwk_sint_key, app_senc_key FROM sessions;"));
    // 4660 is DevNonce 0x1234 in decimal. app_nonce 1 shows that the first join of the device uses
    // JoinNonce 1.
    EXPECT_EQ((DatabaseTest::Rows{{"4660", "1"}}), rows("SELECT nonce, app_nonce FROM nonces;"));
    EXPECT_EQ("DEFAULT-CLASS-A", device->getNetworkProfileId());

    const std::vector<MacTest::Event> events = takeEvents();
    EXPECT_EQ((std::vector<std::string>{"lora/" + DEVICE + "/join_request", "lora/" + DEVICE + "/packet_recv",
                                        std::string("lora/") + GATEWAY_TEXT + "/" + DEVICE + "/packet_recv"}),
              topicsOf(events));
    const std::string payload = events[0].payload;
    // The event payload must begin with the rxpk fields and end with the join fields. The later
    // EXPECT_EQ shows that the device packet_recv event carries the identical text.
    EXPECT_EQ(0u, payload.find(R"({"tmst":2000,"freq":868.1,)")) << payload;
    EXPECT_NE(std::string::npos, payload.find(R"(","deveui":")" + DEVICE + R"(","joineui":")" + JOIN_EUI.text() +
                                              R"(","nonce":4660,"gweui":")" + GATEWAY_TEXT + "\"}"))
        << payload;
    EXPECT_EQ(payload, events[1].payload);

    // The device opens the accept with the AES encryption of its root key.
    ASSERT_EQ(1u, accepts.size());
    Bytes accept = accepts[0];
    // 17 bytes is an accept without a CFList; 33 bytes is one with a CFList. Each 16-byte block
    // after the MHDR is handled separately.
    ASSERT_TRUE(accept.size() == 17 || accept.size() == 33) << accept.size();
    EXPECT_EQ(0x20, accept[0]);
    for (std::size_t at = 1; at < accept.size(); at += 16)
        OpenSslOracle::aesBlock(true, APP_KEY.data, 16, accept.data() + at, accept.data() + at);
    // After opening, bytes 1 to 6 are JoinNonce 1 and NetID 0x13, each three bytes low byte first.
    // DevAddr follows at offset 7 and DLSettings at offset 11, so RxDelay sits at offset 12.
    EXPECT_EQ((Bytes{0x01, 0x00, 0x00, 0x13, 0x00, 0x00}), Bytes(accept.begin() + 1, accept.begin() + 7));
    EXPECT_EQ(devAddr, Lora::readUint32LE(accept.data() + 7));
    EXPECT_EQ(1, accept[12]);  // RxDelay
    uint8_t tag[16];
    OpenSslOracle::Cmac().tag(APP_KEY.data, accept.data(), accept.size() - 4, tag);
    EXPECT_EQ(Bytes(tag, tag + 4), Bytes(accept.end() - 4, accept.end()));

    EXPECT_EQ(std::vector<uint32_t>{devAddr}, completed);
    EXPECT_EQ(std::vector<std::string>{"Success"}, takeExchangeResults());
    EXPECT_EQ(1u, networkStatistics().rx_joins);
}

TEST_F(JoinRequestTest, NoKeyReachesTheLogEvenAtTraceLevel) {
    DatabaseTest::LogCapture log;
    ASSERT_FALSE(send(joinRequest(0x0303)).rejected);
    // The second request uses a key the server does not hold, so the failure path is logged as
    // well.
    ASSERT_FALSE(send(joinRequest(0x0304, Lora::CypherKey(std::string("000102030405060708090a0b0c0d0e0f")))).rejected);
    // Keys are compared lowercased, so a key printed in capital hex would still be caught.
    const std::string text = NRV::Text::toLowerCase(log.text());
    // Requiring "joinreq" proves that the capture really holds join logging; otherwise the absence
    // checks below would pass on an empty log.
    ASSERT_NE(std::string::npos, text.find("joinreq")) << text;
    for (const std::string& key :
         {APP_KEY_TEXT, referenceKey(1, 1, 0x13, 0x0303).text(), referenceKey(2, 1, 0x13, 0x0303).text()})
        EXPECT_EQ(std::string::npos, text.find(key)) << key;
}

TEST_F(JoinRequestTest, AReplayedJoinRequestIsRefusedAlsoAfterTheRecentRecordIsGone) {
    const Bytes request = joinRequest(0x0101);
    ASSERT_FALSE(send(request).rejected);
    // The second send is caught by the recent-request record. The third, below, is caught only by
    // the stored nonce, because the record has been cleared by then.
    ASSERT_FALSE(send(request).rejected);
    // Ten minutes later the recent record has gone; the used DevNonce stays.
    Lora::recentJoinRequests().clear();
    ASSERT_FALSE(send(request).rejected);
    EXPECT_EQ((std::vector<std::string>{"Success", "Duplicate Dev Nonce", "Duplicate Dev Nonce"}),
              takeExchangeResults());
    EXPECT_EQ(2u, networkStatistics().rx_join_dups);
    EXPECT_EQ(1u, completed.size());

    // A fresh DevNonce joins again, with the next JoinNonce.
    ASSERT_FALSE(send(joinRequest(0x0102)).rejected);
    EXPECT_EQ(std::vector<std::string>{"Success"}, takeExchangeResults());
    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(referenceKey(1, 2, 0x13, 0x0102), device->getFNwkSIntKey());
    // Every received join request counts toward rx_joins, duplicates included, which gives three
    // plus one.
    EXPECT_EQ(4u, networkStatistics().rx_joins);
}

TEST_F(JoinRequestTest, RefusedRequestsArePublishedCountedAndRecordedOnly) {
    const Lora::CypherKey otherKey(std::string("000102030405060708090a0b0c0d0e0f"));
    const struct {
        const char* name;
        Bytes frame;
        const char* result;
    } cases[] = {
        {"listed with another key", joinRequest(7, otherKey), "MICFailed"},
        {"not listed", joinRequest(7, APP_KEY, Lora::EUI("00-00-00-00-00-00-00-99")), "UnknownDevEUI"},
        {"all-ones DevEUI", joinRequest(7, APP_KEY, Lora::EUI("ff-ff-ff-ff-ff-ff-ff-ff")), "Invalid DevEUI"},
        {"all-zero DevEUI", joinRequest(7, APP_KEY, Lora::EUI("00-00-00-00-00-00-00-00")), "Invalid DevEUI"},
    };
    // Each refused case publishes only the join_request event. It creates no device and no session
    // row, as checked after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(send(c.frame).rejected);
        EXPECT_EQ(std::vector<std::string>{c.result}, takeExchangeResults());
        const std::vector<MacTest::Event> events = takeEvents();
        ASSERT_EQ(1u, events.size());
        EXPECT_NE(std::string::npos, events[0].topic.find("/join_request"));
    }
    // All four refused frames count as received joins. Only two of them raise rx_joins_nok_mic.
    EXPECT_EQ(4u, networkStatistics().rx_joins);
    EXPECT_EQ(2u, networkStatistics().rx_joins_nok_mic);
    EXPECT_EQ(0u, list->size());
    EXPECT_EQ("0", value("SELECT count(*) FROM sessions;"));

    // A forged request does not block the device's genuine one.
    ASSERT_FALSE(send(joinRequest(7)).rejected);
    EXPECT_EQ(std::vector<std::string>{"Success"}, takeExchangeResults());
}

TEST_F(JoinRequestTest, TrafficFiltersRefuseByJoinEuiFirst) {
    networkServerConfig()["trafficManager"] = MacTest::parseJson(
        R"({"enabled": true, "join_eui_filters": ["00-00-00-00-00-00-00-01"],
            "dev_eui_filters": ["00-00-00-00-00-00-00-02"]})");
    // Neither filter list matches this device, yet the result names the Join EUI filter, which
    // shows that filter is checked first.
    ASSERT_FALSE(send(joinRequest(1)).rejected);
    EXPECT_EQ(std::vector<std::string>{"Failed Join EUI Filter"}, takeExchangeResults());

    networkServerConfig()["trafficManager"]["join_eui_filters"] = Json::Value(Json::arrayValue);
    ASSERT_FALSE(send(joinRequest(1)).rejected);
    EXPECT_EQ(std::vector<std::string>{"Failed Dev EUI Filter"}, takeExchangeResults());

    // A two-element array inside dev_eui_filters acts as an inclusive low–high range, and DEV_EUI
    // 00-80-00-00-a0-00-12-34 falls inside it. DevNonce 1 still succeeds here, so filtered
    // requests did not use up the nonce.
    networkServerConfig()["trafficManager"]["dev_eui_filters"][1] =
        MacTest::parseJson(R"(["00-80-00-00-a0-00-00-00", "00-80-00-00-a0-00-ff-ff"])");
    ASSERT_FALSE(send(joinRequest(1)).rejected);
    EXPECT_EQ(std::vector<std::string>{"Success"}, takeExchangeResults());
}

TEST_F(JoinRequestTest, ALocalJoinIsReportedToTheCloudWhenAsked) {
    std::vector<std::string> reports;
    macLinks().sendCloudRequest = [&](const std::string& report) {
        reports.push_back(report);
        return true;
    };
    macLinks().gatewaySerial = "GW-77";
    networkServerConfig()["lora"]["rx1DatarateOffset"] = 9;
    networkServerConfig()["lora"]["rx2Datarate"] = -3;
    networkServerConfig()["network"]["vendorId"] = "acme";
    networkServerConfig()["network"]["kelpEnabled"] = true;
    // Having kelpEnabled alone sends no report; kelpLocalJoinMetadata must also be set.
    ASSERT_FALSE(send(joinRequest(0x0501)).rejected);
    EXPECT_TRUE(reports.empty());

    networkServerConfig()["network"]["kelpLocalJoinMetadata"] = true;
    ASSERT_FALSE(send(joinRequest(0x0502)).rejected);
    ASSERT_EQ(1u, reports.size());
    const Json::Value report = MacTest::parseJson(reports[0]);
    EXPECT_EQ(std::string("m1/gateways/") + GATEWAY_TEXT + "/join_requests", report["path"].asString());
    EXPECT_EQ(GATEWAY_TEXT, report["request"]["id"].asString());
    EXPECT_EQ("join_requests", report["request"]["data"]["type"].asString());
    const Json::Value& attributes = report["request"]["data"]["attributes"];
    EXPECT_EQ(DEVICE, attributes["dev_eui"].asString());
    EXPECT_EQ(JOIN_EUI.text(), attributes["join_eui"].asString());
    EXPECT_EQ(0x0502, attributes["dev_nonce"].asInt());
    // This is the second successful join of the device, so its JoinNonce is 2.
    EXPECT_EQ(2u, attributes["app_nonce"].asUInt());
    EXPECT_EQ("GW-77", attributes["brisal_serial"].asString());
    const Json::Value& request = attributes["request_msg"];
    EXPECT_EQ(uint64ToHex(onlyDevice()->getDevAddr(), 8), request["DevAddr"].asString());
    // Offset 9 sets bit 7; the RX2 datarate counts by its absolute value.
    EXPECT_EQ("93", request["DLSettings"].asString());
    EXPECT_EQ(0x13u, request["HNetID"].asUInt());
    const Json::Value& radio = request["VSExtension"]["Object"];
    EXPECT_EQ("SF9BW125", radio["datr"].asString());
    EXPECT_DOUBLE_EQ(868.1, radio["freq"].asDouble());
    EXPECT_DOUBLE_EQ(5.5, radio["lsnr"].asDouble());
    EXPECT_EQ(-70, radio["rssi"].asInt());
    EXPECT_EQ("acme", request["VSExtension"]["VendorID"].asString());
    EXPECT_EQ("Success", attributes["response_msg"]["Result"]["ResultCode"].asString());
}

TEST_F(JoinRequestTest, LocalJoinServerJoinsTakeTheConfiguredDefaultProfiles) {
    // With the allow list off, the key comes from the network section. That key is APP_KEY again,
    // so the usual reference keys still apply.
    allowList(false);
    networkServerConfig()["network"]["eui"] = JOIN_EUI.plainText();
    networkServerConfig()["network"]["key"] = APP_KEY_TEXT;
    networkServerConfig()["network"]["defaultProfile"] = "np-1";
    networkServerConfig()["network"]["defaultDeviceProfile"] = "dp-1";
    ASSERT_FALSE(send(joinRequest(9)).rejected);
    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ("np-1", device->getNetworkProfileId());
    EXPECT_EQ("dp-1", device->getDeviceProfileId());
    EXPECT_EQ(referenceKey(2, 1, 0x13, 9), device->getAppSEncKey());
}

TEST_F(JoinRequestTest, WithoutALocalKeyTheJoinServerGetsTheRequestAndAReservedAddress) {
    allowList(false);
    int handOvers = 0;
    // The hook runs in place of a local join. It receives the parsed request fields and the event
    // payload, where nonce 66 is 0x0042.
    macLinks().requestJoinFromServer = [&](JoinServerHandOver& handOver) {
        ++handOvers;
        EXPECT_EQ(DEV_EUI, handOver.devEui);
        EXPECT_EQ(JOIN_EUI, handOver.joinEui);
        EXPECT_EQ(0x0042, handOver.devNonce);
        EXPECT_EQ(0x26000000u, handOver.devAddr & 0xFE000000u);
        // reserveAddress refuses an address that is already reserved, which proves the hand-over
        // address is held before the join server answers.
        EXPECT_FALSE(list->reserveAddress(handOver.devAddr));
        EXPECT_NE(std::string::npos, handOver.eventPayload.find("\"nonce\":66"));
    };
    ASSERT_FALSE(send(joinRequest(0x0042)).rejected);
    EXPECT_EQ(1, handOvers);
    // No exchange result and no device exist yet, because both wait for the join server's answer.
    EXPECT_TRUE(takeExchangeResults().empty());
    EXPECT_EQ(0u, list->size());
}

TEST_F(JoinRequestTest, AJoinAcceptThatCannotBeQueuedStillLeavesTheNewSession) {
    queueAccepts = false;
    ASSERT_FALSE(send(joinRequest(0x0203)).rejected);
    EXPECT_EQ((std::vector<std::string>{"lora/" + DEVICE + "/join_request", "lora/" + DEVICE + "/packet_recv",
                                        std::string("lora/") + GATEWAY_TEXT + "/" + DEVICE + "/packet_recv",
                                        "lora/" + DEVICE + "/down_dropped"}),
              topicsOf(takeEvents()));
    EXPECT_EQ(std::vector<std::string>{"Dropped"}, takeExchangeResults());
    EXPECT_TRUE(completed.empty());
    // The session row is written before the accept is queued, so a failed queue leaves the session
    // in place while skipping completeJoin.
    EXPECT_EQ(referenceKey(1, 1, 0x13, 0x0203).text(), value("SELECT fnwk_sint_key FROM sessions;"));
}

TEST_F(JoinRequestTest, LoRaWan104DevicesMustCountTheirDevNonceUp) {
    DeviceProfileRow profile;
    profile.id = 3;
    profile.device_profile_id = "dp-104";
    profile.mac_version = "1.0.4";
    {
        std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
        deviceProfileList().list().replace(std::make_shared<DeviceProfile>(profile));
    }
    allowList(true, R"(, "device_profile_id": "dp-104")");
    ASSERT_FALSE(send(joinRequest(10)).rejected);
    // For a device whose profile says 1.0.4, DevNonce 5 after 10 is refused as a duplicate even
    // though 5 was never used.
    ASSERT_FALSE(send(joinRequest(5)).rejected);
    EXPECT_EQ((std::vector<std::string>{"Success", "Duplicate Dev Nonce"}), takeExchangeResults());

    // Without the profile the device counts as LoRaWAN 1.0: any unused
    // DevNonce will do.
    allowList(true);
    {
        std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
        deviceProfileList().list().clear();
    }
    ASSERT_FALSE(send(joinRequest(4)).rejected);
    EXPECT_EQ(std::vector<std::string>{"Success"}, takeExchangeResults());
}

TEST(RecentJoinRequests, RemembersTenMinutesAndForgetsOldEntriesAsNewOnesComeIn) {
    Lora::RecentJoinRequests recent;
    const uint64_t start = 1000000;
    recent.record(JOIN_EUI, DEV_EUI, 7, start);
    // The window is 600000 ms: 599000 ms after recording is still recent, and 601000 ms is not.
    EXPECT_TRUE(recent.isRecent(JOIN_EUI, DEV_EUI, 7, start + 599000));
    EXPECT_FALSE(recent.isRecent(JOIN_EUI, DEV_EUI, 7, start + 601000));
    // An entry matches only on all three of JoinEUI, DevEUI and nonce; a different nonce or a
    // different JoinEUI misses.
    EXPECT_FALSE(recent.isRecent(JOIN_EUI, DEV_EUI, 8, start));
    EXPECT_FALSE(recent.isRecent(DEV_EUI, DEV_EUI, 7, start));

    for (uint16_t nonce = 100; nonce < 200; ++nonce) recent.record(JOIN_EUI, DEV_EUI, nonce, start + 300000);
    EXPECT_EQ(101u, recent.size());
    // Recording after the ten minutes drops what has aged.
    recent.record(JOIN_EUI, DEV_EUI, 300, start + 601000);
    EXPECT_EQ(101u, recent.size());
    // At +901000 the hundred entries from +300000 are 601000 ms old and go. Only the +601000 entry
    // and this new one remain.
    recent.record(JOIN_EUI, DEV_EUI, 301, start + 901000);
    EXPECT_EQ(2u, recent.size());
}

TEST(RecentJoinRequests, NeverHoldsMoreThanItsLimit) {
    Lora::RecentJoinRequests recent;
    for (uint32_t i = 0; i < Lora::RecentJoinRequests::MAX_ENTRIES + 10; ++i)
        recent.record(JOIN_EUI, Lora::EUI::fromValue(i >> 16), static_cast<uint16_t>(i), 1000);
    EXPECT_EQ(Lora::RecentJoinRequests::MAX_ENTRIES, recent.size());
    // The oldest went first.
    EXPECT_FALSE(recent.isRecent(JOIN_EUI, Lora::EUI::fromValue(0), 0, 1000));
    // Entry i = 65536 is DevEUI 1 with nonce 0. It survives only while MAX_ENTRIES + 10 exceeds
    // 65536.
    EXPECT_TRUE(recent.isRecent(JOIN_EUI, Lora::EUI::fromValue(1), 0, 1000));
}

}  // namespace JoinRequestCases
}  // namespace
