// Network-server queries against a scripted radioctl.
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/NetworkSettings.h"
#include "RadioctlStandIn.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {

namespace Query = NRV::LoRa::NetworkServerQuery;
using NRV::LoRa::AesKey;
using NRV::LoRa::Eui64;
using NRV::LoRa::NetworkSettings;
using NRV::Testing::RadioctlStandIn;
using Commands = std::vector<std::string>;

// The same device EUI as a value and in the hyphenated hex text the network server lists.
const Eui64 DEVICE(0x0080000000000001ull);
const char* const DEVICE_TEXT = "00-80-00-00-00-00-00-01";
const char* const DEVICE_LIST = R"([{"deveui":"00-80-00-00-00-00-00-01","class":"A"}])";
const char* const SUCCESS = R"({"status":"success"})";
const char* const FAIL = R"({"status":"fail","message":"No such thing"})";

// netID is hex text, so "000013" loads as 19.
const char* const CONFIG = R"({"mqtt":{"host":"127.0.0.1","port":1883,"username":"u","password":"p"},
  "lora":{"rx2Frequency":869525000,"rx2Datarate":0,"netID":"000013","deviceQueueSize":16},
  "udp":{"kelpPort":1791},"network":{"kelpEnabled":true}})";
const char* const GATEWAYS = R"([{"gweui":"00-80-00-00-a0-00-00-01","ip_addr":"10.0.0.2"},
  {"gweui":"00-80-00-00-a0-00-00-02","ip_addr":"127.0.0.1"}, 7])";

class NetworkServerQueryTest : public ::testing::Test {
protected:
    // NetworkSettings is a process-wide instance, so each test begins from default settings.
    void SetUp() override { NetworkSettings::instance() = NetworkSettings(); }
};

// Each case checks that the three replies are requested in order. Members of the wrong JSON type
// keep their defaults: the string datarate gives 0, the negative max_payload gives 0, and the
// string duty cycle gives 1.0. An integer duty_cycle of 1 is accepted. rx2Frequency is still set
// when the rx2 reply lacks a frequency.
TEST_F(NetworkServerQueryTest, LoadsTheSettingsFromTheThreeReplies) {
    struct Case {
        const char* name;
        const char* rx2;
        uint32_t maxPayload;
        int32_t rx2Datarate;
        double dutyCycle;
    };
    const Case cases[] = {
        {"fraction", R"({"datarate":3,"frequency":869525000,"max_payload":115,"duration":400,"duty_cycle":0.1})", 115,
         3, 0.1},
        {"missing duty cycle", R"({"datarate":3,"frequency":869525000,"max_payload":115,"duration":400})", 115, 3, 1.0},
        {"integer duty cycle", R"({"datarate":3,"max_payload":115,"duration":400,"duty_cycle":1})", 115, 3, 1.0},
        // Mistyped members leave what the configuration gave.
        {"mistyped", R"({"datarate":"3","max_payload":-5,"duration":4.5,"duty_cycle":"0.1"})", 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset here because SetUp runs once for the whole loop.
        NetworkSettings::instance() = NetworkSettings();
        // Each reply maps a command to its output (and an optional exit status); install makes it
        // active, and commands() lists what was run.
        RadioctlStandIn()
            .reply("config", CONFIG)
            .reply("config plan rx2", c.rx2)
            .reply("gateway list json", GATEWAYS)
            .install();
        ASSERT_TRUE(Query::loadNetworkConfig());
        const NetworkSettings& settings = NetworkSettings::instance();
        EXPECT_EQ(c.maxPayload, settings.maxPayload);
        EXPECT_EQ(c.rx2Datarate, settings.rx2Datarate);
        EXPECT_DOUBLE_EQ(c.dutyCycle, settings.dutyCycle);
        EXPECT_EQ(869525000, settings.rx2Frequency);
        EXPECT_EQ(19, settings.netId);
        EXPECT_EQ(16, settings.deviceQueueSize);
        EXPECT_EQ(1791, settings.kelpPort);
        EXPECT_TRUE(settings.kelpEnabled);
        EXPECT_EQ(Eui64(0x00800000a0000002ull), settings.gatewayEui);
        EXPECT_EQ((Commands{"config", "config plan rx2", "gateway list json"}), RadioctlStandIn::commands());
    }
    // After the last case the duration is still the 3000 default, because 4.5 is no integer.
    EXPECT_EQ(3000u, NetworkSettings::instance().duration);  // a fraction is no duration
}

// A failing gateway reply discards what the earlier replies gave: netId and maxPayload stay at
// their defaults.
TEST_F(NetworkServerQueryTest, ASettingsReplyThatFailsChangesNothing) {
    RadioctlStandIn()
        .reply("config", CONFIG)
        .reply("config plan rx2", R"({"max_payload":115})")
        .reply("gateway list json", "not json")
        .install();
    EXPECT_FALSE(Query::loadNetworkConfig());
    EXPECT_EQ(0, NetworkSettings::instance().netId);
    EXPECT_EQ(0u, NetworkSettings::instance().maxPayload);
    EXPECT_EQ(3000u, NetworkSettings::instance().duration);
}

// A nonzero exit status fails even with valid output, and so do empty and truncated output.
TEST_F(NetworkServerQueryTest, RunFailsOnExitStatusAndUnparsedOutput) {
    RadioctlStandIn()
        .reply("config", CONFIG, 1)
        .reply("device list json", "")
        .reply("session list json", "[{\"deveui\":")
        .reply("packet queue json", R"([{"id":7},{"id":"8"},{"id":9.0}])")
        .install();
    Json::Value document;
    EXPECT_FALSE(Query::run({"config"}, document));
    EXPECT_FALSE(Query::run({"device", "list", "json"}, document));
    EXPECT_FALSE(Query::run({"session", "list", "json"}, document));
    EXPECT_TRUE(Query::run({"packet", "queue", "json"}, document));
    EXPECT_TRUE(Query::queuedPacketExists(7));
    // Only the integer id 7 matches; "8" and 9.0 do not.
    EXPECT_FALSE(Query::queuedPacketExists(8));  // ids are read only as unsigned integers
    EXPECT_FALSE(Query::queuedPacketExists(9));
}

// Host and port must both be present with the right types, or the call fails and writes nothing.
// Username and password are only written together, so a lone username leaves user untouched while
// the call still succeeds.
TEST_F(NetworkServerQueryTest, MqttCredentialsAreTakenOnlyAsAPair) {
    struct Case {
        const char* reply;
        bool result;
        const char* host;
        uint16_t port;
        const char* user;
    };
    const Case cases[] = {
        {R"({"mqtt":{"host":"broker","port":1884,"username":"u","password":"p"}})", true, "broker", 1884, "u"},
        {R"({"mqtt":{"host":"broker","port":1884,"username":"u"}})", true, "broker", 1884, "keep"},
        {R"({"mqtt":{"host":"broker","port":"1884"}})", false, "keep", 1, "keep"},
        {R"({"mqtt":{"port":1884}})", false, "keep", 1, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        RadioctlStandIn().reply("config", c.reply).install();
        std::string host = "keep";
        uint16_t port = 1;
        std::string user = "keep";
        std::string password = "keep";
        EXPECT_EQ(c.result, Query::getMqttConfig(host, port, user, password));
        EXPECT_EQ(c.host, host);
        EXPECT_EQ(c.port, port);
        EXPECT_EQ(c.user, user);
    }
}

// With zero masks, a session is found only when its deveui begins 00-80-00-ff, its dev_addr is hex
// starting F0DA in either case, and multicast is a nonzero integer. The list's other rows fail
// these checks and are skipped, as is the non-object entry.
TEST_F(NetworkServerQueryTest, FindsOnlyTheToolsOwnMulticastSessions) {
    RadioctlStandIn()
        .reply("session list json", R"([
          {"deveui":"00-80-00-ff-00-00-00-01","dev_addr":"F0DA1234","multicast":1},
          {"deveui":"00-80-00-ff-00-00-00-02","dev_addr":"f0da0001","multicast":2},
          {"deveui":"00-80-00-00-00-00-00-01","dev_addr":"F0DA1234","multicast":1},
          {"deveui":"01-00-00-00-00-00-00-01","dev_addr":"F0DA1234","multicast":1},
          {"deveui":"00-80-00-ff-00-00-00-03","dev_addr":"F1DA1234","multicast":1},
          {"deveui":"00-80-00-ff-00-00-00-04","dev_addr":"F0DA1234","multicast":0},
          {"deveui":"00-80-00-ff-00-00-00-05","dev_addr":"nothex","multicast":1},
          {"deveui":"00-80-00-ff-00-00-00-06","dev_addr":"F0DA1234","multicast":"1"},
          {"deveui":"00-80-00-ff-00-00-00-07","dev_addr":"00001234","multicast":1},
          "not an object"])")
        .install();
    struct Case {
        uint32_t addressMask;
        uint64_t euiMask;
        std::vector<uint64_t> found;
    };
    // Nonzero masks narrow the result: F0DA1234 has bits 0x1200 outside 0xF0DA00FF, and EUI ...01
    // has bit 0 outside ...FE. All-ones masks leave the default range in force.
    const Case cases[] = {
        {0, 0, {0x008000ff00000001ull, 0x008000ff00000002ull}},
        {0xF0DA00FF, 0, {0x008000ff00000002ull}},
        {0, 0x008000ff000000FEull, {0x008000ff00000002ull}},
        {0xFFFFFFFF, ~0ull, {0x008000ff00000001ull, 0x008000ff00000002ull}},  // wider masks stay in range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addressMask);
        std::vector<Eui64> euis;
        ASSERT_TRUE(Query::findMulticastSessions(euis, c.addressMask, Eui64(c.euiMask)));
        std::vector<uint64_t> found;
        for (const Eui64& eui : euis) found.push_back(eui.value());
        EXPECT_EQ(c.found, found);
    }
}

TEST_F(NetworkServerQueryTest, GeneratesAddressesAndEuisNotInUse) {
    RadioctlStandIn()
        .reply("session list json", R"([{"deveui":"00-80-00-00-00-00-00-01","dev_addr":"F0DA0102"},
                                        {"deveui":"00-80-00-00-00-00-00-02","dev_addr":"bad"}])")
        .reply("device list json", DEVICE_LIST)
        .install();
    // A free candidate is returned as given; one already in use throws. The session whose dev_addr
    // is "bad" is ignored.
    EXPECT_EQ(0xF0DA0103u, Query::generateUniqueDevAddr({0xF0, 0xDA, 0x01, 0x03}));
    EXPECT_THROW(Query::generateUniqueDevAddr({0xF0, 0xDA, 0x01, 0x02}), std::runtime_error);
    EXPECT_EQ(Eui64(0x0080000000000002ull), Query::generateUniqueDevEui({0, 0x80, 0, 0, 0, 0, 0, 2}));
    EXPECT_THROW(Query::generateUniqueDevEui({0, 0x80, 0, 0, 0, 0, 0, 1}), std::runtime_error);

    // Random bytes come from rand() until one is free.
    std::srand(7);
    const uint32_t address = Query::generateUniqueDevAddr({0xF0, 0xDA, 256, 256});
    EXPECT_EQ(0xF0DA0000u, address & 0xFFFF0000u);
    EXPECT_NE(0xF0DA0102u, address);

    // Nothing to compare with: the first candidate.
    RadioctlStandIn().reply("session list json", "", 1).install();
    EXPECT_EQ(0xF0DA0102u, Query::generateUniqueDevAddr({0xF0, 0xDA, 0x01, 0x02}));
    EXPECT_EQ(Eui64(0), Query::generateUniqueDevEui({0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(NetworkServerQueryTest, ChangesRunOnlyTheCommandsTheStateCallsFor) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> replies;
        // A plain function pointer, so only captureless lambdas fit.
        bool (*operation)();
        bool result;
        Commands commands;
    };
    const std::string del = std::string("device delete ") + DEVICE_TEXT;
    const std::string queueDel = std::string("packet queue delete ") + DEVICE_TEXT;
    const std::string classUpdate = std::string("device update ") + DEVICE_TEXT + " class C";
    // deleteDevice lists devices first and returns true for a device it does not find. It runs the
    // queue delete only after the device delete succeeds, and that delete's failure does not
    // change the result. addDevice and setDeviceClass both look the device up first; "*" in a
    // reply's command matches any arguments.
    const Case cases[] = {
        {"delete of a missing device", {{"device list json", "[]"}}, [] { return Query::deleteDevice(DEVICE); }, true,
         {"device list json"}},
        {"delete whose queue delete fails",
         {{"device list json", DEVICE_LIST}, {del, SUCCESS}, {queueDel, FAIL}},
         [] { return Query::deleteDevice(DEVICE); },
         true,
         {"device list json", del, queueDel}},
        {"refused delete", {{"device list json", DEVICE_LIST}, {del, FAIL}}, [] { return Query::deleteDevice(DEVICE); },
         false, {"device list json", del}},
        {"add of an existing device", {{"device list json", DEVICE_LIST}},
         [] { return Query::addDevice(DEVICE, 'C'); }, true, {"device list json"}},
        {"add of a new device",
         {{"device list json", "[]"}, {"device add *", SUCCESS}},
         [] { return Query::addDevice(DEVICE, 'C'); },
         true,
         {"device list json", std::string("device add {\"deveui\":\"") + DEVICE_TEXT + "\",\"class\":\"C\"}"}},
        {"class of an unknown device", {{"device list json", "[]"}},
         [] { return Query::setDeviceClass(DEVICE, 'C'); }, false, {"device list json"}},
        {"class of a device", {{"device list json", DEVICE_LIST}, {classUpdate, SUCCESS}},
         [] { return Query::setDeviceClass(DEVICE, 'C'); }, true, {"device list json", classUpdate}},
        {"delete of no session", {{"session list json", "[]"}}, [] { return Query::deleteSession(DEVICE); }, true,
         {"session list json"}},
        {"clear queue without a session", {{queueDel, R"({"status":"fail","message":"Failed to find device session"})"}},
         [] { return Query::clearPacketQueue(DEVICE); }, false, {queueDel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh RadioctlStandIn per case, so commands() holds only that case's calls.
        RadioctlStandIn standIn;
        for (const auto& reply : c.replies) standIn.reply(reply.first, reply.second);
        standIn.install();
        EXPECT_EQ(c.result, c.operation());
        EXPECT_EQ(c.commands, RadioctlStandIn::commands());
    }
}

// An existing session is deleted before the add, and the list is read twice. The add body has a
// fixed member order; with the multicast flag set it ends with the multicast class.
TEST_F(NetworkServerQueryTest, AddingASessionReplacesTheOldOneAndWritesTheBodyInOrder) {
    const std::string sessions = std::string(R"([{"deveui":")") + DEVICE_TEXT + R"(","dev_addr":"F0DA0001"}])";
    RadioctlStandIn()
        .reply("session list json", sessions)
        .reply(std::string("session delete ") + DEVICE_TEXT, SUCCESS)
        .reply("session add *", SUCCESS)
        .reply("device update *", FAIL)
        .install();
    const std::string keyA = "000102030405060708090a0b0c0d0e0f";
    const std::string keyB = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    ASSERT_TRUE(Query::addSession(DEVICE, "f0da0001", "000013", keyA, keyB, true, 'C'));
    const std::string body = std::string("{\"deveui\":\"") + DEVICE_TEXT + "\",\"dev_addr\":\"f0da0001\",\"appeui\":\"" +
                             DEVICE_TEXT + "\",\"joineui\":\"" + DEVICE_TEXT +
                             "\",\"net_id\":\"000013\",\"app_senc_key\":\"" + keyA + "\",\"fnwk_sint_key\":\"" + keyB +
                             "\"";
    EXPECT_EQ((Commands{"session list json", "session list json", std::string("session delete ") + DEVICE_TEXT,
                        "session add " + body + ",\"multicast\":\"C\"}"}),
              RadioctlStandIn::commands());

    // Without the multicast member the uplink counter is set to 1; its
    // failure is logged only.
    RadioctlStandIn::forgetCommands();
    // The replies are still installed, so the session is listed and deleted again; the failing ulc
    // update does not fail the call.
    ASSERT_TRUE(Query::addSession(DEVICE, "f0da0001", "000013", keyA, keyB, false, 'C'));
    const Commands commands = RadioctlStandIn::commands();
    ASSERT_EQ(5u, commands.size());
    EXPECT_EQ("session add " + body + "}", commands[3]);
    EXPECT_EQ(std::string("device update ") + DEVICE_TEXT + " ulc 1", commands[4]);

    RadioctlStandIn().reply("session list json", "[]").reply("session add *", FAIL).install();
    // With no session to delete and a refused add, only the list and the add run, and the call
    // fails.
    EXPECT_FALSE(Query::addSession(DEVICE, "f0da0001", "000013", keyA, keyB, true, 'B'));
    EXPECT_EQ(2u, RadioctlStandIn::commands().size());
}

TEST_F(NetworkServerQueryTest, ExistenceFollowsTheListsAndABadEuiEndsTheListing) {
    RadioctlStandIn()
        .reply("device list json", DEVICE_LIST)
        .reply("session list json", R"([{"deveui":"00-80-00-00-00-00-00-02"},{"nodeveui":1},{"deveui":"bad"}])")
        .install();
    EXPECT_TRUE(Query::deviceExists(DEVICE));
    EXPECT_FALSE(Query::deviceExists(Eui64(2)));
    std::vector<Eui64> euis;
    // The entry without deveui is skipped, and the bad EUI throws std::invalid_argument; the EUI
    // read before it stays in the vector.
    EXPECT_THROW(Query::listSessionEuis(euis), std::invalid_argument);
    EXPECT_EQ((std::vector<Eui64>{Eui64(0x0080000000000002ull)}), euis);
}

TEST_F(NetworkServerQueryTest, TheKeyEncryptionRootKeyComesFromItsOwnerOnlyFile) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        unsigned mode;
        bool result;
        const char* key;
    };
    const Case cases[] = {
        {"no file", nullptr, 0600, true, "00000000000000000000000000000000"},
        {"key", "2B7E151628AED2A6ABF7158809CF4F3C\n", 0600, true, "2b7e151628aed2a6abf7158809cf4f3c"},
        {"short", "2b7e151628aed2a6abf7158809cf4f3\n", 0600, false, "00000000000000000000000000000000"},
        {"not hex", "2b7e151628aed2a6abf7158809cf4f3x", 0600, false, "00000000000000000000000000000000"},
        {"readable by others", "2b7e151628aed2a6abf7158809cf4f3c", 0644, false, "00000000000000000000000000000000"},
    };
    // The file must hold 32 hex digits, in either case and optionally followed by a newline, and
    // be unreadable by group and others; toText gives lower case. The 0x55 preset never survives,
    // so key is overwritten whether or not the call succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRV::Testing::removeBoardPath(Query::MC_KE_KEY_FILE);
        if (c.content != nullptr) {
            // chmod sets the mode to exactly the case's value.
            NRV::Testing::writeBoardFile(Query::MC_KE_KEY_FILE, c.content, c.mode);
            ::chmod(NRV::Paths::map(Query::MC_KE_KEY_FILE).c_str(), c.mode);
        }
        AesKey key;
        key[0] = 0x55;
        EXPECT_EQ(c.result, Query::getDeviceMcKEKey(DEVICE, key));
        EXPECT_EQ(c.key, key.toText());
    }
}

}  // namespace
