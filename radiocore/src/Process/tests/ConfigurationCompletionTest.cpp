/*
 * Tests the steps that complete a parsed configuration. Each step fills missing keys with defaults
 * and replaces out-of-range or wrongly typed values, and some also copy the results into a
 * RuntimeSettings or a global. Most cases go through expectCompletion, which builds a root holding
 * one key in one section, runs one step and compares that key's compact JSON with the expected
 * text. RadioKeysTest first builds a channel plan for the named region from the same root. The
 * join server test also checks the files written to disk and their permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "Lora/ChannelPlanSettings.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/RegionalChannelPlans.h"
#include "Lora/SubBandChannelPlans.h"
#include "Process/ConfigurationCompletion.h"
#include "TestRoot.h"
#include "Util/JoinServerFiles.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

// The parse result is not checked, so the case texts must be valid JSON.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Compared as written: the document does not care whether a number is
// stored signed or unsigned.
std::string compact(const Json::Value& value) { return Json::FastWriter().write(value); }

// One key of one section before completion, and what it holds after.
struct KeyCase {
    const char* section;
    const char* key;
    // A null before leaves the key out of the section entirely rather than setting it to null.
    const char* before;  // JSON text, or nullptr for an absent key
    const char* after;   // JSON text
};

// complete is any callable taking the root by reference, so a case can wrap a step that also needs
// a RuntimeSettings.
template <typename Complete>
void expectCompletion(const KeyCase& c, Complete complete) {
    Json::Value root(Json::objectValue);
    // The section is created even when the key is absent, so every step finds an object to
    // complete.
    root[c.section] = Json::Value(Json::objectValue);
    if (c.before != nullptr) root[c.section][c.key] = parse(c.before);
    complete(root);
    // The expected text goes through parse and compact as well, so spacing in a case's text does
    // not matter.
    EXPECT_EQ(compact(parse(c.after)), compact(root[c.section][c.key]))
        << c.section << "." << c.key << " from " << (c.before != nullptr ? c.before : "(absent)");
}

// kelpPort defaults to 1790 when absent or not a number. kelpCheckinInterval is raised to at least
// 60 and defaults to 3600 when absent or negative. A non-boolean kelpFleetora becomes false. An
// rx1Delay above 15, or given as a string, becomes 1.
TEST(ConfigurationCompletionTest, CloudRx1AndTimingKeys) {
    const KeyCase cases[] = {
        {"udp", "kelpPort", nullptr, "1790"},
        {"udp", "kelpPort", "\"x\"", "1790"},
        {"udp", "kelpPort", "1800", "1800"},
        {"network", "kelpCheckinInterval", "59", "60"},
        {"network", "kelpCheckinInterval", "60", "60"},
        {"network", "kelpCheckinInterval", nullptr, "3600"},
        {"network", "kelpCheckinInterval", "-5", "3600"},
        {"network", "kelpFleetora", "\"yes\"", "false"},
        {"lora", "rx1Delay", "15", "15"},
        {"lora", "rx1Delay", "16", "1"},
        {"lora", "rx1Delay", "\"3\"", "1"},
    };
    for (const KeyCase& c : cases) expectCompletion(c, [](Json::Value& root) { completeCloudAndRx1Keys(root); });

    // networkLeadTime is raised to at least 500, so 499 becomes 500 and 501 stays. vendorId is
    // filled only when absent.
    const KeyCase timing[] = {
        {"lora", "networkLeadTime", "499", "500"},
        {"lora", "networkLeadTime", "501", "501"},
        {"lora", "networkLeadTime", nullptr, "500"},
        {"network", "vendorId", nullptr, "\"008000\""},
        {"network", "vendorId", "\"00aa00\"", "\"00aa00\""},
    };
    for (const KeyCase& c : timing) {
        expectCompletion(c, [](Json::Value& root) {
            RuntimeSettings runtime;
            completeTimingKeys(root, runtime);
        });
    }
}

// deviceResetTime is given in seconds and reaches the runtime in milliseconds: 20 becomes 20000.
TEST(ConfigurationCompletionTest, TimingKeysReachTheRuntimeValues) {
    Json::Value root = parse(R"({"lora": {"networkLeadTime": 750, "schedulePaddingMs": 80,
        "reducedPacketUpdates": true, "deviceResetTime": 20}})");
    RuntimeSettings runtime;
    completeTimingKeys(root, runtime);
    EXPECT_EQ(750u, runtime.networkLeadTimeMs);
    EXPECT_EQ(80u, runtime.schedulePaddingMs);
    EXPECT_TRUE(runtime.reducedPacketUpdates);
    EXPECT_EQ(20000u, runtime.deviceResetTimeMs);
}

// public defaults to 1; false gives 0, true gives 1, and a number such as 2 is kept. joinDelay
// defaults to 1 in mode 0 and to 5 otherwise, and a value above 15 falls back to that default, as
// 16 in mode 2 gives 5.
TEST(ConfigurationCompletionTest, NetworkModeAndJoinDelay) {
    const struct {
        const char* network;
        const char* lora;
        unsigned mode;
        unsigned joinDelay;
    } cases[] = {
        {"{}", "{}", 1, 5},
        {R"({"public": false})", "{}", 0, 1},
        {R"({"public": true})", "{}", 1, 5},
        {R"({"public": 2})", R"({"joinDelay": 16})", 2, 5},
        {R"({"public": 0})", R"({"joinDelay": 15})", 0, 15},
    };
    for (const auto& c : cases) {
        Json::Value root(Json::objectValue);
        root["network"] = parse(c.network);
        root["lora"] = parse(c.lora);
        completeNetworkMode(root);
        completeJoinDelay(root);
        EXPECT_EQ(c.mode, root["network"]["public"].asUInt()) << c.network;
        EXPECT_EQ(c.joinDelay, root["lora"]["joinDelay"].asUInt()) << c.network << c.lora;
        // receiveDelays is a global that each case overwrites, so it is checked right after the
        // steps: a 5-second delay gives 5000 ms.
        EXPECT_EQ(c.joinDelay * 1000ULL, receiveDelays.joinAcceptDelayMs);
    }
}

TEST(ConfigurationCompletionTest, NetIdAndJoinAndAdrKeys) {
    // netID must be six hex digits, with or without colons, and is kept as written. Five digits, a
    // non-hex character or a JSON number become "000000".
    const KeyCase netIds[] = {
        {"lora", "netID", "\"000013\"", "\"000013\""},
        {"lora", "netID", "\"00:00:13\"", "\"00:00:13\""},
        {"lora", "netID", "\"00013\"", "\"000000\""},
        {"lora", "netID", "\"00001g\"", "\"000000\""},
        {"lora", "netID", "19", "\"000000\""},
    };
    for (const KeyCase& c : netIds) expectCompletion(c, [](Json::Value& root) { completeNetId(root); });

    // joinByteOrder keeps msb in its own casing, but any other value, or none, becomes LSB.
    // enableAdr 1 becomes true, and an adrNBTrans above 15 becomes 0. baseKey loses its colons and
    // is lower-cased, while a key one hex digit short becomes empty.
    const KeyCase cases[] = {
        {"lora", "joinByteOrder", "\"msb\"", "\"msb\""},
        {"lora", "joinByteOrder", "\"big\"", "\"LSB\""},
        {"lora", "joinByteOrder", nullptr, "\"LSB\""},
        {"lora", "enableAdr", "1", "true"},
        {"lora", "enableAdr", "false", "false"},
        {"lora", "adrNBTrans", "16", "0"},
        {"lora", "adrNBTrans", "15", "15"},
        {"network", "baseKey", "\"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\"",
         "\"00112233445566778899aabbccddeeff\""},
        {"network", "baseKey", "\"00112233445566778899aabbccddeef\"", "\"\""},
        {"network", "baseKey", "\"\"", "\"\""},
    };
    for (const KeyCase& c : cases) {
        expectCompletion(c, [](Json::Value& root) {
            RuntimeSettings runtime;
            completeJoinAndAdrKeys(root, runtime);
        });
    }
}

// Only the missing ports get defaults; the configured upstreamPort of 2000 stays.
TEST(ConfigurationCompletionTest, UdpPortsKeepConfiguredValues) {
    Json::Value root = parse(R"({"udp": {"upstreamPort": 2000}})");
    completeUdpPorts(root);
    EXPECT_EQ(compact(parse(R"({"upstreamPort": 2000, "downstreamPort": 1782, "appPortUp": 1784, "appPortDown": 1786,
        "consolePort": 6677})")),
              compact(root["udp"]));
}

// The radio keys against a real plan of each kind of region.
class RadioKeysTest : public ::testing::Test {
protected:
    // The band name picks the plan class, and any name not listed, EU868 included, gets the EU868
    // plan.
    Json::Value complete(const std::string& band, const std::string& loraMembers) {
        Json::Value root(Json::objectValue);
        root["lora"] = parse("{" + loraMembers + "}");
        root["lora"]["frequencyBand"] = band;
        // The settings are read from the same root, so the lora members of a case can change the
        // plan, as dwelltimeDown does for AS923.
        const Lora::ChannelPlanSettings settings = Lora::ChannelPlanSettings::fromConfig(root);
        std::unique_ptr<Lora::ChannelPlan> plan;
        if (band == "US915") plan.reset(new Lora::ChannelPlan_US915(settings));
        else if (band == "AU915") plan.reset(new Lora::ChannelPlan_AU915(settings));
        else if (band == "AS923") plan.reset(new Lora::ChannelPlan_AS923(settings));
        else if (band == "IN865") plan.reset(new Lora::ChannelPlan_IN865(settings));
        else if (band == "KR920") plan.reset(new Lora::ChannelPlan_KR920(settings));
        else if (band == "RU864") plan.reset(new Lora::ChannelPlan_RU864(settings));
        else if (band == "ISM2400") plan.reset(new Lora::ChannelPlan_ISM2400(settings));
        else plan.reset(new Lora::ChannelPlan_EU868(settings));
        // runtime is the fixture's member, so a test can read what the last complete call set.
        completeRadioKeys(root, *plan, runtime);
        return root;
    }
    RuntimeSettings runtime;
};

// beaconInterval 7200 is kept, while 7000 or an absent value becomes 0. beaconPower is lowered to
// 27 and defaults to it. beaconDatarate 9 becomes 3. A non-boolean beaconFreqHop becomes true, and
// a non-numeric beaconLatitude becomes 0.0.
TEST_F(RadioKeysTest, BeaconKeys) {
    const struct {
        const char* members;
        const char* key;
        const char* after;
    } cases[] = {
        {R"("beaconInterval": 7200)", "beaconInterval", "7200"},
        {R"("beaconInterval": 7000)", "beaconInterval", "0"},
        {R"("beaconInterval": 0)", "beaconInterval", "0"},
        {"", "beaconInterval", "0"},
        {R"("beaconPower": 28)", "beaconPower", "27"},
        {R"("beaconPower": 27)", "beaconPower", "27"},
        {"", "beaconPower", "27"},
        {R"("beaconDatarate": 3)", "beaconDatarate", "3"},
        {R"("beaconDatarate": 9)", "beaconDatarate", "3"},
        {R"("beaconFreqHop": "no")", "beaconFreqHop", "true"},
        {R"("beaconLatitude": "north")", "beaconLatitude", "0.0"},
    };
    for (const auto& c : cases) {
        const Json::Value root = complete("EU868", c.members);
        EXPECT_EQ(compact(parse(c.after)), compact(root["lora"][c.key])) << c.members;
    }
    // A valid beaconDatarate is also copied into the packetForwarder section, and EU868 fills the
    // same beacon frequency into both the key and the runtime.
    const Json::Value root = complete("EU868", R"("beaconDatarate": 4)");
    EXPECT_EQ(4, root["packetForwarder"]["beaconDatarate"].asInt());
    EXPECT_EQ(869525000u, root["lora"]["beaconFrequency"].asUInt());
    EXPECT_EQ(869525000u, runtime.beaconFrequency);
}

// On US915, an rx2Datarate of 15 is lowered to 13 and 2 is raised to 8. An rx1DatarateOffset of 9
// becomes 5, and a minimum above the maximum is swapped. On US915 a string maxDatarate of "12" is
// kept as the string, but "6" becomes 3. An ADRStep of 0 or 1000 becomes 30, while 999 is kept.
TEST_F(RadioKeysTest, DatarateLimitsFollowThePlan) {
    const struct {
        const char* band;
        const char* members;
        const char* key;
        const char* after;
    } cases[] = {
        {"US915", R"("rx2Datarate": 15)", "rx2Datarate", "13"},
        {"US915", R"("rx2Datarate": 2)", "rx2Datarate", "8"},
        // Without a setting 0, except where 0 carries no downlink (US915 and
        // AU915; AS923 under its downlink dwell-time limit): there the
        // region's own RX2 datarate.
        {"US915", "", "rx2Datarate", "8"},
        {"AU915", "", "rx2Datarate", "8"},
        {"EU868", "", "rx2Datarate", "0"},
        {"AS923", R"("dwelltimeDown": 0)", "rx2Datarate", "0"},
        {"AS923", R"("dwelltimeDown": 1)", "rx2Datarate", "2"},
        {"AS923", "", "rx2Datarate", "2"},
        {"IN865", "", "rx2Datarate", "0"},
        {"KR920", "", "rx2Datarate", "0"},
        {"RU864", "", "rx2Datarate", "0"},
        {"ISM2400", "", "rx2Datarate", "0"},
        {"EU868", R"("rx1DatarateOffset": 9)", "rx1DatarateOffset", "5"},
        {"EU868", "", "rx1DatarateOffset", "0"},
        {"EU868", R"("minDatarate": 5, "maxDatarate": 2)", "minDatarate", "2"},
        {"EU868", R"("minDatarate": 5, "maxDatarate": 2)", "maxDatarate", "5"},
        {"EU868", "", "maxDatarate", "5"},
        {"US915", R"("maxDatarate": "12")", "maxDatarate", "\"12\""},
        {"US915", R"("maxDatarate": "6")", "maxDatarate", "3"},
        {"EU868", R"("ADRStep": 0)", "ADRStep", "30"},
        {"EU868", R"("ADRStep": 1000)", "ADRStep", "30"},
        {"EU868", R"("ADRStep": 999)", "ADRStep", "999"},
        {"EU868", R"("minDatarateEU": "9")", "minDatarateEU", "0"},
        {"EU868", R"("maxDatarateUS": "6")", "maxDatarateUS", "4"},
        {"EU868", "", "dutyCyclePeriod", "60"},
    };
    for (const auto& c : cases) {
        // Each case builds a new root, but the fixture's runtime carries over from case to case.
        const Json::Value root = complete(c.band, c.members);
        EXPECT_EQ(compact(parse(c.after)), compact(root["lora"][c.key])) << c.band << " " << c.members;
    }
}

// On US915 a configured beaconFrequency is replaced by the plan's own, unless beaconFreqHop is
// false, in which case the configured value is kept.
TEST_F(RadioKeysTest, HoppingPlansUseTheirOwnBeaconFrequency) {
    const Json::Value root = complete("US915", R"("beaconFrequency": 925100000)");
    EXPECT_EQ(923300000u, root["lora"]["beaconFrequency"].asUInt());
    EXPECT_EQ(923300000u, runtime.beaconFrequency);
    EXPECT_EQ(925100000u, complete("US915", R"("beaconFrequency": 925100000, "beaconFreqHop": false)")["lora"]
                              ["beaconFrequency"]
                                  .asUInt());
}

TEST(ConfigurationCompletionTest, WhitelistAndManagementJoinServer) {
    // A devices value that is not an array becomes an empty array; enabled becomes true and
    // maxSize is filled in.
    Json::Value root = parse(R"({"whitelist": {"devices": "none", "enabled": false}})");
    completeWhitelist(root);
    EXPECT_EQ(compact(parse(R"({"devices": [], "enabled": true, "maxSize": 2000})")), compact(root["whitelist"]));
    // With no network section, there is nothing to apply and the call returns false.
    EXPECT_FALSE(applyManagementJoinServer(root));

    root = parse(R"({"whitelist": {"devices": [], "enabled": false},
        "network": {"deviceManagementHost": "https://dm.example.com", "joinServer": "https://dm.example.com/api/m1/joinreq",
                    "joinServerClientKey": "secret"}})");
    // With a device management host and a join server set, the call returns true, clears the
    // client key and points the certificate file at a system CA path.
    EXPECT_TRUE(applyManagementJoinServer(root));
    EXPECT_EQ("", root["network"]["joinServerClientKey"].asString());
    EXPECT_EQ("/etc/ssl/certs/DigiCert_Global_Root_CA.pem", root["network"]["joinServerCertFile"].asString());
}

TEST(ConfigurationCompletionTest, JoinServerCertificatesAreWrittenForTheRequests) {
    Json::Value root = parse(R"({"network": {"joinServerCertFile": "/etc/ssl/missing.pem",
        "joinServerCert": "CERT", "joinServerClientCert": "CLIENT", "joinServerClientKey": "KEY"}})");
    // A certificate file that does not exist is replaced by the system CA path, join server
    // checking is turned on and trafficManager.enabled is set to false.
    completeJoinServerKeys(root);
    EXPECT_EQ("/etc/ssl/certs/DigiCert_Global_Root_CA.pem", root["network"]["joinServerCertFile"].asString());
    EXPECT_TRUE(root["network"]["joinServerCheck"].asBool());
    EXPECT_FALSE(root["trafficManager"]["enabled"].asBool());
    // In a folder of their own that only this user may enter, each file
    // readable by this user alone.
    const struct {
        const char* path;
        const char* content;
    } files[] = {{JoinServerFiles::SERVER_CA, "CERT\n"},
                 {JoinServerFiles::CLIENT_CERT, "CLIENT\n"},
                 {JoinServerFiles::CLIENT_KEY, "KEY\n"}};
    // Each PEM text is written with a trailing newline added.
    for (const auto& file : files) {
        EXPECT_EQ(file.content, NRV::Testing::readBoardFile(file.path)) << file.path;
        struct stat status {};
        ASSERT_EQ(0, ::stat(NRV::Paths::map(file.path).c_str(), &status)) << file.path;
        // Only the permission bits are compared, with the file type masked off.
        EXPECT_EQ(0600u, status.st_mode & 07777u) << file.path;
    }
    struct stat folder {};
    ASSERT_EQ(0, ::stat(NRV::Paths::map(JoinServerFiles::FOLDER).c_str(), &folder));
    EXPECT_EQ(0700u, folder.st_mode & 07777u);
    // The client key is not written to this temporary path.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/tmp/lns-js.key")));

    NRV::Testing::writeBoardFile("/etc/ssl/own.pem", "PEM");
    // A certificate file that exists is kept, and a joinServerCert that is not a string is
    // emptied.
    root = parse(R"({"network": {"joinServerCertFile": "/etc/ssl/own.pem", "joinServerCert": 5}})");
    completeJoinServerKeys(root);
    EXPECT_EQ("/etc/ssl/own.pem", root["network"]["joinServerCertFile"].asString());
    EXPECT_EQ("", root["network"]["joinServerCert"].asString());
}

TEST(ConfigurationCompletionTest, QueueAndLease) {
    // maxGateways defaults to 1000 in both the root and the runtime, and deviceQueueSize defaults
    // to 16. A leasetime of 0 gives a lease of 0 ms.
    Json::Value root = parse(R"({"lora": {"maxTxPower": 20}, "network": {"leasetime": 0}})");
    RuntimeSettings runtime;
    completeQueueAndLeaseKeys(root, runtime);
    EXPECT_EQ(16, root["lora"]["deviceQueueSize"].asInt());
    EXPECT_EQ(0u, runtime.deviceLeaseMs);
    EXPECT_EQ(20, runtime.maxTxPower);
    EXPECT_EQ(1000u, runtime.maxGateways);
    EXPECT_EQ(1000, root["lora"]["maxGateways"].asInt());

    root = parse(R"({"lora": {"deviceQueueSize": 4, "maxGateways": 3}})");
    // The runtime from the first call is reused and overwritten. Without leasetime, the lease is
    // 86400000 ms, one day.
    completeQueueAndLeaseKeys(root, runtime);
    EXPECT_EQ(4u, runtime.deviceQueueSize);
    EXPECT_EQ(86400000u, runtime.deviceLeaseMs);
    EXPECT_EQ(3u, runtime.maxGateways);

    // Zero, negative, string and fractional maxGateways values all fall back to 1000, checked on a
    // fresh RuntimeSettings each time.
    for (const char* unusable : {"0", "-1", "\"5\"", "2.5"}) {
        RuntimeSettings fresh;
        root = parse(std::string(R"({"lora": {"maxGateways": )") + unusable + "}}");
        completeQueueAndLeaseKeys(root, fresh);
        EXPECT_EQ(1000u, fresh.maxGateways) << unusable;
        EXPECT_EQ(1000, root["lora"]["maxGateways"].asInt()) << unusable;
    }
}

// upstreamReceiveBuffer defaults to 8 MiB. Values from 0 up to 1073741824 (1 GiB) are kept, while
// anything larger, a negative value or a string falls back to the default.
TEST(ConfigurationCompletionTest, UpstreamReceiveBuffer) {
    const struct {
        const char* udp;
        std::size_t expected;
    } cases[] = {
        {"{}", 8u * 1024 * 1024},
        {R"({"upstreamReceiveBuffer": 0})", 0},
        {R"({"upstreamReceiveBuffer": 1048576})", 1048576},
        {R"({"upstreamReceiveBuffer": 1073741824})", 1073741824},
        {R"({"upstreamReceiveBuffer": 1073741825})", 8u * 1024 * 1024},
        {R"({"upstreamReceiveBuffer": -1})", 8u * 1024 * 1024},
        {R"({"upstreamReceiveBuffer": "4096"})", 8u * 1024 * 1024},
    };
    for (const auto& c : cases) {
        Json::Value root = parse(std::string(R"({"udp": )") + c.udp + "}");
        RuntimeSettings runtime;
        completeUpstreamReceiveBuffer(root, runtime);
        EXPECT_EQ(c.expected, runtime.upstreamReceiveBuffer) << c.udp;
        // The configuration listing shows the size in use.
        EXPECT_EQ(c.expected, root["udp"]["upstreamReceiveBuffer"].asUInt64()) << c.udp;
    }
}

}  // namespace
