// JSON nested far deeper than any document of the gateway, sent every way
// such text comes in from outside (broker topics, datagrams, the console,
// API bodies, a cloud answer, the key-value queue) at 700, 10,000 and
// 100,000 levels. Each program refuses it as bad JSON (kelpcore fails the
// call it answers) and serves the next valid request: the network server's threads have small stacks, and a
// reader that recursed through such text used to end it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpStandIn.h"
#include "Lora/EUI.h"
#include "LoggedInLoraApi.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace DeepJsonInputCases {

using namespace NRV::Testing;

const int WAIT_MS = 30000;
const std::size_t DEPTHS[] = {700, 10000, 100000};
// One datagram holds less than 64 KiB: deeper texts are cut to this.
const std::size_t DATAGRAM_ROOM = 60000;
const char* const KELP_CONFIG = "/etc/kelpcore.conf";
const char* const KELP_LOG = "/var/log/kelpcore-deep.log";
// Where kelpcore is made to look for the cloud service's authority.
const char* const KELP_CA_PATH = "/etc/ssl/certs/DigiCert_Global_Root_CA.pem";
const char* const PROBE_PATH = "m1/probe";
const char* const SENSORWEAVE_CONFIG = "/etc/sensorweave/device.json";
const char* const DECODER = "function decodeUplink(port, bytes) { return { size: bytes.length }; }\n";

// Nesting opened `depth` times and never closed: the readers recurse on
// every opening bracket before they can find the text broken.
std::string deep(std::size_t depth) { return std::string(depth, '['); }

std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

std::string runTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::string output;
    NRV::System::execute(program, arguments, output);
    return output;
}

void sendDatagram(int port, const std::string& text) {
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t sent =
        ::sendto(descriptor, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(descriptor);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), sent);
}

std::size_t count(const std::vector<std::string>& payloads, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(payloads.begin(), payloads.end(), [&](const std::string& payload) {
        return payload.find(part) != std::string::npos;
    }));
}

// The administrator's API in front of radiocore (with one provisioned
// device), with kelpcore relaying to a stand-in cloud service and
// sensorweave decoding that device's uplinks, all on one broker.
class DeepJsonInput : public LoggedInLoraApi {
protected:
    void prepareRoot() override {
        ASSERT_TRUE(provisionAbpDevices({device}));
        LoggedInLoraApi::prepareRoot();
    }

    void SetUp() override {
        LoggedInLoraApi::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(events.start(broker(), "#"));
        ASSERT_TRUE(application.start(broker()));
        startKelpcore();
        if (HasFatalFailure()) return;
        startSensorweave();
    }

    int broker() { return radiocore.ports().mqtt; }
    std::string eui() const { return Lora::EUI(device.devEui).text(); }
    std::string topic(const std::string& event) const { return "lora/" + eui() + "/" + event; }

    void startKelpcore() {
        std::string authority;
        ASSERT_TRUE(NRV::System::readFile(certificates.caFile, authority));
        writeBoardFile(KELP_CA_PATH, authority);
        kelpPort = freePort(true);
        Json::Value config;
        config["log"]["level"] = 60;
        config["udp"]["kelpPort"] = kelpPort;
        config["network"]["gatewayKey"] = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
        config["network"]["kelpServer"] = cloud.url("/api/");
        config["mqtt"]["enabled"] = true;
        config["mqtt"]["host"] = "127.0.0.1";
        config["mqtt"]["port"] = broker();
        writeBoardFile(KELP_CONFIG, compact(config));
        kelpcore.reset(new Process("kelpcore-deep", {builtProgram("kelpcore/kelpcore"), "-c",
                                                     NRV::Paths::map(KELP_CONFIG), "-l", KELP_LOG}));
        cloud.answer(200, R"({"interval": 60})");
        // Relayed once its loop listens.
        ASSERT_TRUE(waitFor([&] { return kelpcoreRelays(1000); }, WAIT_MS)) << readBoardFile(KELP_LOG);
    }

    void startSensorweave() {
        ASSERT_TRUE(redis.start());
        writeBoardFile("/etc/scada/sensors/lora/acme/th1.json", R"({"properties":{"size":{}},"decoder":"th1.js"})");
        writeBoardFile("/etc/scada/sensors/lora/acme/th1.js", DECODER);
        writeBoardFile("/var/config/scada/sensors_map.json",
                       R"([{"id":")" + eui() + R"(","src":"lora","sensor":"acme/th1"}])");
        writeBoardFile(SENSORWEAVE_CONFIG,
                       R"({"mqtt":{"host":"127.0.0.1","port":)" + std::to_string(broker()) + "}}");
        sensorweave.reset(new Process(
            "sensorweave-deep", {builtProgram("sensorweave/sensorweave"), "--stdout", "--device-config",
                                 SENSORWEAVE_CONFIG, "--redis-socket", redis.socketPath()}));
        // Subscribed once an uplink comes back decoded.
        ASSERT_TRUE(waitFor([&] { return sensorweaveDecodes(1000); }, WAIT_MS)) << sensorweave->output();
    }

    std::vector<std::string> payloadsOn(const std::string& topic) { return events.payloadsOn(topic); }

    // A downlink request on a cleared queue is queued, and the console answers.
    bool radiocoreServes() {
        const std::size_t before = payloadsOn(topic("down_queued")).size();
        application.publish(topic("clear"), "");
        application.publish(topic("down"), R"({"data":"AQID","port":5})");
        return waitFor([&] { return payloadsOn(topic("down_queued")).size() > before; }, WAIT_MS) &&
               radiocore.ask("ping") == RadiocoreConsoleRig::PING_ANSWER;
    }

    // A relay request comes back answered on "lora/kelp".
    bool kelpcoreRelays(int timeoutMs = WAIT_MS) {
        const std::string mark = "probe-" + std::to_string(++m_probes);
        Json::Value request;
        request["path"] = PROBE_PATH;
        request["request"]["mark"] = mark;
        const std::size_t before = count(payloadsOn("lora/kelp"), PROBE_PATH);
        sendDatagram(kelpPort, compact(request));
        return waitFor([&] { return count(payloadsOn("lora/kelp"), PROBE_PATH) > before; }, timeoutMs) &&
               cloud.requests().back().body.find(mark) != std::string::npos;
    }

    // The probe reaches the cloud, whose answer fails the call: nothing is
    // relayed for it.
    bool kelpcoreFailsTheProbe() {
        const std::string failed = std::string("Curl call failed ") + PROBE_PATH;
        const auto failures = [&] {
            const std::string log = readBoardFile(KELP_LOG);
            std::size_t found = 0;
            for (std::size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++found;
            return found;
        };
        const std::size_t before = failures();
        const std::size_t calls = cloud.requestCount();
        Json::Value request;
        request["path"] = PROBE_PATH;
        request["request"] = Json::Value(Json::objectValue);
        sendDatagram(kelpPort, compact(request));
        return waitFor([&] { return failures() > before; }, WAIT_MS) && cloud.requestCount() == calls + 1;
    }

    // An uplink of the device comes back decoded.
    bool sensorweaveDecodes(int timeoutMs = WAIT_MS) {
        // A frame counter that no other number of the record matches.
        const unsigned frameCounter = 700000 + ++m_probes;
        Json::Value event;
        event["deveui"] = eui();
        event["gweui"] = "00-80-00-00-00-a0-00-31";
        event["port"] = 5;
        event["data"] = "AQID";
        event["time"] = "2026-12-14T16:00:00.000000Z";
        event["rssi"] = -80;
        event["lsnr"] = 7.5;
        event["fcnt"] = frameCounter;
        application.publish(topic("up"), compact(event));
        const std::string records = "scada/lorawan/" + eui() + "/up";
        return waitFor([&] { return count(payloadsOn(records), std::to_string(frameCounter)) > 0; }, timeoutMs);
    }

    bool apiServes() {
        const ApiReply devices = send("GET", "lora/devices");
        return devices.reply.status == 200 && devices.envelope["result"].isArray();
    }

    AbpDevice device = abpDevice(50);
    MqttSubscriber events;
    MqttPublisher application;
    HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/deep-cloud-tls"));
    HttpStandIn::Server cloud{certificates};
    int kelpPort = 0;
    std::unique_ptr<Process> kelpcore;
    RedisRig redis;
    std::unique_ptr<Process> sensorweave;

private:
    int m_probes = 0;
};

TEST_F(DeepJsonInput, EveryProgramRefusesItAndServesTheNextRequest) {
    struct Way {
        const char* name;
        std::function<void(std::size_t depth)> send;
        // The program that read it, asked something valid right after.
        std::function<bool()> served;
    };
    const std::function<bool()> radiocoreServed = [&] { return radiocoreServes(); };
    const std::function<bool()> kelpcoreServed = [&] { return kelpcoreRelays() && radiocoreServes(); };
    const std::function<bool()> sensorweaveServed = [&] { return sensorweaveDecodes(); };
    const std::function<bool()> apiServed = [&] { return apiServes() && radiocoreServes(); };
    const std::vector<Way> ways = {
        {"downlink topic", [&](std::size_t depth) { application.publish(topic("down"), deep(depth)); },
         radiocoreServed},
        {"cloud answer topic", [&](std::size_t depth) { application.publish("lora/kelp", deep(depth)); },
         radiocoreServed},
        {"application-data datagram",
         [&](std::size_t depth) {
             sendDatagram(radiocore.ports().appDown, topic("down") + " " + deep(std::min(depth, DATAGRAM_ROOM)));
         },
         radiocoreServed},
        {"console",
         [&](std::size_t depth) { radiocore.radioctl("device add " + deep(std::min(depth, DATAGRAM_ROOM))); },
         radiocoreServed},
        {"device added through the API",
         [&](std::size_t depth) {
             send("POST", "lora/devices", R"({"deveui":"00-11-22-33-44-55-66-02","x":)" + deep(depth) + "}");
         },
         apiServed},
        {"API body", [&](std::size_t depth) { EXPECT_EQ(400, send("PUT", "system", deep(depth)).reply.status); },
         apiServed},
        {"relay datagram",
         [&](std::size_t depth) { sendDatagram(kelpPort, deep(std::min(depth, DATAGRAM_ROOM))); }, kelpcoreServed},
        {"cloud answer",
         [&](std::size_t depth) {
             cloud.answer(200, R"({"ok":)" + deep(depth));
             // No reader of the reply could take it: the call fails.
             EXPECT_TRUE(kelpcoreFailsTheProbe()) << readBoardFile(KELP_LOG);
             cloud.answer(200, R"({"interval": 60})");
         },
         kelpcoreServed},
        {"uplink topic", [&](std::size_t depth) { application.publish(topic("up"), deep(depth)); },
         sensorweaveServed},
        {"downlink queue",
         [&](std::size_t depth) {
             runTool("redis-cli", {"-s", redis.socketPath(), "-n", "2", "LPUSH", "lora-downlink-queue", deep(depth)});
         },
         sensorweaveServed},
    };
    for (const Way& way : ways) {
        for (const std::size_t depth : DEPTHS) {
            SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(depth) + " levels");
            way.send(depth);
            EXPECT_TRUE(way.served());
            ASSERT_TRUE(radiocore.radiocore()->isRunning()) << radiocore.log();
            ASSERT_TRUE(kelpcore->isRunning()) << readBoardFile(KELP_LOG);
            ASSERT_TRUE(sensorweave->isRunning()) << sensorweave->output();
            ASSERT_TRUE(rig.apiserver()->isRunning()) << rig.apiserver()->output();
        }
    }
}

}  // namespace DeepJsonInputCases
}  // namespace
