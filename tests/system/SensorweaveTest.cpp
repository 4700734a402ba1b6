// sensorweave against radiocore, mosquitto, redis-server and radioctl: an
// uplink of a managed sensor decoded, stored and published again; bad
// uplinks dropped; downlink requests from the database queued at the network
// server and delivered; the command line and the stop by signal.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LoraApp/Eui64.h"
#include "LoraApp/NetworkServerQuery.h"
#include "MulticastTestDevice.h"
#include "RadiocoreConsole.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/JsonNesting.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace SensorweaveCases {

namespace Query = NRV::LoRa::NetworkServerQuery;
using NRV::LoRa::Eui64;
using NRV::Testing::MulticastTestDevice;
using NRV::Testing::MulticastTestGateway;
using NRV::Testing::processStatusKb;
using NRV::Testing::waitFor;
using NRV::Testing::writeBoardFile;

const uint64_t GATEWAY_EUI = 0x0080000000a00031ull;
const int WAIT_MS = 20000;
// Only against a service that hangs: the flood's end is an event of the
// service's log, waited for however long a loaded machine takes.
const int HANG_GUARD_MS = 600000;
const char* const DEVICE_CONFIG = "/etc/sensorweave/device.json";
// What a flood of long uplinks may add to the service's resting memory. The
// bus holds up to 32 MB of uplinks twice (those of a pass and those waiting
// for the next), the MQTT client up to 32 MB of records, twice while the
// library writes them out; in hand are one uplink being read (9 MB) and one
// record being written (up to 32 MB while its text grows): 170 MB, and a
// third more for the heap's spread. Records left waiting without bound at
// the client took the service 250-370 MB above resting in the flood's test.
const uint64_t PEAK_ABOVE_RESTING_KB = 224 * 1024;

// Decodes any payload; port 6 drops the member "extra" again, port 7 gives a
// result that is no object, port 9 takes most of a second.
const char* const DECODER =
    "function decodeUplink(port, bytes) {\n"
    "  if (port === 7) return 42;\n"
    "  if (port === 9) for (var end = Date.now() + 800; Date.now() < end;) {}\n"
    "  var sum = 0;\n"
    "  for (var i = 0; i < bytes.length; i++) sum += bytes[i];\n"
    "  return { size: bytes.length, sum: sum, ratio: sum / 4, ok: true, extra: port === 6 ? null : 'on' };\n"
    "}\n";

std::string runTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::string output;
    NRV::System::execute(program, arguments, output);
    return output;
}

Json::Value parseJson(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t offset = 0;
    std::string line;
    while (NRV::Text::getLine(text, offset, line)) result.push_back(line);
    return result;
}

// The sum of the counts that the service's log gives, since `from`, in
// lines whose number is followed by `counted`.
std::size_t countedSince(const std::string& output, std::size_t from, const std::string& counted) {
    std::size_t sum = 0;
    for (std::size_t at = output.find(counted, from); at != std::string::npos; at = output.find(counted, at + 1)) {
        std::size_t digits = at;
        while (digits > from && isdigit(static_cast<unsigned char>(output[digits - 1]))) --digits;
        std::size_t count = 0;
        if (NRV::Text::parse(count, output.substr(digits, at - digits))) sum += count;
    }
    return sum;
}

// What the service's log shows of the uplinks it took since `from`: each is
// either handed to its decoder or dropped while the bus's queue was full
// (counted when the queue is next taken).
struct Taken {
    std::size_t decoded = 0;
    std::size_t dropped = 0;
};
Taken uplinksTaken(const std::string& output, std::size_t from) {
    const std::string decoding = "[SENSORWEAVE] MQTT message decoder: ";
    Taken taken;
    for (std::size_t at = output.find(decoding, from); at != std::string::npos; at = output.find(decoding, at + 1))
        ++taken.decoded;
    taken.dropped =
        countedSince(output, from, " uplinks and downlink requests dropped while the queue was full");
    return taken;
}

// Decoded records that the service did not publish since `from` because
// the broker had not yet acknowledged as much as the client may hold
// (counted once the broker catches up).
std::size_t recordsUnpublished(const std::string& output, std::size_t from) {
    return countedSince(output, from, " messages not published while the broker was behind");
}

// sensorweave's exit status and output for a command line that ends it at once.
struct Ended {
    int status;
    std::string output;
};
Ended runToTheEnd(const std::string& name, const std::vector<std::string>& words) {
    std::vector<std::string> argv{NRV::Testing::builtProgram("sensorweave/sensorweave")};
    argv.insert(argv.end(), words.begin(), words.end());
    NRV::Testing::Process process(name, argv);
    EXPECT_TRUE(waitFor([&] { return !process.isRunning(); }, WAIT_MS)) << process.output();
    const int status = process.stop();
    return {status, process.output()};
}

TEST(SensorweaveCommandLineTest, EndsAtOnceWithTheUsageOrAParseError) {
    const Ended usage = runToTheEnd("sensorweave-usage", {});
    EXPECT_EQ(0, usage.status);
    EXPECT_EQ(0u, usage.output.find("LoRaWAN decoder\nUsage: ")) << usage.output;

    struct Case {
        std::vector<std::string> words;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"--printlvl", "101"}, "print level out of range [0-100]"},
        {{"--printlvl", "-1"}, "print level out of range [0-100]"},
        {{"--stdout", "extra"}, "non-option ARGV-elements: \nextra \n"},
        {{"--dryrun"}, "ABORTING!!\n"},
        {{"--redis-key-ttl", "10"}, "redis-key-ttl"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.words[0]);
        const Ended ended = runToTheEnd("sensorweave-options", row.words);
        EXPECT_EQ(255, ended.status);
        EXPECT_NE(std::string::npos, ended.output.find(row.text)) << ended.output;
        EXPECT_EQ(std::string::npos, ended.output.find("LoRaWAN Decoder (")) << ended.output;
    }
}

// The network server, the broker, the key-value server and one class A
// device are shared by the tests of the suite (the server takes long to
// start); each test starts its own sensorweave on an empty database, in the
// suite's root where those services are.
class SensorweaveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_root = NRV::Paths::root();
        NRV::Testing::RadiocoreConsoleRig::Options options;
        // Downlinks at once, and room for one queued downlink per device.
        options.extraConfiguration =
            "{\"test\":{\"disableDutyCycle\":true},\"lora\":{\"rx2Datarate\":5,\"deviceQueueSize\":1}}";
        s_rig = new NRV::Testing::RadiocoreConsoleRig(options);
        s_redis = new NRV::Testing::RedisRig();
        s_device = new MulticastTestDevice(NRV::Testing::abpDevice(31));
        if (!s_rig->start() || !s_redis->start()) return;
        s_gateway = new MulticastTestGateway(s_rig->ports(), GATEWAY_EUI, {s_device});
        installRadioctl();
        if (!s_gateway->start()) return;
        const NRV::Testing::AbpDevice& identity = s_device->identity();
        const Eui64 eui(identity.devEui);
        s_ready = Query::addDevice(eui, 'A') &&
                  Query::addSession(eui, NRV::Text::formatHex(identity.devAddr, 8), "000000",
                                    identity.applicationSessionKey.text(), identity.networkSessionKey.text(), false,
                                    'A');
    }

    static void TearDownTestSuite() {
        if (s_ready) {
            installRadioctl();
            const Eui64 eui(s_device->identity().devEui);
            Query::deleteSession(eui);
            Query::deleteDevice(eui);
        }
        if (s_gateway) s_gateway->stop();
        delete s_gateway;
        delete s_device;
        delete s_redis;
        delete s_rig;
        s_ready = false;
    }

    void SetUp() override {
        ASSERT_TRUE(s_ready) << s_rig->log();
        installRadioctl();
        m_rig = s_rig;
        m_device = s_device;
        m_gateway = s_gateway;
        m_eui = Eui64(m_device->identity().devEui).toString();

        writeBoardFile("/etc/scada/sensors/lora/acme/th1.json",
                       "{\"properties\":{\"sum\":{}},\"decoder\":\"th1.js\"}");
        writeBoardFile("/etc/scada/sensors/lora/acme/th1.js", DECODER);
        // Blanks and upper case in the id are the map's to undo.
        std::string mapId = " " + m_eui + " ";
        for (char& character : mapId) character = static_cast<char>(toupper(static_cast<unsigned char>(character)));
        writeBoardFile("/var/config/scada/sensors_map.json",
                       "[{\"id\":\"" + mapId + "\",\"src\":\"lora\",\"sensor\":\"acme/th1\"}]");
        writeBoardFile(DEVICE_CONFIG,
                       "{\"mqtt\":{\"host\":\"127.0.0.1\",\"port\":" + std::to_string(m_rig->ports().mqtt) +
                           ",\"keepalive\":60,\"reconnect\":true}}");
        runTool("redis-cli", {"-s", socketPath(), "FLUSHALL"});

        ASSERT_TRUE(m_records.start(m_rig->ports().mqtt, "scada/lorawan/#"));
        m_service.reset(new NRV::Testing::Process(
            "sensorweave", {NRV::Testing::builtProgram("sensorweave/sensorweave"), "--stdout", "--printlvl", "100",
                            "--device-config", DEVICE_CONFIG, "--redis-socket", socketPath()}));
        // Subscribed once an uplink of its own comes back decoded. A last
        // probe behind the others shows them all handled: the record then
        // starts empty.
        ASSERT_TRUE(waitFor(
            [&] {
                publishUplink(uplinkEvent(5, "AQID"));
                return waitFor([&] { return !m_records.messages().empty(); }, 1000);
            },
            WAIT_MS))
            << m_service->outputSinceStart();
        Json::Value fence = uplinkEvent(5, "AQID");
        fence["fcnt"] = 999;
        publishUplink(fence);
        ASSERT_TRUE(waitFor([&] { return m_records.messages().back().payload.find("999") != std::string::npos; },
                            WAIT_MS))
            << m_service->outputSinceStart();
        runTool("redis-cli", {"-s", socketPath(), "FLUSHALL"});
        m_published = m_records.messages().size();
    }

    void TearDown() override {
        if (m_service) {
            EXPECT_EQ(0, m_service->stop(10000)) << m_service->outputSinceStart();
        }
    }

    // The board's radioctl, pointed at this server.
    static void installRadioctl() {
        writeBoardFile("/usr/bin/radioctl",
                       "#!/bin/sh\nexec " + NRV::System::shellQuote(NRV::Testing::builtProgram("platform/radioctl")) +
                           " -p " + std::to_string(s_rig->consolePort()) + " \"$@\"\n",
                       0755);
    }

    Json::Value uplinkEvent(int port, const std::string& data, const std::string& id = "") {
        Json::Value event;
        event["deveui"] = id.empty() ? m_eui : id;
        event["gweui"] = "00-80-00-00-00-a0-00-31";
        event["port"] = port;
        event["data"] = data;
        event["time"] = "2026-12-14T16:00:00.000000Z";
        event["rssi"] = -80;
        event["lsnr"] = 7.5;
        event["fcnt"] = 12;
        return event;
    }

    void publishUplink(const Json::Value& event) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        runTool("mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(m_rig->ports().mqtt), "-q", "1", "-t",
                                  "lora/" + event["deveui"].asString() + "/up", "-m", Json::writeString(writer, event)});
    }

    std::map<std::string, std::string> record() {
        const std::vector<std::string> fields =
            lines(runTool("redis-cli", {"-s", socketPath(), "-n", "2", "HGETALL", "lora@" + m_eui}));
        std::map<std::string, std::string> result;
        for (std::size_t index = 0; index + 1 < fields.size(); index += 2) result[fields[index]] = fields[index + 1];
        return result;
    }

    long timeToLive() {
        long seconds = -3;
        NRV::Text::parse(seconds, NRV::Text::trim(runTool("redis-cli", {"-s", socketPath(), "-n", "2", "TTL",
                                                                         "lora@" + m_eui})));
        return seconds;
    }

    void pushRequest(const std::string& payload) {
        Json::Value entry;
        entry["id"] = m_eui;
        entry["payload"] = payload;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        runTool("redis-cli", {"-s", socketPath(), "-n", "2", "LPUSH", "lora-downlink-queue",
                              Json::writeString(writer, entry)});
    }

    // The record's status once it begins with `expected` (or the last one
    // seen when it never does).
    std::string statusBecomes(const std::string& expected) {
        std::string status;
        waitFor(
            [&] {
                status = record()["scheduleDownlinkStatus"];
                return status.compare(0, expected.size(), expected) == 0 && !status.empty();
            },
            WAIT_MS);
        return status;
    }

    std::vector<NRV::Testing::MqttSubscriber::Message> newRecords() {
        std::vector<NRV::Testing::MqttSubscriber::Message> all = m_records.messages();
        return std::vector<NRV::Testing::MqttSubscriber::Message>(all.begin() + static_cast<long>(m_published), all.end());
    }

    static std::string socketPath() { return s_redis->socketPath(); }

    static std::string s_root;
    static NRV::Testing::RadiocoreConsoleRig* s_rig;
    static NRV::Testing::RedisRig* s_redis;
    static MulticastTestDevice* s_device;
    static MulticastTestGateway* s_gateway;
    static bool s_ready;
    // First: the members after it are made, and ended, in the suite's root.
    NRV::Testing::ScopedRoot m_inSuiteRoot{s_root};
    NRV::Testing::RadiocoreConsoleRig* m_rig = nullptr;
    MulticastTestDevice* m_device = nullptr;
    MulticastTestGateway* m_gateway = nullptr;
    NRV::Testing::MqttSubscriber m_records;
    std::unique_ptr<NRV::Testing::Process> m_service;
    std::string m_eui;
    std::size_t m_published = 0;
};

std::string SensorweaveTest::s_root;
NRV::Testing::RadiocoreConsoleRig* SensorweaveTest::s_rig = nullptr;
NRV::Testing::RedisRig* SensorweaveTest::s_redis = nullptr;
MulticastTestDevice* SensorweaveTest::s_device = nullptr;
MulticastTestGateway* SensorweaveTest::s_gateway = nullptr;
bool SensorweaveTest::s_ready = false;

TEST_F(SensorweaveTest, AnUplinkIsDecodedStoredAndPublishedIndented) {
    ASSERT_TRUE(m_gateway->uplink(*m_device, 5, {0x01, 0x02, 0x03}));
    ASSERT_TRUE(waitFor([&] { return newRecords().size() == 1; }, WAIT_MS)) << m_service->outputSinceStart();
    const NRV::Testing::MqttSubscriber::Message published = newRecords()[0];
    EXPECT_EQ("scada/lorawan/" + m_eui + "/up", published.topic);
    EXPECT_NE(std::string::npos, published.payload.find("{\n    \"")) << published.payload;
    const Json::Value event = parseJson(published.payload);
    ASSERT_TRUE(event.isObject()) << published.payload;
    // Members of the top level are indented by four blanks; none follows the decoder's result.
    const std::size_t decoded = published.payload.find("\n    \"uplinkDecoded\": {");
    ASSERT_NE(std::string::npos, decoded) << published.payload;
    EXPECT_EQ(std::string::npos, published.payload.find("\n    \"", decoded + 1))
        << "uplinkDecoded is not the last member: " << published.payload;
    EXPECT_EQ(5, event["port"].asInt());
    EXPECT_EQ("AQID", event["data"].asString());
    EXPECT_EQ(6, event["uplinkDecoded"]["sum"].asInt());

    std::map<std::string, std::string> stored = record();
    EXPECT_EQ(std::to_string(event["rssi"].asInt()), stored["uplinkRSSI"]);
    char snr[64];
    std::snprintf(snr, sizeof snr, "%f", event["lsnr"].asDouble());
    EXPECT_EQ(snr, stored["uplinkSNR"]);
    EXPECT_EQ(std::to_string(event["fcnt"].asUInt()), stored["uplinkFCnt"]);
    EXPECT_EQ("3", stored["size"]);
    EXPECT_EQ("6", stored["sum"]);
    EXPECT_EQ("1.500000", stored["ratio"]);
    EXPECT_EQ("1", stored["ok"]);
    EXPECT_EQ("on", stored["extra"]);
    const long ttl = timeToLive();
    EXPECT_LE(129000, ttl);
    EXPECT_GE(129600, ttl);

    // A null member deletes its field.
    ASSERT_TRUE(m_gateway->uplink(*m_device, 6, {0x04}));
    ASSERT_TRUE(waitFor([&] { return record().count("extra") == 0; }, WAIT_MS)) << m_service->outputSinceStart();
    EXPECT_EQ("4", record()["sum"]);
}

TEST_F(SensorweaveTest, BadUplinksAreDroppedWithTheirLogLines) {
    Json::Value integerSnr = uplinkEvent(5, "AQID");
    integerSnr["lsnr"] = 7;
    Json::Value negativeCounter = uplinkEvent(5, "AQID");
    negativeCounter["fcnt"] = -1;
    for (const Json::Value& event : {integerSnr, negativeCounter, uplinkEvent(5, "AQID", "00-00-00-00-00-00-00-99"),
                                     uplinkEvent(5, "!!!!"), uplinkEvent(7, "AQID")}) {
        publishUplink(event);
    }
    // A good uplink after them: once it is out, they have been handled.
    Json::Value marker = uplinkEvent(5, "BA==");
    marker["fcnt"] = 77;
    publishUplink(marker);
    ASSERT_TRUE(waitFor([&] { return !newRecords().empty(); }, WAIT_MS)) << m_service->outputSinceStart();
    EXPECT_EQ(1u, newRecords().size());
    EXPECT_EQ("77", record()["uplinkFCnt"]);
    EXPECT_EQ("4", record()["sum"]);

    const std::string output = m_service->outputSinceStart();
    EXPECT_NE(std::string::npos, output.find("[LORAWAN-HANDLER] Failed to check LoRaWAN Rx message: ")) << output;
    EXPECT_NE(std::string::npos, output.find("[LORAWAN-HANDLER] Sensor not found: lora@00-00-00-00-00-00-00-99"));
    EXPECT_NE(std::string::npos, output.find("[SENSORWEAVE] Wrong base64 decoding [!!!!]"));
    EXPECT_NE(std::string::npos, output.find("[UPLINK-DECODER] failed to compose json out of decoding result"));
}

TEST_F(SensorweaveTest, DownlinkRequestsAreQueuedDeliveredAndCleared) {
    pushRequest("0102A0:10");
    const std::string queued = statusBecomes("Queued: id=");
    EXPECT_EQ(0u, queued.find("Queued: id=")) << queued << m_service->outputSinceStart();
    uint64_t id = 0;
    EXPECT_TRUE(NRV::Text::parse(id, queued.substr(11))) << queued;
    // The request does not touch the record's expiry: there is none yet.
    EXPECT_EQ(-1, timeToLive());

    pushRequest("03:11");
    EXPECT_EQ("Device queue is full", statusBecomes("Device queue is full")) << m_service->outputSinceStart();

    ASSERT_TRUE(m_gateway->uplink(*m_device, 5, {0x01}));
    // Only application frames: the server may have sent MAC commands too.
    std::vector<MulticastTestDevice::Frame> received;
    ASSERT_TRUE(waitFor(
        [&] {
            received.clear();
            for (const MulticastTestDevice::Frame& frame : m_device->ownFrames()) {
                if (frame.port != 0) received.push_back(frame);
            }
            return !received.empty();
        },
        WAIT_MS))
        << m_rig->log();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(10, received[0].port);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0xA0}), received[0].payload);

    pushRequest(" : ");
    EXPECT_EQ("Cleared", statusBecomes("Cleared")) << m_service->outputSinceStart();
}

TEST_F(SensorweaveTest, ConsoleOutcomesThatAreNoAnswerLeaveTheirStatus) {
    // A radioctl that fails, prints no JSON, or succeeds without an id.
    struct Case {
        std::string payload;
        int exitStatus;
        std::string output;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"01:5", 1, "refused", "Failed to enqueue downlink."},
        {":", 1, "refused", "Failed to clear downlink queue."},
        {"01:5", 0, "not json", "Failed to enqueue downlink"},
        {"01:5", 0, "{\"status\":\"success\"}", "Error"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.payload + " " + row.output);
        NRV::Testing::installRecordingTool("/usr/bin/radioctl", row.output, row.exitStatus);
        runTool("redis-cli", {"-s", socketPath(), "-n", "2", "DEL", "lora@" + m_eui});
        pushRequest(row.payload);
        EXPECT_EQ(row.status, statusBecomes(row.status)) << m_service->outputSinceStart();
        // Only the status: nothing of the failed reply.
        EXPECT_EQ(1u, record().size());
    }
}

// Messages longer than the limit the service reads are refused before they
// are parsed, with one short log line each; the next message is served, and
// the memory they took goes back to the system.
TEST_F(SensorweaveTest, MessagesLongerThanTheLimitAreRefusedUnreadAndTheirMemoryHandedBack) {
    const pid_t pid = m_service->pid();
    const uint64_t restingKb = processStatusKb(pid, "VmRSS");
    ASSERT_LT(0u, restingKb);

    // 20 MB each: an uplink of the mapped device carrying 10,000,000
    // numbers, a text that is no JSON at all, and a downlink request.
    const std::size_t count = 10 * 1000 * 1000;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    std::string numbers = Json::writeString(writer, uplinkEvent(5, "AQID"));
    numbers.pop_back();
    numbers.reserve(numbers.size() + 2 * count + 16);
    numbers += ",\"values\":[0";
    for (std::size_t index = 1; index < count; ++index) numbers += ",0";
    numbers += "]}";
    const std::string request =
        "{\"id\":\"" + m_eui + "\",\"payload\":\"" + std::string(2 * count, '0') + ":5\"}";
    struct Case {
        const char* what;
        std::string text;
        bool uplink;
        std::string logged;
    };
    const std::string uplinkRefused = "[LORAWAN-HANDLER] MQTT message on lora/" + m_eui + "/up refused: ";
    const Case cases[] = {
        {"numbers", numbers, true, uplinkRefused},
        {"not json", std::string(2 * count, '{'), true, uplinkRefused},
        {"downlink request", request, false, "[EVENTQUEUE-HANDLER] Event queue message refused: "},
    };
    const std::string file = NRV::Paths::map("/tmp/sensorweave-long-message");
    uint32_t fcnt = 100;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        writeBoardFile("/tmp/sensorweave-long-message", row.text);
        const std::string line = row.logged + std::to_string(row.text.size()) + " bytes";
        const std::size_t logBefore = m_service->outputSinceStart().size();
        if (row.uplink) {
            runTool("mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(m_rig->ports().mqtt), "-q", "1", "-t",
                                      "lora/" + m_eui + "/up", "-f", file});
        } else {
            runTool("sh", {"-c", "redis-cli -s " + NRV::System::shellQuote(socketPath()) +
                                     " -n 2 -x LPUSH lora-downlink-queue < " + NRV::System::shellQuote(file)});
        }
        ASSERT_TRUE(waitFor([&] { return m_service->outputSinceStart().find(line, logBefore) != std::string::npos; }, WAIT_MS))
            << NRV::Text::forLog(m_service->outputSinceStart().substr(logBefore));
        // The next message is served.
        Json::Value next = uplinkEvent(5, "AQID");
        next["fcnt"] = ++fcnt;
        publishUplink(next);
        ASSERT_TRUE(waitFor([&] { return record()["uplinkFCnt"] == std::to_string(fcnt); }, WAIT_MS))
            << NRV::Text::forLog(m_service->outputSinceStart().substr(logBefore));
        EXPECT_LT(m_service->outputSinceStart().size() - logBefore, 4096u)
            << NRV::Text::forLog(m_service->outputSinceStart().substr(logBefore));
        // The database client holds a queue entry three times over on its
        // way in (its read buffer, its reply, the copy taken): the uplinks
        // alone are held to this bound.
        if (row.uplink) {
            EXPECT_LT(processStatusKb(pid, "VmHWM"), restingKb + 64 * 1024) << "resting " << restingKb << " kB";
        }
    }

    uint64_t residentKb = 0;
    EXPECT_TRUE(waitFor([&] { return (residentKb = processStatusKb(pid, "VmRSS")) <= 2 * restingKb; }, WAIT_MS))
        << "resting " << restingKb << " kB, resident " << residentKb << " kB";
}

// A flood of uplinks just within the limit, each read into tens of times its
// length and published as a record 14 times its length: what waits in the
// service (on the bus for its decoder, at the MQTT client for the broker's
// acknowledgement) is bounded, and once the flood is handled the memory
// goes back to the system.
TEST_F(SensorweaveTest, AFloodOfLongUplinksLeavesNoMemoryBehind) {
    const pid_t pid = m_service->pid();
    const uint64_t restingKb = processStatusKb(pid, "VmRSS");
    ASSERT_LT(0u, restingKb);

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const int count = 100;
    std::string lines;
    for (int index = 0; index < count; ++index) {
        Json::Value event = uplinkEvent(5, "AQID");
        event["fcnt"] = 1000 + index;
        std::string text = Json::writeString(writer, event);
        text.pop_back();
        // Each value three arrays deep: indented, the record takes one line
        // per bracket, 14 MB for the uplink's 1 MB.
        text += ",\"values\":[[[[0]]]";
        while (text.size() < NRV::JSON_MESSAGE_MAX_BYTES - 16) text += ",[[[0]]]";
        lines += text + "]}\n";
    }
    writeBoardFile("/tmp/sensorweave-flood", lines);
    std::string().swap(lines);
    const std::size_t logBefore = m_service->outputSinceStart().size();
    runTool("sh", {"-c", "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(m_rig->ports().mqtt) + " -q 1 -t " +
                             NRV::System::shellQuote("lora/" + m_eui + "/up") + " -l < " +
                             NRV::System::shellQuote(NRV::Paths::map("/tmp/sensorweave-flood"))});
    // Every uplink of the flood taken, decoded or dropped: the queue is
    // empty of it.
    Taken taken;
    ASSERT_TRUE(waitFor(
        [&] {
            taken = uplinksTaken(m_service->outputSinceStart(), logBefore);
            return taken.decoded + taken.dropped >= static_cast<std::size_t>(count);
        },
        HANG_GUARD_MS))
        << taken.decoded << " decoded, " << taken.dropped << " dropped";
    EXPECT_EQ(static_cast<std::size_t>(count), taken.decoded + taken.dropped);
    EXPECT_LT(0u, taken.decoded);
    // Every decoded record of it published or counted as not published.
    std::size_t published = 0;
    std::size_t unpublished = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            published = m_records.count() - m_published;
            unpublished = recordsUnpublished(m_service->outputSinceStart(), logBefore);
            return published + unpublished >= taken.decoded;
        },
        HANG_GUARD_MS))
        << published << " records published and " << unpublished << " not, of " << taken.decoded;
    EXPECT_EQ(taken.decoded, published + unpublished);
    // A marker behind it is served: none of it is left waiting in the
    // service. Markers follow until one is published, as the client may
    // still hold unacknowledged records of the flood.
    uint32_t markerFcnt = 5000;
    ASSERT_TRUE(waitFor(
        [&] {
            if (m_records.count() > m_published + published) return true;
            Json::Value marker = uplinkEvent(5, "AQID");
            marker["fcnt"] = markerFcnt++;
            publishUplink(marker);
            return false;
        },
        HANG_GUARD_MS))
        << NRV::Text::forLog(m_service->outputSinceStart().substr(logBefore));
    EXPECT_NE(std::string::npos, m_records.messages().back().payload.find("\"fcnt\": 5"));
    const uint64_t peakKb = processStatusKb(pid, "VmHWM");
    EXPECT_LT(peakKb, restingKb + PEAK_ABOVE_RESTING_KB) << "resting " << restingKb << " kB";
    uint64_t residentKb = 0;
    EXPECT_TRUE(waitFor([&] { return (residentKb = processStatusKb(pid, "VmRSS")) <= 2 * restingKb; }, WAIT_MS))
        << "resting " << restingKb << " kB, resident " << residentKb << " kB, peak " << peakKb << " kB";
}

// A stop while slow decodes are queued waits for the decode in hand only;
// the uplinks queued behind it are dropped, not decoded.
TEST_F(SensorweaveTest, AStopDropsTheQueuedUplinksAndEndsPromptly) {
    const int queued = 20;
    for (int fcnt = 0; fcnt < queued; ++fcnt) {
        Json::Value event = uplinkEvent(9, "AQID");
        event["fcnt"] = 500 + fcnt;
        publishUplink(event);
    }
    const std::string started = "port: [9]";
    ASSERT_TRUE(waitFor([&] { return m_service->outputSinceStart().find(started) != std::string::npos; }, WAIT_MS))
        << m_service->outputSinceStart();
    ASSERT_EQ(0, ::kill(m_service->pid(), SIGTERM));
    // The whole backlog would take about 16 s.
    EXPECT_TRUE(waitFor([&] { return !m_service->isRunning(); }, 8000)) << m_service->outputSinceStart();

    const std::string output = m_service->outputSinceStart();
    int decodes = 0;
    for (std::size_t at = output.find(started); at != std::string::npos; at = output.find(started, at + 1)) ++decodes;
    EXPECT_LT(decodes, queued) << output;
    EXPECT_NE(std::string::npos, output.find("queued messages dropped at the stop")) << output;
}

}  // namespace SensorweaveCases
}  // namespace
