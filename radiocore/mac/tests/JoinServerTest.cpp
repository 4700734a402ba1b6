// Joins through the remote join server, against a stand-in HTTP server: the
// request and its headers, the answers that make a session and those that
// do not, the deadline, and the HTTP client underneath.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Database/NetworkStatistics.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkLinks.h"
#include "Device/ProfileLists.h"
#include "Device/SchedulingLinks.h"
#include "HttpStandIn.h"
#include "JoinTestSupport.h"
#include "Lora/GatewayReports.h"
#include "Lora/JoinRequest.h"
#include "Lora/JoinServer.h"
#include "Lora/JoinServerLog.h"
#include "Lora/RecentJoinRequests.h"
#include "Process/ProcessIdentity.h"
#include "Process/SharedHttp.h"
#include "SchedulingTestSupport.h"
#include "TestRoot.h"
#include "Util/HexText.h"
#include "Util/HttpJson.h"
#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

namespace {
namespace JoinServerCases {

using GatewayTest::GATEWAY_A;
using GatewayTest::parseJson;
using JoinTest::DEV_EUI;
using JoinTest::JOIN_EUI;

// Tests the remote join path against a local HTTP server that the fixture starts.
// JoinServerRequest receives a hand-over, POSTs the JoinReq with serial, timestamp and hash
// headers, and turns the answer into a session with a queued accept, or into an exchange record
// and counters. The fixture wires the device list, downlink and scheduling links, process identity
// and the shared HTTP handle, and TearDown undoes that wiring in reverse order. The later tests
// drive the token, device-information conversion and curlJsonRequest directly: methods, header
// members, size limit, TLS and logging.
const char* const JOIN_PATH = "/api/m1/joinreq";
const char* const NETWORK_KEY = "000102030405060708090a0b0c0d0e0f";
const char* const APPLICATION_KEY = "f0e0d0c0b0a090807060504030201000";
// The 34 hex digits encode 17 bytes, which is the accept size a session takes without a CFList.
const char* const JOIN_ACCEPT = "20a1a2a3a4a5a6a7a8a9aaabacadaeafb0";  // 17 bytes, as the join server built them
// This becomes the process's gateway identity, and the x-api-hash header is the SHA-256 of it
// joined with the timestamp and path.
const char* const CREDENTIAL = "6f1c2d3e-0000-4000-8000-123456789abcSN-42";
// The prefix 0x26 carries NetID 0x13, which matches the fixture's netID setting.
constexpr uint32_t DEV_ADDR = 0x26000042;

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One-shot digest through EVP; length receives the digest size, which is 32 bytes for SHA-256.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return bytesToHex(digest, length, true);
}

std::string jsonText(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }

// Builds the smallest answer that makes a session: a Success code, both session keys and the
// accept. The defaults leave out the vendor extension, so configured defaults apply.
Json::Value successAnswer(const std::string& networkKey = NETWORK_KEY,
                          const std::string& applicationKey = APPLICATION_KEY,
                          const std::string& joinAccept = JOIN_ACCEPT) {
    Json::Value answer(Json::objectValue);
    answer["Result"]["ResultCode"] = "Success";
    answer["NwkSKey"]["AESKey"] = networkKey;
    answer["AppSKey"]["AESKey"] = applicationKey;
    answer["PHYPayload"] = joinAccept;
    return answer;
}

Json::Value refusal(const std::string& code, const std::string& description) {
    Json::Value answer(Json::objectValue);
    answer["Result"]["ResultCode"] = code;
    answer["Result"]["Description"] = description;
    return answer;
}

class JoinServerTest : public GatewayTest::GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        setKey("lora", "netID", "000013");
        // Duty-cycle limits are switched off so that the queued accept can always be booked into a
        // window.
        setKey("test", "disableDutyCycle", true);
        setKey("network", "joinServer", server.url(JOIN_PATH));
        setKey("network", "vendorId", "acme");
        networkServerConfig()["addressRange"] = parseJson(R"({"start": "00000001", "end": "0000ffff"})");
        // An enabled-false allow list with no devices leaves no local key, so joins go to the join
        // server.
        networkServerConfig()["whitelist"] = parseJson(R"({"enabled": false, "devices": []})");
        list = std::make_unique<DeviceMemoryList>(false);
        // The global current list points at the fixture's list. TearDown clears it before freeing
        // the list, so the global never points at a destroyed list.
        setCurrentDeviceList(list.get());
        listGateway(GATEWAY_A);
        connectDownlinkSide(macLinks());
        connectSchedulingSide(macLinks(), downlinkLinks());
        macLinks().gateways = &currentGatewayView();
        // The real process identity is saved and restored in TearDown, because SetUp changes its
        // serial, credential and card EUI.
        m_savedIdentity = processIdentity();
        processIdentity().gatewaySerial = "SN-42";
        processIdentity().gatewayIdentity = CREDENTIAL;
        // This card EUI is what the request body reports as GwEUI.
        processIdentity().cardEui = 0x00800000A0009999ull;
        ASSERT_TRUE(createSharedHttp());
        // One test switches the cloud gateway off. Both SetUp and TearDown switch it back on, so
        // no test starts with it disabled.
        gatewayReportSettings().cloudGatewayEnabled = true;
        resetNetworkStatistics();
        // Records left by earlier tests are discarded, so exchangeResults sees only this test's
        // records.
        Lora::takeJoinServerExchanges();
        Lora::recentJoinRequests().clear();
    }
    void TearDown() override {
        releaseSharedHttp();
        gatewayReportSettings().cloudGatewayEnabled = true;
        processIdentity() = m_savedIdentity;
        downlinkLinks() = DownlinkLinks();
        setCurrentDeviceList(nullptr);
        list.reset();
        GatewayFixture::TearDown();
    }

    // The hand-over of a request that no local key answered, taken up
    // `agoMs` ago, with `devAddr` reserved for it.
    void ask(uint64_t agoMs = 0, uint32_t devAddr = DEV_ADDR, uint16_t devNonce = 7) {
        // Clearing both values each time stops a previous ask from leaking into the checks. The
        // test reads `response` after the call returns.
        request = Json::Value();
        response = Json::Value();
        frame = JoinTest::joinRequestFrame(devNonce);
        JoinServerHandOver handOver{*frame,  request,  response,           eventPayload, devAddr, DEV_EUI,
                                    JOIN_EUI, devNonce, monotonicMs() - agoMs, elapsedMs};
        JoinServerRequest(handOver);
    }

    std::vector<std::string> exchangeResults() {
        std::vector<std::string> results;
        // Taking the records also empties the log. Only the "result" member of each record is
        // kept.
        for (const std::string& text : Lora::takeJoinServerExchanges()) results.push_back(parseJson(text)["result"].asString());
        return results;
    }

    std::shared_ptr<Device> onlyDevice() {
        const auto devices = list->devices();
        return devices.size() == 1 ? devices[0] : nullptr;
    }

    HttpStandIn::Server server;
    std::unique_ptr<DeviceMemoryList> list;
    std::unique_ptr<Lora::ReceivedFrame> frame;
    Json::Value request;
    Json::Value response;
    std::string eventPayload = R"({"deveui":"00-80-00-00-a0-00-12-34"})";
    uint64_t elapsedMs = 0;

private:
    ProcessIdentity m_savedIdentity;
};

TEST_F(JoinServerTest, ASuccessfulAnswerInstallsTheSessionAndQueuesTheAcceptAsItCame) {
    Json::Value answer = successAnswer();
    Json::Value& object = answer["VSExtension"]["Object"];
    object["ApplicationNetwork"]["EUI"] = "00-80-00-00-a0-00-00-02";
    Json::Value& endDevice = object["EndDevice"];
    endDevice["ClassType"] = "C";
    endDevice["DeviceProfileID"] = "dp-9";
    endDevice["DeviceProfileUUID"] = "uuid-dp-9";
    endDevice["NetworkProfileID"] = "np-9";
    endDevice["NetworkProfileUUID"] = "uuid-np-9";
    endDevice["Name"] = "\"meter\"";
    endDevice["ProductID"] = "P-7";
    // Status 201 also counts as success, because curlJsonRequest returns 0 for it as well.
    server.answer(201, jsonText(answer));

    DatabaseTest::LogCapture log;
    // Through the join path: no local key fits, so the join server is asked.
    std::unique_ptr<Lora::ReceivedFrame> joinRequest = JoinTest::joinRequestFrame(0x0042);
    // ProcessJoinRequest finds no local key and hands over to the join server, so the whole path
    // through address reservation runs.
    ProcessJoinRequest(*joinRequest, joinRequest->rxpk());

    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(Lora::CypherKey(std::string(NETWORK_KEY)), device->getFNwkSIntKey());
    EXPECT_EQ(Lora::CypherKey(std::string(APPLICATION_KEY)), device->getAppSEncKey());
    EXPECT_EQ("00-80-00-00-a0-00-00-02", device->session().appeui.text());
    EXPECT_EQ(JOIN_EUI, device->session().joineui);
    EXPECT_EQ("np-9", device->getNetworkProfileId());
    EXPECT_EQ("dp-9", device->getDeviceProfileId());
    // The quotes around the name in the answer are removed before it is stored.
    EXPECT_EQ("meter", device->information().name);
    EXPECT_EQ("P-7", device->information().product_id);

    const auto& queue = device->transmitController().queue();
    ASSERT_EQ(1u, queue.size());
    EXPECT_TRUE(queue.front().joinResponse);
    // The accept is queued byte for byte as the join server built it, not rebuilt locally.
    EXPECT_EQ(JOIN_ACCEPT, bytesToHex(queue.front().data, queue.front().length, true));
    ASSERT_EQ(1u, SchedulingTest::bookedWindows().size());
    EXPECT_EQ(device->getDevAddr(), SchedulingTest::bookedWindows()[0].devAddr);
    const std::vector<GatewayTest::Event> events = GatewayTest::takeEvents();
    const auto joined = std::find_if(events.begin(), events.end(),
                                     [](const GatewayTest::Event& e) { return e.topic.find("/joined") != std::string::npos; });
    ASSERT_NE(events.end(), joined);
    EXPECT_NE(std::string::npos, joined->payload.find(R"("name":"meter")"));
    // A join made by the join server is published with remote true, unlike the local joins that
    // reach completeJoin.
    EXPECT_NE(std::string::npos, joined->payload.find(R"("remote":true)"));

    // The records this server lacks are asked of the cloud service.
    std::vector<std::string> paths;
    for (const Json::Value& cloud : cloudRequests) paths.push_back(cloud["path"].asString());
    // Each record is asked for once, in this order. The profiles are requested by their UUIDs, not
    // by their IDs.
    EXPECT_EQ((std::vector<std::string>{"m1/application_networks/00-80-00-00-a0-00-00-02",
                                        "m1/device_profiles/uuid-dp-9", "m1/network_profiles/uuid-np-9"}),
              paths);

    // The request as the join server got it.
    const std::vector<HttpStandIn::Request> received = server.requests();
    ASSERT_EQ(1u, received.size());
    const HttpStandIn::Request& sent = received[0];
    EXPECT_EQ("POST", sent.method);
    EXPECT_EQ(JOIN_PATH, sent.path);
    EXPECT_EQ("application/json", sent.headers.at("accept"));
    EXPECT_EQ("application/json", sent.headers.at("content-type"));
    EXPECT_EQ("utf-8", sent.headers.at("charsets"));
    EXPECT_EQ("SN-42", sent.headers.at("x-api-serial"));
    const std::string timestamp = sent.headers.at("x-api-timestamp");
    UtcTimeRecord parsed;
    EXPECT_TRUE(parseIsoTime(parsed, timestamp)) << timestamp;
    // The hash covers only the path part of the URL, not the host or port of the local server.
    EXPECT_EQ(sha256Hex(CREDENTIAL + timestamp + JOIN_PATH), sent.headers.at("x-api-hash"));
    const Json::Value body = parseJson(sent.body);
    // Token and timestamp travel only as headers, never inside the JSON body.
    EXPECT_FALSE(body.isMember("token"));
    EXPECT_FALSE(body.isMember("timestamp"));
    EXPECT_EQ("JoinReq", body["MessageType"].asString());
    EXPECT_GE(body["TransactionID"].asInt(), 0);
    EXPECT_EQ(0, body["SenderID"].asInt());
    EXPECT_EQ(DEV_EUI.plainText(), body["DevEUI"].asString());
    EXPECT_EQ(uint64ToHex(device->getDevAddr(), 8), body["DevAddr"].asString());
    EXPECT_EQ(bytesToHex(joinRequest->data, joinRequest->length, true), body["PHYPayload"].asString());
    EXPECT_EQ("1.0", body["ProtocolVersion"].asString());
    EXPECT_EQ("1.0.2", body["MACVersion"].asString());
    EXPECT_EQ(0x13u, body["HNetID"].asUInt());
    EXPECT_EQ(1, body["RxDelay"].asInt());
    EXPECT_EQ("00", body["DLSettings"].asString());
    EXPECT_EQ("acme", body["VSExtension"]["VendorID"].asString());
    const Json::Value& radio = body["VSExtension"]["Object"];
    EXPECT_EQ("00800000a0009999", radio["GwEUI"].asString());
    EXPECT_EQ("SN-42", radio["GwSerial"].asString());
    EXPECT_EQ(-70, radio["RSSI"].asInt());
    EXPECT_DOUBLE_EQ(5.5, radio["LSNR"].asDouble());
    EXPECT_DOUBLE_EQ(868.1, radio["freq"].asDouble());
    EXPECT_EQ("SF9BW125", radio["datr"].asString());

    // Neither the keys nor the token are logged or kept in the exchange log.
    const std::deque<std::string> records = Lora::takeJoinServerExchanges();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Success", parseJson(records[0])["result"].asString());
    // The x-api-hash value acts as the token here, so it must stay out of the log and out of the
    // exchange record too.
    const std::string token = sent.headers.at("x-api-hash");
    for (const std::string& secret : {std::string(NETWORK_KEY), std::string(APPLICATION_KEY), token}) {
        EXPECT_EQ(std::string::npos, NRV::Text::toLowerCase(log.text()).find(secret)) << secret;
        EXPECT_EQ(std::string::npos, records[0].find(secret)) << secret;
    }
    // The statistics lock is held to the end of the test, while the response-time list is read.
    NRV::LockGuard guard(networkStatistics().lock);
    EXPECT_EQ(1u, networkStatistics().joinResponseTimes.size());
}

TEST_F(JoinServerTest, AnswersThatMakeNoSessionAreRecordedAndCountedAsTheyDeserve) {
    using Counter = uint32_t NetworkStatistics::*;
    // 30 hex digits give 15 bytes, one short of a key.
    const std::string shortKey(30, 'a');
    const std::string notHex = "zz0102030405060708090a0b0c0d0e0f";
    const struct {
        const char* name;
        int status;
        std::string body;
        const char* record;  // "" when nothing is recorded
        // When the counter is null nothing is checked, so those cases assert only the absence of a
        // record and of a session.
        Counter counter;     // raised by one; null when none is
    } cases[] = {
        {"keys missing", 200, R"({"Result": {"ResultCode": "Success"}, "PHYPayload": ")" + std::string(JOIN_ACCEPT) + "\"}",
         "Invalid Response", &NetworkStatistics::rx_joins_nok},
        {"key of 30 digits", 200, jsonText(successAnswer(shortKey)), "Invalid Response", &NetworkStatistics::rx_joins_nok},
        {"key not hex", 200, jsonText(successAnswer(NETWORK_KEY, notHex)), "Invalid Response",
         &NetworkStatistics::rx_joins_nok},
        {"accept of 16 bytes", 200, jsonText(successAnswer(NETWORK_KEY, APPLICATION_KEY, std::string(32, '2'))),
         "Invalid Response", &NetworkStatistics::rx_joins_nok},
        {"accept of odd length", 200, jsonText(successAnswer(NETWORK_KEY, APPLICATION_KEY, std::string(35, '2'))),
         "Invalid Response", &NetworkStatistics::rx_joins_nok},
        {"accept missing", 200, jsonText(successAnswer(NETWORK_KEY, APPLICATION_KEY, "")), "Invalid Response",
         &NetworkStatistics::rx_joins_nok},
        {"MIC failed", 200, jsonText(refusal("MICFailed", "")), "MICFailed", &NetworkStatistics::rx_joins_nok_mic},
        {"unknown device", 200, jsonText(refusal("UnknownDevEUI", "")), "UnknownDevEUI",
         &NetworkStatistics::rx_joins_nok_unk},
        {"nonce refused", 200, jsonText(refusal("JoinReqFailed", "Dev Nonce used")), "JoinReqFailed",
         &NetworkStatistics::rx_joins_nok_nonce},
        {"gateway refused", 200, jsonText(refusal("JoinReqFailed", "Gateway not allowed")), "JoinReqFailed",
         &NetworkStatistics::rx_joins_nok_gw},
        {"join refused", 200, jsonText(refusal("JoinReqFailed", "No")), "JoinReqFailed", &NetworkStatistics::rx_joins_nok},
        {"another code about the nonce", 200, jsonText(refusal("InvalidNonce", "")), "Duplicate Dev Nonce",
         &NetworkStatistics::rx_joins_nok},
        {"no result", 200, "{}", "", nullptr},
        {"result not an object", 200, R"({"Result": "Success"})", "", nullptr},
        {"result code not a text", 200, R"({"Result": {"ResultCode": 1}})", "", nullptr},
        {"an array", 200, "[1, 2]", "", nullptr},
        {"not JSON", 200, "Success!", "", &NetworkStatistics::rx_joins_nok_mic},
        {"HTTP error", 500, jsonText(successAnswer()), "", &NetworkStatistics::rx_joins_nok_mic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Statistics are reset for each case, so each counter check counts just this case's one
        // answer.
        resetNetworkStatistics();
        server.answer(c.status, c.body);
        ask();
        const std::vector<std::string> records = exchangeResults();
        if (*c.record == '\0') {
            EXPECT_TRUE(records.empty());
        } else {
            EXPECT_EQ(std::vector<std::string>{c.record}, records);
        }
        if (c.counter != nullptr) {
            EXPECT_EQ(1u, networkStatistics().*c.counter);
        }
        EXPECT_EQ(0u, list->size());
        EXPECT_EQ("0", DatabaseTest::value(database->connection(), "SELECT count(*) FROM sessions;"));
        EXPECT_TRUE(SchedulingTest::bookedWindows().empty());
    }
}

TEST_F(JoinServerTest, AnUnreachableJoinServerRejectsTheJoin) {
    std::string closedUrl;
    {
        // The server is destroyed at the end of this scope, so its URL afterwards points at a port
        // with nobody listening.
        HttpStandIn::Server gone;
        closedUrl = gone.url(JOIN_PATH);
    }
    setKey("network", "joinServer", closedUrl);
    ask();
    // A failed transfer leaves the response null. It raises rx_joins_nok_mic but writes no
    // exchange record.
    EXPECT_TRUE(response.isNull());
    EXPECT_EQ(1u, networkStatistics().rx_joins_nok_mic);
    EXPECT_TRUE(exchangeResults().empty());
    EXPECT_EQ(0u, list->size());
}

TEST_F(JoinServerTest, AnAnswerAfterTheSecondWindowDeadlineIsDroppedAsTooLate) {
    server.answer(200, jsonText(successAnswer()));
    ask(5600);  // deadline: 5000 + 1000 - 500 ms
    EXPECT_GE(elapsedMs, 5600u);
    const std::vector<GatewayTest::Event> events = GatewayTest::takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("lora/" + DEV_EUI.text() + "/down_dropped", events[0].topic);
    // The error text carries the measured elapsed time, so it is built from elapsedMs rather than
    // a fixed number.
    EXPECT_EQ("{\"error\":\"Join Response too late, " + std::to_string(elapsedMs) + " ms\"}", events[0].payload);
    EXPECT_EQ(1u, networkStatistics().rx_joins_too_late);
    EXPECT_EQ(1u, networkStatistics().tx_joins_dropped);
    EXPECT_TRUE(exchangeResults().empty());
    EXPECT_EQ(0u, list->size());
}

TEST_F(JoinServerTest, AListedDeviceKeepsItsAddressAndTakesTheNewKeys) {
    server.answer(200, jsonText(successAnswer()));
    ask(0, DEV_ADDR, 7);
    ASSERT_TRUE(onlyDevice());

    Json::Value answer = successAnswer(APPLICATION_KEY, NETWORK_KEY);
    answer["VSExtension"]["Object"]["ApplicationNetwork"]["EUI"] = "0080000000000077";
    server.answer(200, jsonText(answer));
    // The second join reserves DEV_ADDR + 1, yet the device already listed keeps DEV_ADDR. Its
    // keys are replaced, swapped here.
    ask(0, DEV_ADDR + 1, 8);
    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(DEV_ADDR, device->getDevAddr());
    EXPECT_EQ(Lora::CypherKey(std::string(APPLICATION_KEY)), device->getFNwkSIntKey());
    // An EUI given as 16 plain digits is stored and shown in the dashed form.
    EXPECT_EQ("00-80-00-00-00-00-00-77", device->session().appeui.text());
    // One row shows that the second join updated the device's session instead of adding a row.
    EXPECT_EQ((DatabaseTest::Rows{{"1"}}), rows("SELECT remote_join FROM sessions;"));
    EXPECT_EQ((std::vector<std::string>{"Success", "Success"}), exchangeResults());
}

TEST_F(JoinServerTest, WithoutTheVendorExtensionTheConfiguredDefaultsApply) {
    setKey("network", "AppEUI", "0080000000000007");
    setKey("network", "defaultProfile", "np-default");
    setKey("network", "defaultDeviceProfile", "dp-default");
    server.answer(200, jsonText(successAnswer()));
    ask();
    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ("00-80-00-00-00-00-00-07", device->session().appeui.text());
    EXPECT_EQ("np-default", device->getNetworkProfileId());
    EXPECT_EQ("dp-default", device->getDeviceProfileId());
    // Without a vendor extension there are no profile UUIDs to fetch, so nothing is asked of the
    // cloud.
    EXPECT_TRUE(cloudRequests.empty());
}

TEST_F(JoinServerTest, NothingIsSentWhileTheCloudServiceHasTheGatewayDisabled) {
    gatewayReportSettings().cloudGatewayEnabled = false;
    ask();
    // With the cloud gateway disabled the join server is not called at all, and no exchange record
    // is written.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(exchangeResults().empty());
}

TEST(JoinServerToken, IsTheHashOfCredentialTimestampAndTheApiPartOfTheUrl) {
    const std::string timestamp = "2024-05-01T10:00:00.123456Z";
    // Only the URL from "/api/" onward enters the hash, so the "/x" before it is dropped.
    EXPECT_EQ(sha256Hex("cred" + timestamp + "/api/m1/joinreq"),
              joinServerToken("cred", timestamp, "https://js.example.com/x/api/m1/joinreq"));
    // Without "/api/" the hash is taken over nothing at all.
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
              joinServerToken("cred", timestamp, "https://js.example.com/joinreq"));
}

TEST(JoinServerAnswer, DeviceInformationTakesTextsWithoutQuotesAndDefaultsToClassA) {
    const Json::Value endDevice =
        parseJson(R"({"SerialNumber": "S\"N\"1", "ProductID": 42, "Name": "meter", "FirmwareVersion": "2.0"})");
    Json::Value info(Json::objectValue);
    convertEndDeviceInfo(endDevice, info);
    // Escaped quotes are removed from texts ("S\"N\"1" becomes "SN1"). A non-text ProductID and a
    // missing HardwareVersion both become "", and class_type falls back to "A".
    EXPECT_EQ(parseJson(R"({"serial_number": "SN1", "product_id": "", "name": "meter", "hardware_version": "",
                            "firmware_version": "2.0", "class_type": "A"})"),
              info);
    Json::Value classC = parseJson(R"({"class_type": "C"})");
    // A class_type already in the target is kept rather than reset to "A".
    convertEndDeviceInfo(endDevice, classC);
    EXPECT_EQ("C", classC["class_type"].asString());
}

class HttpJsonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(createSharedHttp()); }
    void TearDown() override { releaseSharedHttp(); }
    HttpStandIn::Server server;
};

TEST_F(HttpJsonTest, MethodsAndHeaderMembersTravelAsAsked) {
    server.answer(200, R"({"ok": true})");
    // brisal_serial, token and timestamp are moved out of the body into the x-api-serial,
    // x-api-hash and x-api-timestamp headers. Only "value" stays in the body.
    Json::Value request = parseJson(R"({"brisal_serial": "SN-9", "token": "abc", "timestamp": "t1", "value": 3})");
    Json::Value response;
    EXPECT_EQ(0, curlJsonRequest(sharedHttp(), server.url("/put"), request, response, true, "PUT"));
    EXPECT_TRUE(response["ok"].asBool());
    EXPECT_EQ(0, curlJsonRequest(sharedHttp(), server.url("/get"), request, response, true, "GET"));

    const std::vector<HttpStandIn::Request> received = server.requests();
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ("PUT", received[0].method);
    EXPECT_EQ("SN-9", received[0].headers.at("x-api-serial"));
    EXPECT_EQ("abc", received[0].headers.at("x-api-hash"));
    EXPECT_EQ("t1", received[0].headers.at("x-api-timestamp"));
    EXPECT_EQ(parseJson(R"({"value": 3})"), parseJson(received[0].body));
    EXPECT_EQ("GET", received[1].method);
    EXPECT_TRUE(received[1].body.empty());

    // Any other status is the result, with no answer.
    server.answer(404, R"({"ok": false})");
    EXPECT_EQ(404, curlJsonRequest(sharedHttp(), server.url("/post"), request, response, true, "POST"));
    EXPECT_TRUE(response.isNull());
}

// A body longer than any answer is not held: the call fails as a transfer
// that broke, and the next one is served as usual.
TEST_F(HttpJsonTest, AnAnswerLongerThanTheLimitFailsTheCall) {
    // The body is the limit's worth of characters plus the JSON around them, so it is always over
    // JSON_MESSAGE_MAX_BYTES.
    server.answer(200, R"({"a": ")" + std::string(NRV::JSON_MESSAGE_MAX_BYTES, 'x') + R"("})");
    Json::Value response;
    EXPECT_EQ(-1, curlJsonRequest(sharedHttp(), server.url("/long"), Json::Value(Json::objectValue), response, true,
                                  "POST"));
    EXPECT_TRUE(response.isNull());

    server.answer(200, R"({"ok": true})");
    // A second call on the same shared handle still works after the failed one.
    EXPECT_EQ(0, curlJsonRequest(sharedHttp(), server.url("/short"), Json::Value(Json::objectValue), response, true,
                                 "POST"));
    EXPECT_TRUE(response["ok"].asBool());
}

// The TLS settings apply to every URL that names "https:", also to a plain
// address that sends the client on to an HTTPS one.
TEST_F(HttpJsonTest, TlsSettingsFollowEveryUrlThatNamesHttps) {
    const HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/http-json-tls"));
    HttpStandIn::Server secure(certificates);
    secure.answer(200, R"({"ok": true})");
    const std::string target = secure.url("/joinreq");
    server.answer(302, "");
    // The plain server answers 302 and points the client at the HTTPS URL, so TLS settings must
    // apply to the redirected request too.
    server.setExtraHeaders({"Location: " + target});
    const std::string onward = server.url("/go?to=" + target);
    const std::string trusted = R"({"joinServerCheck": true, "joinServerCertFile": ")" + certificates.caFile + "\"}";

    const struct Case {
        const char* name;
        std::string network;
        std::string url;
        int result;
    } cases[] = {
        {"verified against the configured authority", trusted, onward, 0},
        {"verification off", R"({"joinServerCheck": false})", onward, 0},
        {"no authority configured: the system's own do not know this one", R"({"joinServerCheck": true})", onward, -1},
        {"scheme in capitals", trusted, "HTTPS" + target.substr(5), 0},
    };
    // Each case overwrites the network section, so the whole configuration is saved here and
    // restored after the loop.
    const Json::Value saved = networkServerConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        networkServerConfig()["network"] = parseJson(c.network);
        Json::Value response;
        EXPECT_EQ(c.result, curlJsonRequest(sharedHttp(), c.url, Json::Value(Json::objectValue), response, true, "GET"));
        // The answer is filled only when the call succeeds, so "ok" is true exactly in the cases
        // that return 0.
        EXPECT_EQ(c.result == 0, response["ok"].asBool());
    }
    networkServerConfig() = saved;
}

// The log names the method of each call and traces its URL, body and
// answer; every content encoding the client can decode is offered.
TEST_F(HttpJsonTest, TheLogNamesTheMethodAndTracesTheCall) {
    // The print level and console logging are restored before the file is read, so later tests are
    // not left logging to this file at trace level.
    const int level = NRV::Logger::getPrintLevel();
    NRV::Testing::writeBoardFile("/var/log/http.log", "");
    ASSERT_TRUE(NRV::Logger::setup(NRV::Logger::FILE, NRV::Paths::map("/var/log/http.log")));
    NRV::Logger::setPrintLevel(NRV::Logger::TRACE_LEVEL);
    Json::Value response;

    server.answer(200, "not json");
    // An answer that is not JSON still returns 0. The response stays null and the failure is only
    // traced.
    EXPECT_EQ(0, curlJsonRequest(sharedHttp(), server.url("/put"), parseJson(R"({"value": 3})"), response, true,
                                 "PUT"));
    EXPECT_TRUE(response.isNull());
    server.answer(500, "broken");
    EXPECT_EQ(500, curlJsonRequest(sharedHttp(), server.url("/post"), parseJson("{}"), response, true, "POST"));
    // Keys in a body or an answer are traced masked.
    const std::string secret = "00112233445566778899aabbccddeeff";
    server.answer(201, R"({"NwkSKey": ")" + secret + R"("})");
    // The secret appears in both the request body and the answer. The caller still receives it
    // unchanged, as the next check shows.
    EXPECT_EQ(0, curlJsonRequest(sharedHttp(), server.url("/key"), parseJson(R"({"appKey": ")" + secret + R"("})"),
                                 response, true, "POST"));
    EXPECT_EQ(secret, response["NwkSKey"].asString());
    NRV::Logger::flush();
    NRV::Logger::setup(NRV::Logger::CONSOLE);
    NRV::Logger::setPrintLevel(level);

    const std::string log = NRV::Testing::readBoardFile("/var/log/http.log");
    for (const std::string& line :
         {"TRACE Server URL: [" + server.url("/put") + "]", std::string("TRACE request body: {"),
          std::string("TRACE PUT code: 200 response:[not json]"),
          std::string("TRACE PUT code: 200 Unable parse text as JSON [not json]"),
          std::string("ERROR POST failed CODE:500 BODY:[broken]"), std::string("TRACE POST code: 201 response:[")}) {
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    }
    // The secret must be absent from the whole file, so neither the traced body nor the traced
    // answer may show it unmasked.
    EXPECT_EQ(std::string::npos, log.find(secret)) << log;
    const std::vector<HttpStandIn::Request> received = server.requests();
    ASSERT_EQ(3u, received.size());
    EXPECT_NE(std::string::npos, received[0].header("accept-encoding").find("gzip")) << received[0].header("accept-encoding");
}

}  // namespace JoinServerCases
}  // namespace
