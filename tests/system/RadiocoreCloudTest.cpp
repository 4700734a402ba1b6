// radiocore and the cloud service end to end: its requests reach a UDP
// socket in the place of the local cloud relay, and the relay's replies,
// published on "lora/kelp" through a real broker, change what the next
// check-in reports; then the same round through kelpcore and a stand-in
// cloud service over HTTPS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "HttpClient.h"
#include "HttpStandIn.h"
#include "RadiocoreConsole.h"
#include "RadiocoreJoins.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace RadiocoreCloudCases {

using namespace NRV::Testing;

// A UDP socket on a free loopback port, standing in for the relay.
class RelayPort {
public:
    RelayPort() {
        m_descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        timeval wait{0, 200 * 1000};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RelayPort() { ::close(m_descriptor); }
    int port() const { return m_port; }

    // The next request whose path ends in `suffix`; null after `timeoutMs`.
    Json::Value next(const std::string& suffix, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string buffer(70000, '\0');
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t length = ::recv(m_descriptor, &buffer[0], buffer.size(), 0);
            if (length <= 0) continue;
            Json::Value request;
            std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            if (!reader->parse(buffer.data(), buffer.data() + length, &request, nullptr)) continue;
            const std::string path = request["path"].asString();
            if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
                return request;
        }
        return Json::Value();
    }

private:
    int m_descriptor = -1;
    int m_port = 0;
};

// Only a failure waits this long.
const int WAIT_MS = 120000;

bool reportsUuid(const Json::Value& versions, const std::string& uuid) {
    for (const Json::Value& version : versions)
        if (version["uuid"].asString() == uuid) return true;
    return false;
}

TEST(RadiocoreCloudTest, CheckInAtStartAndRepliesOnTheBrokerUpdateTheLists) {
    RelayPort relay;
    RadiocoreConsoleRig::Options options;
    options.extraConfiguration = R"({"udp": {"kelpPort": )" + std::to_string(relay.port()) +
                                 R"(}, "network": {"kelpCheckinInterval": 3600}})";
    RadiocoreConsoleRig rig(options);
    ASSERT_TRUE(rig.start()) << rig.log();

    const Json::Value first = relay.next("/check_in", WAIT_MS);
    ASSERT_TRUE(first.isObject()) << rig.log();
    EXPECT_EQ("POST", first["method"].asString());
    EXPECT_EQ(0u, first["path"].asString().find("m1/gateways/"));
    EXPECT_EQ("check_in", first["request"]["data"]["type"].asString());
    EXPECT_EQ(3600u, first["request"]["data"]["attributes"]["check_in_interval"].asUInt());
    EXPECT_FALSE(reportsUuid(first["request"]["data"]["attributes"]["device_profiles"], "dp-cloud"));

    MqttPublisher service;
    ASSERT_TRUE(service.start(rig.ports().mqtt, WAIT_MS));
    const std::string reply = R"({"method": "POST", "timestamp": "2026-01-01T00:00:00.000000Z",
        "path": "m1/gateways/x/check_in", "result": {"data": {"attributes": {"check_in_interval": 7200,
        "device_profiles": [{"device_profile_id": "DP-CLOUD", "id": "dp-cloud", "rx_delay_1": 2}],
        "network_profiles": [{"network_profile_id": "NP-CLOUD", "id": "np-cloud", "class_type": "C"}],
        "application_networks": [{"application_network_id": "AN-CLOUD", "application_network_uuid": "an-cloud",
                                  "eui": "00-11-22-33-44-55-66-77", "url": "https://apps.example"}]}}}})";

    // The server checks in before its broker subscription is surely in
    // place, and a reply published before that is lost: the reply goes out
    // again with each check-in until a check-in shows it. The server stores
    // the reply's lists one after the other, so a check-in may come between
    // them: the wait is for all three.
    Json::Value attributes;
    const auto reportsReply = [&] {
        return reportsUuid(attributes["device_profiles"], "dp-cloud") &&
               reportsUuid(attributes["network_profiles"], "np-cloud") &&
               reportsUuid(attributes["application_networks"], "an-cloud");
    };
    ASSERT_TRUE(waitFor(
        [&] {
            if (!service.publish("lora/kelp", reply)) return false;
            if (rig.ask("kelp checkin") != "OK\r\n") return false;
            attributes = relay.next("/check_in", 2000)["request"]["data"]["attributes"];
            return reportsReply();
        },
        WAIT_MS))
        << rig.log() << "\nlast check-in: " << attributes;
    EXPECT_EQ(7200u, attributes["check_in_interval"].asUInt());
}

TEST(RadiocoreCloudTest, ThroughKelpcoreTheServiceAnswerReachesTheLists) {
    const HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/cloud-tls"));
    HttpStandIn::Server cloud(certificates);
    cloud.answer(200, R"({"data": {"attributes": {
        "device_profiles": [{"device_profile_id": "DP-SERVICE", "id": "dp-service"}]}}})");

    const int relayPort = freePort(true);
    RadiocoreConsoleRig::Options options;
    options.extraConfiguration = R"({"udp": {"kelpPort": )" + std::to_string(relayPort) + "}}";
    RadiocoreConsoleRig rig(options);
    ASSERT_TRUE(rig.start()) << rig.log();

    // kelpcore on the same port and broker, trusting the stand-in's CA
    // where it is made to look for it.
    std::string caText;
    ASSERT_TRUE(NRV::System::readFile(certificates.caFile, caText));
    writeBoardFile("/etc/ssl/certs/DigiCert_Global_Root_CA.pem", caText);
    writeBoardFile("/var/run/config/device_info.json",
                   R"({"deviceId": "0012345678", "uuid": "ffffffffffffffffffffffffffffffff"})");
    Json::Value config;
    config["udp"]["kelpPort"] = relayPort;
    config["network"]["gatewayKey"] = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
    config["network"]["kelpServer"] = cloud.url("/api/");
    config["mqtt"]["enabled"] = true;
    config["mqtt"]["host"] = "127.0.0.1";
    config["mqtt"]["port"] = rig.ports().mqtt;
    writeBoardFile("/etc/kelpcore-cloud-test.conf", Json::writeString(Json::StreamWriterBuilder(), config));
    Process kelpcore("kelpcore-cloud", {builtProgram("kelpcore/kelpcore"), "-c",
                                        NRV::Paths::map("/etc/kelpcore-cloud-test.conf"), "-l",
                                        "/var/log/kelpcore-cloud-test.log"});

    // Check in until a check-in reports the profile the service sent in
    // answer to an earlier one.
    const auto reported = [&] {
        for (const HttpStandIn::Request& call : cloud.requests()) {
            if (call.path.find("/check_in") == std::string::npos) continue;
            if (reportsUuid(parseJsonBody(call.body)["data"]["attributes"]["device_profiles"], "dp-service"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            if (reported()) return true;
            rig.ask("kelp checkin");
            return false;
        },
        // A loaded machine can hold kelpcore's first calls back until its
        // breaker has waited; the wait ends as soon as the profile shows.
        180000))
        << rig.log() << "\n--- kelpcore ---\n" << readBoardFile("/var/log/kelpcore-cloud-test.log") << kelpcore.output();
    const HttpStandIn::Request first = cloud.requests().front();
    EXPECT_EQ("POST", first.method);
    EXPECT_EQ(0u, first.path.find("/api/m1/gateways/"));
    EXPECT_EQ("check_in", parseJsonBody(first.body)["data"]["type"].asString());
    EXPECT_EQ(0, kelpcore.stop(10000));
}

}  // namespace RadiocoreCloudCases
}  // namespace
