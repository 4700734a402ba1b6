// The application-layer tools' network-server queries against a running
// radiocore through radioctl, and the multicast test devices that the tool
// tests use, on the same server: group setup over FPort 200, a multicast
// session and one multicast frame.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Lora/Aes.h"
#include "LoraApp/Base64.h"
#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/NetworkSettings.h"
#include "MulticastTestDevice.h"
#include "RadiocoreConsole.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace NetworkServerQueryCases {

namespace Query = NRV::LoRa::NetworkServerQuery;
using NRV::LoRa::Eui64;
using NRV::LoRa::NetworkSettings;
using NRV::Testing::MulticastTestDevice;
using NRV::Testing::MulticastTestGateway;

// The gateway's EUI; loadNetworkConfig is expected to report it back as the settings' gatewayEui,
// which shows the server learned it from this gateway.
const uint64_t GATEWAY_EUI = 0x0080000000a00042ull;
const Eui64 MULTICAST_EUI(0x008000ff00000042ull);
// The group's device address, used three ways: appended lowest byte first to the setup frame,
// given as the text "f0da0042" to the multicast session, and split into bytes 1 to 4 of the
// key-derivation block (42 00 DA F0).
const uint32_t MULTICAST_ADDRESS = 0xF0DA0042;
// The key-encryption key that the zero root key gives.
const char* const ZERO_ROOT_KEK = "ab4b36bdc81d8bd2bced4b05a708b422";
// The key both devices must hold after the setup frame; the multicast session's two keys are also
// derived from it.
const uint8_t GROUP_KEY[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                               0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// Reads pairs of hex digits, so an odd trailing digit is dropped: "abc" gives {0xab}. std::stoul
// throws if a pair holds no hex digit.
std::vector<uint8_t> bytesOf(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Gives 32 lowercase hex characters, high nibble first, so 0x0f becomes "0f". Keys are compared
// through this text and passed to addSession in this form.
std::string keyText(const uint8_t key[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int index = 0; index < 16; ++index) {
        text += digits[key[index] >> 4];
        text += digits[key[index] & 0x0F];
    }
    return text;
}

// Lowest byte first: 0xF0DA0042 appends 42 00 DA F0.
void append32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int index = 0; index < 4; ++index) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

std::string base64(const std::vector<uint8_t>& bytes) {
    std::vector<char> text(NRV::LoRa::Base64::encodedCapacity(bytes.size()));
    NRV::LoRa::Base64::encode(text.data(), bytes.data(), bytes.size(), text.size());
    // The vector starts zero-filled, and the returned string ends at the first zero byte of the
    // buffer.
    return text.data();
}

// Queues a downlink through the console; the queue entry's id, 0 when refused.
uint32_t queueDownlink(const Eui64& eui, const std::vector<uint8_t>& payload, int port) {
    Json::Value reply;
    const std::string body = "{\"deveui\":\"" + eui.toString() + "\",\"data\":\"" + base64(payload) +
                             "\",\"port\":" + std::to_string(port) + "}";
    // Returns 0 in two cases: the query itself fails, or the server's reply has a status other
    // than "success".
    if (!Query::run({"packet", "queue", "add", body}, reply) || reply["status"] != "success") return 0;
    return reply["id"].asUInt();
}

class NetworkServerQueryRadiocoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        NRV::Testing::RadiocoreConsoleRig::Options options;
        // The rx2Datarate and netID set here come back from loadNetworkConfig as 5 and 0x13.
        options.extraConfiguration = R"({"test": {"disableDutyCycle": true}, "lora": {"rx2Datarate": 5, "netID": "000013"}})";
        // The rig is built here rather than as a plain member, because its options must be filled
        // in first.
        m_rig.reset(new NRV::Testing::RadiocoreConsoleRig(options));
        ASSERT_TRUE(m_rig->start()) << m_rig->log();
        // The board's radioctl, pointed at this server's console port.
        NRV::Testing::writeBoardFile(
            "/usr/bin/radioctl",
            "#!/bin/sh\nexec " + NRV::System::shellQuote(NRV::Testing::builtProgram("platform/radioctl")) + " -p " +
                std::to_string(m_rig->consolePort()) + " \"$@\"\n",
            0755);
    }

    // Owned by the fixture and released with it after each test.
    std::unique_ptr<NRV::Testing::RadiocoreConsoleRig> m_rig;
};

TEST_F(NetworkServerQueryRadiocoreTest, ReadsAndChangesTheServerAndCarriesAMulticastFrame) {
    MulticastTestDevice first(NRV::Testing::abpDevice(1));
    MulticastTestDevice second(NRV::Testing::abpDevice(2));
    // The one gateway carries downlinks to both devices and their uplinks back to the server.
    MulticastTestGateway gateway(m_rig->ports(), GATEWAY_EUI, {&first, &second});
    ASSERT_TRUE(gateway.start()) << m_rig->log();
    NRV::Testing::MqttSubscriber uplinks;
    // The subscription starts before any downlink is queued, so the devices' FPort 200 answers
    // cannot arrive unseen.
    ASSERT_TRUE(uplinks.start(m_rig->ports().mqtt, "lora/+/up"));

    // Settings.
    ASSERT_TRUE(Query::loadNetworkConfig()) << m_rig->log();
    const NetworkSettings& settings = NetworkSettings::instance();
    EXPECT_EQ(869525000, settings.rx2Frequency);
    EXPECT_EQ(5, settings.rx2Datarate);
    EXPECT_EQ(0x13, settings.netId);
    EXPECT_GT(settings.maxPayload, 200u);
    EXPECT_EQ(Eui64(GATEWAY_EUI), settings.gatewayEui);
    std::string host;
    uint16_t port = 0;
    std::string user = "unset";
    std::string password = "unset";
    // Only host and port are checked. The "unset" values just make any overwrite of user and
    // password visible when debugging.
    ASSERT_TRUE(Query::getMqttConfig(host, port, user, password));
    EXPECT_EQ("127.0.0.1", host);
    EXPECT_EQ(m_rig->ports().mqtt, port);

    // Two class C devices with sessions.
    for (MulticastTestDevice* device : {&first, &second}) {
        const NRV::Testing::AbpDevice& identity = device->identity();
        const Eui64 eui(identity.devEui);
        EXPECT_FALSE(Query::deviceExists(eui));
        ASSERT_TRUE(Query::addDevice(eui, 'C'));
        // Adding an EUI that is already there still succeeds, so the tools can repeat the call.
        ASSERT_TRUE(Query::addDevice(eui, 'C'));  // there already
        char address[9];
        // Eight lowercase hex digits; the buffer of 9 leaves room for the terminating zero.
        std::snprintf(address, sizeof address, "%08x", identity.devAddr);
        ASSERT_TRUE(Query::addSession(eui, address, "000000", identity.applicationSessionKey.text(),
                                      identity.networkSessionKey.text(), false, 'C'));
        EXPECT_TRUE(Query::deviceExists(eui));
        EXPECT_TRUE(Query::sessionExists(eui));
    }
    std::vector<Eui64> devices;
    ASSERT_TRUE(Query::listDeviceEuis(devices));
    EXPECT_EQ(2u, devices.size());
    // The generated address must not collide with either device already holding a session.
    const uint32_t freeAddress = Query::generateUniqueDevAddr({0x00, 0x10, 0x00, 256});
    EXPECT_NE(first.identity().devAddr, freeAddress);
    EXPECT_NE(second.identity().devAddr, freeAddress);
    EXPECT_NE(Eui64(first.identity().devEui), Query::generateUniqueDevEui({0x00, 0x11, 0x22, 0x33, 0, 0, 0, 256}));

    // Group setup and class C session requests, answered over FPort 200.
    uint8_t kek[16];
    const std::vector<uint8_t> kekBytes = bytesOf(ZERO_ROOT_KEK);
    std::copy(kekBytes.begin(), kekBytes.end(), kek);
    Lora::AesContext context;
    Lora::aesSetKey(kek, 16, context);
    uint8_t encryptedKey[16];
    // The frame carries the group key decrypted under the key-encryption key. The check that each
    // device's key equals GROUP_KEY therefore expects the device to apply the inverse step with
    // that key.
    Lora::aesDecryptBlock(GROUP_KEY, encryptedKey, context);
    std::vector<uint8_t> setup = {0x02, 0x01};
    append32(setup, MULTICAST_ADDRESS);
    setup.insert(setup.end(), encryptedKey, encryptedKey + 16);
    append32(setup, 0);
    append32(setup, 0);
    const auto unixNow = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    // Unix seconds are shifted by the fixed offset and 120 s are added, then cut to 32 bits. The
    // later bounds on timeToStart (over 80, at most 120) follow from this 120 s lead and the 30 s
    // wait.
    const uint32_t sessionTime = static_cast<uint32_t>(unixNow - 315964782 + 120);
    setup.push_back(0x04);
    setup.push_back(0x01);
    append32(setup, sessionTime);
    setup.insert(setup.end(), {0x05, 0xD2, 0xAD, 0x84, 0x05});
    // 41 bytes = 2 + 4 (address) + 16 (key) + 4 + 4 for the first request, then 2 + 4 (time) + 5
    // for the second.
    ASSERT_EQ(41u, setup.size());
    for (MulticastTestDevice* device : {&first, &second})
        ASSERT_NE(0u, queueDownlink(Eui64(device->identity().devEui), setup, 200)) << m_rig->log();

    // Both devices must define their session within 30 s; either one alone keeps the wait going.
    ASSERT_TRUE(NRV::Testing::waitFor([&] { return first.session().defined && second.session().defined; }, 30000))
        << m_rig->log();
    for (MulticastTestDevice* device : {&first, &second}) {
        const MulticastTestDevice::Group group = device->group();
        EXPECT_EQ(1, group.id);
        EXPECT_EQ(MULTICAST_ADDRESS, group.address);
        EXPECT_EQ(keyText(GROUP_KEY), keyText(group.key));
        const MulticastTestDevice::ClassCSession session = device->session();
        EXPECT_EQ(sessionTime, session.sessionTime);
        EXPECT_EQ(5, session.timeout);
        EXPECT_EQ(869525000u, session.frequency);
        EXPECT_EQ(5, session.datarate);
        EXPECT_GT(session.timeToStart, 80);  // answered within the 30 s wait
        EXPECT_LE(session.timeToStart, 120);
    }
    // Both answers reached the server as uplinks on FPort 200.
    ASSERT_TRUE(NRV::Testing::waitFor([&] {
        int answers = 0;
        for (const auto& message : uplinks.messages()) {
            Json::Value event;
            // Every message that fails to parse, or has a port other than 200, adds nothing.
            answers += Json::Reader().parse(message.payload, event) && event["port"] == 200 ? 1 : 0;
        }
        // Exactly two are needed; a third answer on FPort 200 would keep this false until the wait
        // times out.
        return answers == 2;
    }, 30000)) << m_rig->log();

    // The multicast device and session of the group.
    uint8_t block[16] = {0x01, 0x42, 0x00, 0xDA, 0xF0};
    uint8_t appKey[16];
    uint8_t networkKey[16];
    Lora::AesContext groupContext;
    Lora::aesSetKey(GROUP_KEY, 16, groupContext);
    Lora::aesEncryptBlock(block, appKey, groupContext);
    // The same block with a first byte of 0x02 gives the network key, so the two keys differ only
    // through that byte.
    block[0] = 0x02;
    Lora::aesEncryptBlock(block, networkKey, groupContext);
    ASSERT_TRUE(Query::addDevice(MULTICAST_EUI, 'C'));
    // The true flag sets this session apart from the devices' sessions, which were added with
    // false. Only this one is expected from findMulticastSessions.
    ASSERT_TRUE(Query::addSession(MULTICAST_EUI, "f0da0042", "000000", keyText(appKey), keyText(networkKey), true, 'C'))
        << m_rig->log();
    std::vector<Eui64> multicast;
    ASSERT_TRUE(Query::findMulticastSessions(multicast, 0, Eui64()));
    EXPECT_EQ(std::vector<Eui64>{MULTICAST_EUI}, multicast);

    // One downlink queued for the group must reach both devices, on port 10, as a single frame
    // each.
    ASSERT_NE(0u, queueDownlink(MULTICAST_EUI, {0x01, 0x02}, 10)) << m_rig->log();
    ASSERT_TRUE(NRV::Testing::waitFor(
        [&] { return !first.multicastFrames().empty() && !second.multicastFrames().empty(); }, 30000))
        << m_rig->log();
    for (MulticastTestDevice* device : {&first, &second}) {
        const std::vector<MulticastTestDevice::Frame> frames = device->multicastFrames();
        ASSERT_EQ(1u, frames.size());
        EXPECT_EQ(MULTICAST_ADDRESS, frames[0].devAddr);
        EXPECT_EQ(10, frames[0].port);
        EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02}), frames[0].payload);
    }
    // An id that was never queued must not be reported as present.
    EXPECT_FALSE(Query::queuedPacketExists(0xFFFFFFF0u));

    // Tear-down as the tools do it.
    EXPECT_TRUE(Query::clearPacketQueue(MULTICAST_EUI));
    EXPECT_TRUE(Query::deleteSession(MULTICAST_EUI));
    EXPECT_TRUE(Query::deleteDevice(MULTICAST_EUI));
    EXPECT_FALSE(Query::sessionExists(MULTICAST_EUI));
    EXPECT_FALSE(Query::deviceExists(MULTICAST_EUI));
    multicast.clear();
    ASSERT_TRUE(Query::findMulticastSessions(multicast, 0, Eui64()));
    EXPECT_TRUE(multicast.empty());
    // Deleting a device that no longer exists still reports success. setDeviceClass on the same
    // absent device reports failure, and on a real device it succeeds.
    EXPECT_TRUE(Query::deleteDevice(MULTICAST_EUI));  // gone already: nothing to do
    EXPECT_FALSE(Query::setDeviceClass(MULTICAST_EUI, 'A'));
    EXPECT_TRUE(Query::setDeviceClass(Eui64(first.identity().devEui), 'A'));
}

}  // namespace NetworkServerQueryCases
}  // namespace
