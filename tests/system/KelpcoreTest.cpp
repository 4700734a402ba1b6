// kelpcore with a real broker and a stand-in cloud service over HTTPS: a
// relay datagram becomes one signed call, its answer comes back on
// "lora/kelp"; tries, the circuit breaker, keep-alives, a broker restart,
// the end on SIGTERM and the ways start-up refuses to run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "HttpStandIn.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace KelpcoreCases {

using namespace NRV::Testing;

// Both are board paths and are mapped when handed to kelpcore.
const char* const CONFIG_PATH = "/etc/kelpcore.conf";
const char* const LOG_PATH = "/var/log/kelpcore-test.log";
const char* const FORCED_CA_PATH = "/etc/ssl/certs/DigiCert_Global_Root_CA.pem";
const char* const GATEWAY_KEY = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
const char* const DEVICE_ID = "0012345678";
// This is the text hashed into x-api-hash ahead of the timestamp and the path.
const char* const IDENTITY = "00112233-4455-6677-8899-aabbccddeeff0012345678";
// The cloud sees this path behind the /api/ prefix.
const char* const CHECK_IN = "m1/gateways/0011223344556677/check_in";
// This bounds each wait for a log line, a reply or a port. STOP_GRACE_MS bounds how long stop
// waits for kelpcore to end.
const int EVENT_TIMEOUT_MS = 30000;
const int STOP_GRACE_MS = 10000;

// EVP_Digest writes length bytes, 32 for SHA-256, and each byte becomes two lowercase hex digits,
// giving 64 characters. pair has room for two digits plus the terminator.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Matches do not overlap, because the search resumes after the whole match: occurrences("aaa",
    // "aa") is 1.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A relay request datagram.
std::string relayRequest(const std::string& path, const Json::Value& body, const char* method = nullptr) {
    // method is added only when given. Without it the relay sends POST, as
    // MethodsAsTheRequestNamesThem shows.
    Json::Value request(Json::objectValue);
    request["path"] = path;
    request["request"] = body;
    if (method != nullptr) request["method"] = method;
    Json::StreamWriterBuilder writer;
    // Empty indentation makes the writer emit no whitespace.
    // TheLargestLoopbackDatagramIsRelayedWhole sizes its body on that.
    writer["indentation"] = "";
    return Json::writeString(writer, request);
}

class KelpcoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that share a process share the root: each counts its own lines.
        writeBoardFile(LOG_PATH, "");
        // The service's CA stands where kelpcore is made to look for it.
        writeBoardFile(FORCED_CA_PATH, fileText(certificates.caFile));
        // device_info supplies DEVICE_ID, which becomes x-api-serial when a request names no
        // serial.
        writeBoardFile("/var/run/config/device_info.json",
                       std::string(R"({"deviceId": ")") + DEVICE_ID + R"(", "uuid": "ffffffffffffffffffffffffffffffff"})");
        // The broker starts first, then a subscriber on lora/#, so every reply and keep-alive is
        // recorded from before kelpcore starts.
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(messages.start(broker.port(), "lora/#"));
        // A free UDP port is picked for each test and used as kelpcore's relay port.
        relayPort = freePort(true);
    }

    void TearDown() override {
        // Only a kelpcore that is still running is stopped here. It must exit 0 within the grace
        // time and must have logged its closing line.
        if (kelpcore && kelpcore->isRunning()) {
            EXPECT_EQ(0, kelpcore->stop(STOP_GRACE_MS)) << log();
            EXPECT_NE(std::string::npos, log().find("Program closing")) << log();
        }
    }

    Json::Value configuration() {
        Json::Value config;
        config["log"]["level"] = 60;
        config["udp"]["kelpPort"] = relayPort;
        config["network"]["gatewayKey"] = GATEWAY_KEY;
        config["network"]["kelpServer"] = cloud.url("/api/");
        // Start-up forces verification on, whatever the file says.
        config["network"]["joinServerCheck"] = false;
        config["mqtt"]["enabled"] = true;
        config["mqtt"]["host"] = "127.0.0.1";
        config["mqtt"]["port"] = broker.port();
        return config;
    }

    // The configuration is written with the default, indented writer, and kelpcore reads it from
    // CONFIG_PATH.
    void writeConfiguration(const Json::Value& config) { writeBoardFile(CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), config)); }

    // Each run by its own name keeps an output file of its own.
    std::unique_ptr<Process> launch(const std::vector<std::string>& arguments, const std::string& name = "kelpcore") {
        // name gives each Process its own output file, which StartUpRefusals needs for its five
        // runs and its version run.
        std::vector<std::string> argv = {builtProgram("kelpcore/kelpcore")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::unique_ptr<Process>(new Process(name, argv));
    }

    // Starts kelpcore and waits until its relay loop listens.
    void start(const Json::Value& config) {
        writeConfiguration(config);
        kelpcore = launch({"-c", NRV::Paths::map(CONFIG_PATH), "-l", LOG_PATH});
        // The log line shows the relay thread started, and holding the port shows its socket is
        // bound, so the next datagram sent is not lost.
        ASSERT_TRUE(waitForLog("Start KelpReceiveFunction thread")) << log();
        ASSERT_TRUE(waitFor([this] { return holdsPort(kelpcore->pid(), relayPort, Transport::UDP); }, EVENT_TIMEOUT_MS)) << log();
    }

    std::string log() const {
        // The log file plus everything the process wrote since it started, shown on failures.
        return readBoardFile(LOG_PATH) + (kelpcore ? "\n--- output ---\n" + kelpcore->outputSinceStart() : std::string());
    }

    bool waitForLog(const std::string& text, std::size_t count = 1) {
        // The log is polled until text occurs at least count times, for example count 2 for the
        // second circuit trip.
        return waitFor([&] { return occurrences(readBoardFile(LOG_PATH), text) >= count; }, EVENT_TIMEOUT_MS);
    }

    void send(const std::string& datagram) {
        // Each datagram gets a new socket, which is closed before the send is checked so that a
        // failed check still releases it.
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(relayPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
        // A short send fails the test.
        ASSERT_EQ(static_cast<ssize_t>(datagram.size()), sent);
    }

    // This filters everything the lora/# subscriber has received since SetUp, keeping the order of
    // arrival.
    std::vector<MqttSubscriber::Message> on(const std::string& topic) {
        std::vector<MqttSubscriber::Message> found;
        for (const MqttSubscriber::Message& message : messages.messages())
            if (message.topic == topic) found.push_back(message);
        return found;
    }

    std::vector<Json::Value> replies() {
        std::vector<Json::Value> found;
        for (const MqttSubscriber::Message& message : on("lora/kelp")) found.push_back(parseJsonBody(message.payload));
        return found;
    }

    // This waits for at least count replies, not exactly count, so tests that need an exact number
    // check it afterwards.
    bool waitForReplies(std::size_t count) {
        return waitFor([&] { return replies().size() >= count; }, EVENT_TIMEOUT_MS);
    }

    HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/cloud-tls"));
    // certificates is declared first, so it already exists when cloud is built with it.
    HttpStandIn::Server cloud{certificates};
    MosquittoRig broker;
    MqttSubscriber messages;
    int relayPort = 0;
    std::unique_ptr<Process> kelpcore;
};

TEST_F(KelpcoreTest, ARequestBecomesOneSignedCallAndItsAnswerIsPublished) {
    start(configuration());
    // The answer is set after start and before the first datagram, so both calls get it.
    cloud.answer(200, R"({"interval": 60})");
    Json::Value body;
    body["gateway"] = "0011223344556677";
    send(relayRequest(CHECK_IN, body));
    // The second request names its own serial and also carries token and timestamp. All three must
    // be left out of the forwarded body, and the serial must become the x-api-serial header.
    body["brisal_serial"] = "SN-OTHER";
    body["token"] = "from the sender";
    body["timestamp"] = "from the sender";
    send(relayRequest(CHECK_IN, body));
    ASSERT_TRUE(waitForReplies(2)) << log();

    const std::vector<HttpStandIn::Request> calls = cloud.requests();
    ASSERT_EQ(2u, calls.size());
    const char* const serials[] = {DEVICE_ID, "SN-OTHER"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const HttpStandIn::Request& call = calls[i];
        EXPECT_EQ("POST", call.method);
        EXPECT_EQ(std::string("/api/") + CHECK_IN, call.path);
        EXPECT_EQ(serials[i], call.header("x-api-serial"));
        const std::string timestamp = call.header("x-api-timestamp");
        EXPECT_TRUE(std::regex_match(timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)"))) << timestamp;
        // The expected hash is the SHA-256 of IDENTITY, then the timestamp header, then the full
        // path including /api/.
        EXPECT_EQ(sha256Hex(IDENTITY + timestamp + "/api/" + CHECK_IN), call.header("x-api-hash"));
        EXPECT_EQ("application/json", call.header("content-type"));
        EXPECT_EQ("application/json", call.header("accept"));
        const Json::Value sent = parseJsonBody(call.body);
        EXPECT_EQ("0011223344556677", sent["gateway"].asString());
        for (const char* member : {"token", "timestamp", "brisal_serial"}) EXPECT_FALSE(sent.isMember(member)) << member;

        const Json::Value reply = replies()[i];
        EXPECT_EQ("POST", reply["method"].asString());
        EXPECT_EQ(CHECK_IN, reply["path"].asString());
        // Each reply echoes the method, the path and the call's timestamp, and carries the cloud's
        // answer under result.
        EXPECT_EQ(timestamp, reply["timestamp"].asString());
        EXPECT_EQ(60, reply["result"]["interval"].asInt());
    }

    // Not retained: a late subscriber gets only what is published after it.
    MqttSubscriber late;
    // This subscriber starts after both replies were published, so the marker published next must
    // be the only message it gets.
    ASSERT_TRUE(late.start(broker.port(), "lora/kelp"));
    std::string output;
    ASSERT_EQ(0, NRV::System::execute("mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-t",
                                                        "lora/kelp", "-m", "marker"},
                                      output));
    ASSERT_TRUE(waitFor([&] { return !late.messages().empty(); }, EVENT_TIMEOUT_MS));
    ASSERT_EQ(1u, late.messages().size());
    EXPECT_EQ("marker", late.messages()[0].payload);
    EXPECT_FALSE(late.messages()[0].retained);

    // The configuration dump keeps the key out of the log.
    const std::string text = readBoardFile(LOG_PATH);
    // The configuration file says false, but the dump must show true because start-up forces it
    // on.
    EXPECT_NE(std::string::npos, text.find("\"joinServerCheck\" : true")) << text;
    // "AA:BB:CC" is a piece of GATEWAY_KEY.
    EXPECT_EQ(std::string::npos, text.find("AA:BB:CC")) << "gateway key logged";
    EXPECT_EQ(std::string::npos, text.find(IDENTITY)) << "identity logged";
}

TEST_F(KelpcoreTest, MethodsAsTheRequestNamesThem) {
    start(configuration());
    // Only an exact "GET" is sent as GET, and only that call goes without a body. Lowercase "get"
    // and "DELETE" are sent as POST, while the reply still reports the method as named, or POST
    // when none was named.
    const struct {
        const char* method;
        const char* sentAs;
        bool hasBody;
    } cases[] = {{nullptr, "POST", true}, {"GET", "GET", false}, {"get", "POST", true},
                 {"DELETE", "POST", true}, {"PUT", "PUT", true}};
    Json::Value body;
    body["n"] = 1;
    // All five requests go out back to back. Calls and replies are then matched by index.
    for (const auto& test : cases) send(relayRequest("m1/methods", body, test.method));
    ASSERT_TRUE(waitForReplies(5)) << log();
    const std::vector<HttpStandIn::Request> calls = cloud.requests();
    ASSERT_EQ(5u, calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const char* named = cases[i].method != nullptr ? cases[i].method : "(none)";
        EXPECT_EQ(cases[i].sentAs, calls[i].method) << named;
        EXPECT_EQ(cases[i].hasBody, !calls[i].body.empty()) << named;
        EXPECT_EQ(cases[i].method != nullptr ? cases[i].method : "POST", replies()[i]["method"].asString()) << named;
    }
}

TEST_F(KelpcoreTest, TheAnswerDecidesTheTries) {
    start(configuration());
    // The 503 must give a logged failure after a single call and no reply. The 202 with an empty
    // body must be relayed with a null result.
    cloud.queueAnswers({{503, "busy"}, {202, ""}});
    send(relayRequest("m1/unavailable", Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForLog("Curl call failed m1/unavailable")) << log();
    EXPECT_EQ(1u, cloud.requestCount());

    send(relayRequest("m1/accepted", Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForReplies(1)) << log();
    EXPECT_EQ(2u, cloud.requestCount());
    EXPECT_TRUE(replies()[0]["result"].isNull());
    EXPECT_EQ("m1/accepted", replies()[0]["path"].asString());

    // A refused connection is tried three times, with pauses between.
    cloud.closePort();
    // With the port closed, every try fails to connect. That should give three tries and two retry
    // markers, with still only the one reply from before.
    send(relayRequest("m1/refused", Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForLog("Curl call failed m1/refused")) << log();
    const std::string text = readBoardFile(LOG_PATH);
    EXPECT_EQ(3u, occurrences(text, "CURL call to Server failed")) << text;
    EXPECT_EQ(2u, occurrences(text, "----- retry -----")) << text;
    EXPECT_EQ(1u, replies().size());
}

// radiocore and tidewatch drop a "lora/kelp" message longer than 1 MiB or
// nested deeper than 64 levels unread: an answer whose reply they would drop
// fails the call instead of counting as relayed.
TEST_F(KelpcoreTest, AnAnswerWhoseReplyItsReadersWouldDropFailsTheCall) {
    start(configuration());
    // Compact, well within what a call takes; indented in the reply, over 1 MiB.
    std::string wide = "[[1]";
    while (wide.size() < 600932) wide += ",[1]";
    // The loop stops at the first size that is not below 600932. "[[1]" is 4 characters and each
    // ",[1]" adds 4, so 150232 additions reach 600932, and the closing bracket makes 600933.
    wide += "]";
    ASSERT_EQ(600933u, wide.size());
    const struct {
        const char* path;
        std::string answer;
        const char* refusal;
    } cases[] = {
        {"m1/long", wide, "WARNING Cloud answer not relayed, too long"},
        // Within the readers' 64 levels, but the reply wraps it in one more.
        {"m1/deep", std::string(64, '[') + std::string(64, ']'), "WARNING Cloud answer not relayed, too deep"},
        {"m1/deeper", std::string(65, '[') + std::string(65, ']'), "WARNING Cloud answer not relayed, too deep"},
    };
    // Each of these answers comes back as 200, yet the call must count as failed and its refusal
    // must be logged.
    for (const auto& test : cases) {
        cloud.answer(200, test.answer);
        send(relayRequest(test.path, Json::Value(Json::objectValue)));
        EXPECT_TRUE(waitForLog(std::string("Curl call failed ") + test.path)) << test.path;
        const std::string text = readBoardFile(LOG_PATH);
        EXPECT_NE(std::string::npos, text.find(test.refusal)) << test.path;
    }
    // Replies go out in order: once this one is there, no earlier one is on its way.
    cloud.answer(200, "{}");
    send(relayRequest("m1/after", Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForReplies(1)) << log();
    // Every message on lora/kelp must be the m1/after reply, so no refused reply was published.
    for (const MqttSubscriber::Message& message : on("lora/kelp")) {
        EXPECT_EQ("m1/after", parseJsonBody(message.payload)["path"].asString())
            << message.payload.size() << " bytes: " << message.payload.substr(0, 100);
    }
    // One try each: the same answer would come again.
    EXPECT_EQ(4u, cloud.requestCount());
}

TEST_F(KelpcoreTest, ServiceIsVerifiedAgainstTheForcedCaFileOnly) {
    // The file named in the configuration holds the right CA, the forced
    // path another one: the call must fail.
    const HttpStandIn::TestCertificates other =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/other-tls"));
    // This overwrites the CA that SetUp put at the forced path.
    writeBoardFile(FORCED_CA_PATH, fileText(other.caFile));
    Json::Value config = configuration();
    config["network"]["joinServerCertFile"] = certificates.caFile;
    start(config);
    send(relayRequest(CHECK_IN, Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForLog(std::string("Curl call failed ") + CHECK_IN)) << log();
    EXPECT_EQ(0u, cloud.requestCount());
    EXPECT_TRUE(replies().empty());
}

TEST_F(KelpcoreTest, FailuresOpenTheCircuitAndASuccessClosesIt) {
    Json::Value config = configuration();
    // Three failures open the circuit, and it stays open for breakerTime, 1000 ms.
    config["kelp"]["breakerThreshold"] = 3;
    config["kelp"]["breakerTime"] = 1000;
    start(config);
    cloud.answer(503, "busy");
    for (int i = 0; i < 3; ++i) send(relayRequest("m1/fail" + std::to_string(i), Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForLog("Circuit is broken, too many failed requests, backoff")) << log();
    // There must be exactly three calls, because the circuit opened on the third failure.
    ASSERT_EQ(3u, cloud.requestCount());

    cloud.answer(200, "{}");
    send(relayRequest("m1/after", Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForReplies(1)) << log();
    const std::vector<HttpStandIn::Request> calls = cloud.requests();
    // m1/after was held back while the circuit was open, and the gap between the last two calls
    // shows it.
    ASSERT_EQ(4u, calls.size());
    // Held back for the whole back-off (1000 ms at least, plus the margin).
    EXPECT_GE(calls[3].arrivedAt - calls[2].arrivedAt, std::chrono::milliseconds(1500));

    // Closed again, with the first back-off: the next trip waits under 2 s.
    cloud.answer(503, "busy");
    // After the success, the second trip's back-off must again be the first one.
    for (int i = 0; i < 3; ++i) send(relayRequest("m1/again" + std::to_string(i), Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForLog("Circuit is broken", 2)) << log();
    const std::string text = readBoardFile(LOG_PATH);
    // Every "backoff N ms" in the log, from both trips, must be under 2000.
    const std::regex backoff("backoff (\\d+) ms");
    for (auto match = std::sregex_iterator(text.begin(), text.end(), backoff); match != std::sregex_iterator(); ++match)
        EXPECT_LT(std::stoul((*match)[1]), 2000u) << text;
}

TEST_F(KelpcoreTest, SigtermWhileTheCircuitIsOpenEndsAtOnce) {
    Json::Value config = configuration();
    config["kelp"]["breakerThreshold"] = 1;
    // A single failure opens the circuit for 600000 ms, ten minutes. stop must still end kelpcore
    // within STOP_GRACE_MS, 10 s, and signal 15, SIGTERM, must be logged.
    config["kelp"]["breakerTime"] = 600000;
    start(config);
    cloud.answer(503, "busy");
    send(relayRequest("m1/fail", Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForLog("Circuit is broken")) << log();
    EXPECT_EQ(0, kelpcore->stop(STOP_GRACE_MS)) << log();
    EXPECT_NE(std::string::npos, log().find("Program closing")) << log();
    EXPECT_NE(std::string::npos, log().find("Shutdown signal received 15")) << log();
}

TEST_F(KelpcoreTest, TheLargestLoopbackDatagramIsRelayedWhole) {
    start(configuration());
    const std::string frame = relayRequest("m1/big", Json::Value(Json::objectValue));
    Json::Value body;
    // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
    // header. frame is the datagram with an empty body. The blob adds the 11 characters of
    // {"blob":""} less the 2 braces frame already has, plus the blob itself, so its length is
    // 65507 - frame.size() - 11 + 2.
    body["blob"] = std::string(65507 - frame.size() - std::string("{\"blob\":\"\"}").size() + 2, 'x');
    const std::string datagram = relayRequest("m1/big", body);
    ASSERT_EQ(65507u, datagram.size());
    send(datagram);
    ASSERT_TRUE(waitForReplies(1)) << log();
    ASSERT_EQ(1u, cloud.requestCount());
    // The blob must reach the cloud unchanged.
    EXPECT_EQ(body["blob"], parseJsonBody(cloud.requests()[0].body)["blob"]);
}

TEST_F(KelpcoreTest, KeepsTheBrokerLinkAndDeliversRepliesQueuedWhileItWasDown) {
    start(configuration());
    // One at once, then about every 5 s.
    ASSERT_TRUE(waitFor([&] { return on("lora/kelp_keepalive").size() >= 3; }, EVENT_TIMEOUT_MS)) << log();
    // The first keep-alive has an empty payload.
    EXPECT_TRUE(on("lora/kelp_keepalive")[0].payload.empty());

    broker.stop();
    for (int i = 0; i < 3; ++i) send(relayRequest("m1/queued" + std::to_string(i), Json::Value(Json::objectValue)));
    // All three calls reach the cloud while the broker is down, so their replies have to wait
    // inside kelpcore.
    ASSERT_TRUE(cloud.waitForRequests(3, EVENT_TIMEOUT_MS)) << log();
    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(waitForReplies(3)) << log();
    std::vector<Json::Value> delivered = replies();
    ASSERT_EQ(3u, delivered.size());
    // The replies must arrive in the order the requests were sent.
    for (int i = 0; i < 3; ++i) EXPECT_EQ("m1/queued" + std::to_string(i), delivered[i]["path"].asString());
    EXPECT_NE(std::string::npos, readBoardFile(LOG_PATH).find("MQTT disconnected NET: 0 KELP: 1")) << log();

    // And it goes on relaying on the new link.
    send(relayRequest("m1/after", Json::Value(Json::objectValue)));
    ASSERT_TRUE(waitForReplies(4)) << log();
}

// With "console" set the log file's lines are copied to the console.
TEST_F(KelpcoreTest, ConsoleSettingCopiesTheLogToTheConsole) {
    Json::Value config = configuration();
    config["log"]["console"] = true;
    start(config);
    const std::string line = "INFO Lora KELP Server started, version";
    // The line is already in the log file when start returns. Its copy on the console is waited
    // for.
    EXPECT_NE(std::string::npos, readBoardFile(LOG_PATH).find(line)) << log();
    EXPECT_TRUE(waitFor([&] { return kelpcore->outputSinceStart().find(line) != std::string::npos; }, EVENT_TIMEOUT_MS))
        << log();
}

TEST_F(KelpcoreTest, StartUpRefusals) {
    const std::string config = NRV::Paths::map(CONFIG_PATH);
    const struct {
        const char* name;
        std::function<void(Json::Value&)> change;  // null: no configuration file
        std::vector<std::string> extraArguments;
        int status;
        const char* logged;
    } cases[] = {
        {"missing configuration", nullptr, {}, 1, "Configuration file not found ["},
        {"MQTT disabled", [](Json::Value& c) { c["mqtt"]["enabled"] = false; }, {}, 0, "MQTT must be enabled."},
        {"section not an object", [](Json::Value& c) { c["kelp"] = 5; }, {}, 1,
         "Configuration section \"kelp\" must be a JSON object"},
        {"no identity", [](Json::Value& c) { c["network"]["gatewayKey"] = "not hex"; }, {}, 1,
         "Cannot build the gateway identity"},
        {"value option last", [](Json::Value&) {}, {"--var-run"}, 1, "Option --var-run needs a value"},
    };
    for (const auto& test : cases) {
        ::unlink(config.c_str());
        // Each case starts with no configuration file and an empty log, and a null change leaves
        // the file missing.
        writeBoardFile(LOG_PATH, "");
        if (test.change) {
            Json::Value c = configuration();
            test.change(c);
            writeConfiguration(c);
        }
        std::vector<std::string> arguments = {"-c", config, "-l", LOG_PATH};
        arguments.insert(arguments.end(), test.extraArguments.begin(), test.extraArguments.end());
        // &test - cases is the case's index, 0 to 4, and it names each run's output file.
        std::unique_ptr<Process> process = launch(arguments, std::string("kelpcore-") + std::to_string(&test - cases));
        ASSERT_TRUE(waitFor([&] { return !process->isRunning(); }, EVENT_TIMEOUT_MS)) << test.name;
        // Only "MQTT disabled" is expected to exit 0, and the other cases exit 1.
        EXPECT_EQ(test.status, process->stop()) << test.name;
        // The log file and the console output are searched together, since a refusal may appear in
        // either.
        const std::string text = readBoardFile(LOG_PATH) + process->outputSinceStart();
        EXPECT_NE(std::string::npos, text.find(test.logged)) << test.name << "\n" << text;
    }

    std::unique_ptr<Process> version = launch({"--version"}, "kelpcore-version");
    ASSERT_TRUE(waitFor([&] { return !version->isRunning(); }, EVENT_TIMEOUT_MS));
    EXPECT_EQ(0, version->stop());
    // The exact console text is checked, CR LF included.
    EXPECT_EQ("NRV LoRa KELP Server - Version 2.6.38\r\n", version->outputSinceStart());
}

}  // namespace KelpcoreCases
}  // namespace
