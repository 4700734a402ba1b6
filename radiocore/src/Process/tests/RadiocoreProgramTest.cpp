// The radiocore program in a private root, on free ports, with a real broker.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/UdpSocket.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

using NRV::Testing::waitFor;

const char* const PROGRAM_CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const PROGRAM_LOG_PATH = "/var/log/radiocore.log";
// The forwarder's gateway EUI, placed after the four header bytes of each datagram.
const uint8_t GATEWAY_EUI[8] = {0x00, 0x80, 0x00, 0x00, 0xa0, 0x00, 0x12, 0x34};

class RadiocoreProgramTest : public ::testing::Test {
protected:
    // Picks two free UDP ports for the server and writes device info into the test root; the
    // forwarder socket binds to a system-chosen loopback port.
    void SetUp() override {
        upstreamPort = NRV::Testing::freePort(true);
        downstreamPort = NRV::Testing::freePort(true);
        NRV::Testing::writeBoardFile("/var/run/config/device_info.json",
                                     R"({"deviceId": "20304050", "uuid": "0123456789abcdef0123456789abcdef"})");
        ASSERT_TRUE(forwarder.bind(0, false, UdpSocket::LOOPBACK));
    }

    // Writes the program's configuration into the test root with the given network section. The
    // upstream and downstream ports come from SetUp so that exchange can reach them, while the
    // other three ports are fresh free ports the test never talks to.
    void writeConfiguration(int mqttPort,
                            const std::string& network = R"({"name": "test-network", "passphrase": "test-passphrase"})") {
        NRV::Testing::writeBoardFile(PROGRAM_CONFIG_PATH, R"({
  "lora": {"frequencyBand": "EU868"},
  "network": )" + network + R"(,
  "udp": {"upstreamPort": )" + std::to_string(upstreamPort) + R"(, "downstreamPort": )" +
                                                      std::to_string(downstreamPort) + R"(,
          "appPortUp": )" + std::to_string(NRV::Testing::freePort(true)) + R"(, "appPortDown": )" +
                                                      std::to_string(NRV::Testing::freePort(true)) + R"(,
          "consolePort": )" + std::to_string(NRV::Testing::freePort(true)) + R"(},
  "mqtt": {"enabled": true, "host": "127.0.0.1", "port": )" + std::to_string(mqttPort) + R"(}
})");
    }

    // Runs the built program with the configuration path, the log path and tracing. Extra
    // arguments go after these, so a -c in extra overrides the default one, as the
    // missing-configuration case shows.
    void startRadiocore(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {NRV::Testing::builtProgram("radiocore/radiocore"), "-c", PROGRAM_CONFIG_PATH,
                                         "-l", PROGRAM_LOG_PATH, "--trace"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        radiocore.reset(new NRV::Testing::Process("radiocore", argv));
    }

    // Returns -1 if the program is still running at the time-out; otherwise stop() gives its exit
    // status.
    int waitForExit(int timeoutMs) {
        if (!waitFor([this] { return !radiocore->isRunning(); }, timeoutMs)) return -1;
        return radiocore->stop();
    }

    // Sends a datagram to the port until the answer comes (start-up takes a
    // moment); the answer, or "" on time-out.
    std::string exchange(int port, const std::vector<uint8_t>& datagram) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        for (int attempt = 0; attempt < 100; ++attempt) {
            forwarder.sendTo(server, datagram.data(), datagram.size());
            uint8_t answer[64];
            sockaddr_in from{};
            const ssize_t length = forwarder.receive(from, answer, sizeof answer);
            // Any non-empty answer ends the loop; a zero or negative length, as on a time-out,
            // sends the datagram again.
            if (length > 0) return std::string(reinterpret_cast<char*>(answer), static_cast<std::size_t>(length));
        }
        return std::string();
    }

    // Builds a forwarder datagram: version 2, two fixed bytes, the identifier, the gateway EUI,
    // then the JSON text, so datagram(0, "{}") is 14 bytes long.
    static std::vector<uint8_t> datagram(uint8_t identifier, const std::string& json) {
        std::vector<uint8_t> bytes = {2, 0x5a, 0xa5, identifier};
        bytes.insert(bytes.end(), GATEWAY_EUI, GATEWAY_EUI + 8);
        bytes.insert(bytes.end(), json.begin(), json.end());
        return bytes;
    }

    // The log file followed by the program's captured output, so a message is found wherever it
    // was written.
    std::string log() const { return NRV::Testing::readBoardFile(PROGRAM_LOG_PATH) + radiocore->output(); }

    int upstreamPort = 0;
    int downstreamPort = 0;
    UdpSocket forwarder;
    std::unique_ptr<NRV::Testing::Process> radiocore;
};

TEST_F(RadiocoreProgramTest, ServesTheForwarderAndStopsInOrderOnSigterm) {
    NRV::Testing::MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    writeConfiguration(broker.port());
    startRadiocore();

    // The answer repeats the version and the two fixed bytes: identifier 0 sent upstream comes
    // back as 1, and identifier 2 sent downstream comes back as 4.
    EXPECT_EQ(std::string("\x02\x5a\xa5\x01", 4), exchange(upstreamPort, datagram(0, "{}"))) << log();
    EXPECT_EQ(std::string("\x02\x5a\xa5\x04", 4), exchange(downstreamPort, datagram(2, ""))) << log();
    // The server's own keep-alive came back through the broker.
    EXPECT_TRUE(waitFor([this] { return log().find("MQTT - connected with server") != std::string::npos; }, 10000))
        << log();

    // An orderly stop exits with 0 after logging signal 15 (SIGTERM) and the database backup.
    // NRV::Paths::map gives the location of the backup file inside the test root.
    EXPECT_EQ(0, radiocore->stop(10000)) << log();
    const std::string lines = log();
    EXPECT_NE(std::string::npos, lines.find("Shutdown signal received 15")) << lines;
    EXPECT_NE(std::string::npos, lines.find("DB Backup complete")) << lines;
    EXPECT_TRUE(NRV::System::fileExists(NRV::Paths::map("/var/config/lora/radiocore.db.1.gz")));
    // The derived network key never reaches the log.
    EXPECT_NE(std::string::npos, lines.find("\"passphrase\" : \"********\"")) << lines;
    // Searching for the raw passphrase covers every place it could be written, not only the
    // configuration dump.
    EXPECT_EQ(std::string::npos, lines.find("test-passphrase")) << lines;
}

TEST_F(RadiocoreProgramTest, VersionNeedsNoConfiguration) {
    // --version exits with 0 without reading the configuration, so the missing file named by -c
    // does not matter.
    startRadiocore({"--version", "-c", "/etc/radiocore/missing.conf"});
    EXPECT_EQ(0, waitForExit(5000));
    EXPECT_NE(std::string::npos, radiocore->output().find("NRV Network Server - Version 2.6.38"));
}

// Each refused start ends with status 1 and writes its reason into the log
// file named on the command line.
TEST_F(RadiocoreProgramTest, UnusableStartsEndWithStatusOneAndTheReasonInTheLog) {
    const struct {
        const char* network;  // null: no configuration file
        std::vector<std::string> arguments;
        const char* logged;
    } cases[] = {
        {nullptr, {"-c", "/etc/radiocore/missing.conf"}, "Configuration file not found [/etc/radiocore/missing.conf]"},
        {R"({"name": "test-network", "passphrase": "test-passphrase"})", {"--bogus", "--other"},
         "Unrecognized parameter --other"},
        {R"({"name": "short"})", {}, "Network name must be at least 8 characters in length"},
        {R"({"name": "test-network"})", {}, "Must supply network key or passphrase"},
        {R"({"eui": "00-11-22", "passphrase": "test-passphrase"})", {}, "Invalid network eui, must be 16 hex chars"},
    };
    for (const auto& c : cases) {
        // The log is emptied on each round, so a reason found can only come from this start.
        NRV::Testing::writeBoardFile(PROGRAM_LOG_PATH, "");
        // No broker runs here, so any free port fills the MQTT setting.
        if (c.network != nullptr) writeConfiguration(NRV::Testing::freePort(), c.network);
        startRadiocore(c.arguments);
        EXPECT_EQ(1, waitForExit(20000)) << c.logged;
        const std::string logged = NRV::Testing::readBoardFile(PROGRAM_LOG_PATH);
        EXPECT_NE(std::string::npos, logged.find(c.logged)) << c.logged << "\n" << logged << radiocore->output();
        // Unknown words are reported on standard error as well, one line each.
        if (!c.arguments.empty() && c.arguments[0] == "--bogus") {
            EXPECT_NE(std::string::npos,
                      radiocore->output().find("Unrecognized parameter --bogus\nUnrecognized parameter --other\n"))
                << radiocore->output();
        }
    }
}

TEST_F(RadiocoreProgramTest, PortInUseEndsStartUpWithStatusOne) {
    // Binding the upstream port first makes the program's own bind fail, which must end start-up
    // with status 1.
    writeConfiguration(NRV::Testing::freePort());
    // A socket without port sharing keeps the upstream port to itself.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(upstreamPort));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));

    startRadiocore();
    EXPECT_EQ(1, waitForExit(20000)) << log();
    ::close(holder);
    EXPECT_NE(std::string::npos, log().find("Cannot open Upstream UDP socket.")) << log();
}

}  // namespace
