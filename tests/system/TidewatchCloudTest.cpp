// tidewatch's cloud operations through the real relay: a check-in answer on
// "lora/kelp" makes tidewatch ask kelpcore for each pending operation, the
// stand-in cloud service (HTTPS) answers, and the answers, back on
// "lora/kelp", become an "mcm_" schedule and, once wget has fetched the
// image from a loopback web server, a "fota_" schedule that tidewatch runs.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HttpStandIn.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace TidewatchCloudCases {

using TestJson::compact;
using NRV::Testing::readBoardFile;
using NRV::Testing::waitFor;
using NRV::Testing::writeBoardFile;

const char* const SCHEDULES = "/var/run/.fota";
const char* const KELPCORE_CONFIG = "/etc/kelpcore.conf";
const char* const KELPCORE_LOG = "/var/log/kelpcore-tidewatch.log";
const char* const GATEWAY_PATH = "m1/gateways/0011223344556677/";
const char* const DEVICE = "00-80-00-00-00-00-00-01";
const int EVENT_TIMEOUT_MS = 60000;

// Reads a host path, not a board path. A missing file gives an empty string.
std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The operations array is set to an empty array before the loop, so an empty id list still yields
// "operations": []. For {"7","8"} it holds [{"id":"7"},{"id":"8"}].
std::string checkInAnswer(const std::vector<std::string>& ids) {
    Json::Value answer;
    answer["method"] = "POST";
    answer["path"] = std::string(GATEWAY_PATH) + "check_in";
    answer["timestamp"] = "1767225600";
    answer["result"]["data"]["attributes"]["operations"] = Json::arrayValue;
    for (const std::string& id : ids) {
        Json::Value operation;
        operation["id"] = id;
        answer["result"]["data"]["attributes"]["operations"].append(operation);
    }
    return compact(answer);
}

// The cloud service's answer body for one operation.
std::string operationBody(const std::string& id, const std::string& type, const std::string& link = "") {
    Json::Value attributes;
    attributes["id"] = id;
    attributes["operation_type"] = type;
    attributes["created_at"] = "2026-01-01T00:00:00";
    attributes["scheduled_to_run_at"] = "2026-01-01T00:05:00";
    attributes["end_device_euis"].append(DEVICE);
    // Without a link, the body carries a message and port, as used for "lora-multicast-message".
    // With a link, it carries file_download_link instead. The port is a string here, though the
    // schedule is later checked for the number 12.
    if (link.empty()) {
        attributes["message"] = "a0b1";
        attributes["port"] = "12";
    } else {
        attributes["file_download_link"] = link;
    }
    Json::Value body;
    body["data"]["attributes"] = attributes;
    return compact(body);
}

class TidewatchCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leftover schedules and call records from an earlier run are removed, so the file counts
        // and started() checks see only this test.
        NRV::Testing::removeBoardPath(SCHEDULES);
        NRV::Testing::removeBoardPath("/calls");
        NRV::Paths::makeDirectories(NRV::Paths::map(SCHEDULES));
        NRV::Paths::makeDirectories(NRV::Paths::map("/calls"));
        // The tools stay running so that their schedule files can be read.
        writeBoardFile("/calls/hold-all", "");
        // The same stub script stands in for both tools. The ".started" files it leaves under
        // /calls are what started() searches.
        std::string stub;
        ASSERT_TRUE(NRV::System::readFile(NRV::Testing::sourceFile("tidewatch/tests/stub-tool"), stub));
        writeBoardFile("/usr/bin/skyfling", stub, 0755);
        writeBoardFile("/usr/bin/flockcast", stub, 0755);

        // The broker must run first, because radioctl's fixture and kelpcore's configuration both
        // embed its port, and both also embed relayPort.
        ASSERT_TRUE(broker.start());
        relayPort = NRV::Testing::freePort(true);
        installRadioctl();
        startKelpcore();
    }

    void TearDown() override {
        NRV::Testing::removeBoardPath("/calls/hold-all");
        if (tidewatch) tidewatch->stop();
        if (kelpcore) kelpcore->stop(10000);
    }

    // The network server's answers that tidewatch asks for: its broker,
    // the relay's port with the cloud service on, and no devices yet.
    void installRadioctl() {
        Json::Value config;
        config["mqtt"]["host"] = "127.0.0.1";
        config["mqtt"]["port"] = broker.port();
        config["udp"]["kelpPort"] = relayPort;
        config["network"]["kelpEnabled"] = true;
        config["lora"]["netID"] = "000000";
        writeBoardFile("/fixtures/config.json", compact(config));
        // "shift" drops the first argument, and the rest chooses the answer. "config" prints the
        // fixture, "config plan rx2" prints a fixed plan, anything ending in "list json" prints an
        // empty list, and anything else exits 1.
        writeBoardFile("/usr/bin/radioctl",
                       "#!/bin/sh\n"
                       "shift\n"
                       "case \"$*\" in\n"
                       "  config) cat \"$NRV_ROOT/fixtures/config.json\";;\n"
                       "  'config plan rx2') echo '{\"datarate\":0,\"frequency\":869525000,\"max_payload\":51}';;\n"
                       "  *' list json') echo '[]';;\n"
                       "  *) exit 1;;\n"
                       "esac\n",
                       0755);
    }

    void startKelpcore() {
        writeBoardFile("/etc/ssl/certs/DigiCert_Global_Root_CA.pem", fileText(certificates.caFile));
        writeBoardFile("/var/run/config/device_info.json",
                       R"({"deviceId": "0012345678", "uuid": "ffffffffffffffffffffffffffffffff"})");
        Json::Value config;
        config["log"]["level"] = 60;
        config["udp"]["kelpPort"] = relayPort;
        config["network"]["gatewayKey"] = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
        // The cloud base URL ends in /api/. The request paths checked later are therefore "/api/"
        // plus GATEWAY_PATH plus "operations/<id>".
        config["network"]["kelpServer"] = cloud.url("/api/");
        config["mqtt"]["enabled"] = true;
        config["mqtt"]["host"] = "127.0.0.1";
        config["mqtt"]["port"] = broker.port();
        writeBoardFile(KELPCORE_CONFIG, compact(config));
        // The log is emptied first, so the readiness wait only matches a line from this run.
        writeBoardFile(KELPCORE_LOG, "");
        kelpcore.reset(new NRV::Testing::Process(
            "kelpcore-tidewatch", {NRV::Testing::builtProgram("kelpcore/kelpcore"), "-c",
                                   NRV::Paths::map(KELPCORE_CONFIG), "-l", KELPCORE_LOG}));
        ASSERT_TRUE(waitFor([] { return readBoardFile(KELPCORE_LOG).find("Start KelpReceiveFunction thread") !=
                                        std::string::npos; },
                            EVENT_TIMEOUT_MS))
            << readBoardFile(KELPCORE_LOG);
    }

    void startTidewatch() {
        tidewatch.reset(new NRV::Testing::Process("tidewatch-cloud", {NRV::Testing::builtProgram("tidewatch/tidewatch"),
                                                                      "-v"}));
        ASSERT_TRUE(waitFor([this] { return tidewatch->outputSinceStart().find("Scanning") != std::string::npos; },
                            EVENT_TIMEOUT_MS))
            << tidewatch->outputSinceStart();
    }

    void publish(const std::string& topic, const std::string& payload) {
        // Publishes at QoS 1. mosquitto_pub exits 0 only when the publish succeeded, which the
        // assertion checks.
        ASSERT_EQ(0, NRV::System::execute("mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(broker.port()),
                                                           "-q", "1", "-t", topic, "-m", payload}));
    }

    // The files of the schedule directory that start with the prefix,
    // without those still being written.
    std::vector<std::string> files(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& name : NRV::Testing::boardFolderEntries(SCHEDULES)) {
            // For example, "mcm_x.tmp" is skipped even though it starts with "mcm_".
            if (NRV::Text::startsWith(name, prefix) && !NRV::Text::endsWith(name, ".tmp")) found.push_back(name);
        }
        return found;
    }

    // Whether the tool's stand-in was started for the file.
    bool started(const std::string& tool, const std::string& name) {
        // The name is padded with spaces, so "fota_1" is not found inside "fota_12".
        return readBoardFile("/calls/" + tool + ".started").find(" " + name + " ") != std::string::npos;
    }

    // Must be declared before cloud, because members are built in declaration order and cloud is
    // constructed from these certificates.
    HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/tidewatch-cloud-tls"));
    HttpStandIn::Server cloud{certificates};
    HttpStandIn::Server images;
    NRV::Testing::MosquittoRig broker;
    int relayPort = 0;
    std::unique_ptr<NRV::Testing::Process> kelpcore;
    std::unique_ptr<NRV::Testing::Process> tidewatch;
};

TEST_F(TidewatchCloudTest, OperationsOfTheCheckInBecomeRunningSchedules) {
    const std::string image(1001, 'F');
    images.answer(200, image);
    // The answers are queued in the order tidewatch is expected to ask, 7 then 8, which the path
    // loop below checks.
    cloud.queueAnswers({{200, operationBody("7", "lora-multicast-message")},
                        {200, operationBody("8", "lora-firmware-update", images.url("/fw/image.bin"))}});
    startTidewatch();

    // Only the relay's topic carries cloud answers.
    publish("lora/" + std::string(DEVICE) + "/up", checkInAnswer({"9"}));
    publish("lora/kelp", checkInAnswer({"7", "8"}));
    ASSERT_TRUE(cloud.waitForRequests(2, EVENT_TIMEOUT_MS)) << tidewatch->outputSinceStart() << readBoardFile(KELPCORE_LOG);
    std::vector<HttpStandIn::Request> calls = cloud.requests();
    ASSERT_EQ(2u, calls.size());
    // Each request's path carries its operation id: i = 0 gives operations/7 and i = 1 gives
    // operations/8.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ("GET", calls[i].method);
        EXPECT_EQ("/api/" + std::string(GATEWAY_PATH) + "operations/" + std::to_string(7 + i), calls[i].path);
    }

    ASSERT_TRUE(waitFor([this] { return files("mcm_").size() == 1 && files("fota_").size() == 1; }, EVENT_TIMEOUT_MS))
        << tidewatch->outputSinceStart();
    const std::string message = files("mcm_")[0];
    const std::string firmware = files("fota_")[0];
    // Renamed into place, the files are seen and run.
    ASSERT_TRUE(waitFor([&] { return started("flockcast", message) && started("skyfling", firmware); },
                        EVENT_TIMEOUT_MS))
        << tidewatch->outputSinceStart();

    const std::string messageText = readBoardFile(std::string(SCHEDULES) + "/" + message);
    const std::vector<std::string> messageKeys{"scheduledTimeSinceUnixEpoch", "multicastMessage", "messagePort",
                                               "messageFormat", "messagePayload", "setupTimeFromScheduledTime",
                                               "launchTimeFromSetupTime", "browserTimeBias", "transmission_type",
                                               "multicastDeveui", "endDeviceDeveuis", "schedule_source", "kelpPath"};
    // Each key must appear after the previous one, so this checks the key order of the file and
    // not only that each key is present. The first key passes with last = 0 because the text opens
    // with "{".
    std::size_t last = 0;
    for (const std::string& key : messageKeys) {
        const std::size_t at = messageText.find("\"" + key + "\":");
        ASSERT_NE(std::string::npos, at) << key << " " << messageText;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    Json::Value parsed;
    ASSERT_TRUE(Json::Reader().parse(messageText, parsed));
    // The time is the check-in answer's timestamp. The payload is the operation's "message", and
    // the port is the string "12", read back as a number.
    EXPECT_EQ(1767225600, parsed["scheduledTimeSinceUnixEpoch"].asInt64());
    EXPECT_EQ(300, parsed["launchTimeFromSetupTime"].asInt());
    EXPECT_EQ("a0b1", parsed["multicastMessage"]["messagePayload"].asString());
    EXPECT_EQ(12, parsed["multicastMessage"]["messagePort"].asInt());
    EXPECT_EQ(std::string(GATEWAY_PATH) + "operations/7", parsed["kelpPath"].asString());
    EXPECT_EQ("KELP", parsed["schedule_source"].asString());

    const std::string firmwareText = readBoardFile(std::string(SCHEDULES) + "/" + firmware);
    const std::vector<std::string> firmwareKeys{"scheduledTimeSinceUnixEpoch", "schedule_filename",
                                                "setupTimeFromScheduledTime", "launchTimeFromSetupTime",
                                                "browserTimeBias", "transmission_type", "multicastDeveui",
                                                "endDeviceDeveuis", "schedule_source", "fotaFile", "kelpPath"};
    last = 0;
    for (const std::string& key : firmwareKeys) {
        const std::size_t at = firmwareText.find("\"" + key + "\":");
        ASSERT_NE(std::string::npos, at) << key << " " << firmwareText;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Reusing parsed is fine, because parse replaces its previous contents.
    ASSERT_TRUE(Json::Reader().parse(firmwareText, parsed));
    EXPECT_EQ(firmware, parsed["schedule_filename"].asString());
    EXPECT_EQ("FOTA", parsed["transmission_type"].asString());
    // The image was whole before its tool started.
    EXPECT_EQ(image, readBoardFile(std::string(SCHEDULES) + "/" + parsed["fotaFile"].asString()));
    // Exactly one download shows the image was fetched once, for the one firmware operation.
    ASSERT_EQ(1u, images.requests().size());
    EXPECT_EQ("/fw/image.bin", images.requests()[0].path);

    // Handled operations are not fetched again; a new one is.
    cloud.queueAnswers({{200, operationBody("10", "lora-reboot")}});
    publish("lora/kelp", checkInAnswer({"7", "8", "10"}));
    ASSERT_TRUE(cloud.waitForRequests(3, EVENT_TIMEOUT_MS)) << tidewatch->outputSinceStart();
    // Waiting for this log line shows the third answer was handled before the files are counted.
    // An unknown type adds no schedule, so the counts stay at one each.
    ASSERT_TRUE(waitFor([this] { return tidewatch->outputSinceStart().find("Unknown operation type received from KELP: lora-reboot") !=
                                        std::string::npos; },
                        EVENT_TIMEOUT_MS))
        << tidewatch->outputSinceStart();
    calls = cloud.requests();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("/api/" + std::string(GATEWAY_PATH) + "operations/10", calls[2].path);
    EXPECT_EQ(1u, files("mcm_").size());
    EXPECT_EQ(1u, files("fota_").size());
}

}  // namespace TidewatchCloudCases
}  // namespace
