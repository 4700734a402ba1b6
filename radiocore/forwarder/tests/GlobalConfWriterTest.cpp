// Behaviour of the writers beyond the golden documents: where the starting
// document comes from, how files are written, repairs of bad settings, the
// card placement rules and the receive-channel tables.
#include <dirent.h>

#include <set>

#include "GlobalConfTestSupport.h"
#include "LogCapture.h"
#include "nrv/System.h"

namespace GlobalConfTest {
namespace {

// Shares the fixture's reset, so settings, region, chip index and the card, board and shipped
// folders start fresh for each test.
class GlobalConfWriterTest : public GlobalConfFixture {};

// The board copy wins when present and parseable. A board copy that is not JSON falls back to the
// shipped one. When neither yields an object, the write still succeeds with only the writer's own
// members, as the gateway_ID check shows for every case.
TEST_F(GlobalConfWriterTest, StartingDocumentComesFromTheBoardCopyElseTheShippedOne) {
    const struct {
        const char* boardCopy;    // nullptr: none
        const char* shippedCopy;  // nullptr: none
        const char* keptMember;   // member of gateway_conf expected to survive, or nullptr
        const char* logLine;
    } cases[] = {
        {R"({"gateway_conf": {"from": "board"}})", R"({"gateway_conf": {"from": "shipped"}})", "board",
         "Loaded default global_conf.json from /var/config/lora/"},
        {nullptr, R"({"gateway_conf": {"from": "shipped"}})", "shipped",
         "Loaded default global_conf.json from /opt/lora/"},
        {"{ not json", R"({"gateway_conf": {"from": "shipped"}})", "shipped",
         "Did not find default global_conf.json in /var/config/lora/"},
        // A document that is no object cannot take the writer's members.
        {"[1, 2]", nullptr, nullptr, "Failed to load default global_conf.json from /opt/lora/"},
    };
    for (const auto& c : cases) {
        reset();
        SCOPED_TRACE(c.logLine);
        if (c.boardCopy != nullptr) startingDocument(c.boardCopy);
        if (c.shippedCopy != nullptr) NRV::Testing::writeBoardFile(SHIPPED_DOCUMENT, c.shippedCopy);
        configure("US915", R"({"lora": {"frequencySubBand": 1}})");
        NRV::Testing::LogCapture log;
        ASSERT_TRUE(WriteGlobalConfV1(LORA_PATH, CARD1_EUI, "", "US915"));
        const Json::Value document = writtenDocument(1);
        if (c.keptMember != nullptr) {
            EXPECT_EQ(c.keptMember, document["gateway_conf"]["from"].asString());
        } else {
            EXPECT_FALSE(document["gateway_conf"].isMember("from"));
        }
        // gateway_ID is CARD1_EUI with its dashes dropped and letters lowercased:
        // 00-80-00-00-A0-00-12-34 becomes 00800000a0001234.
        EXPECT_EQ("00800000a0001234", document["gateway_conf"]["gateway_ID"].asString());
        EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    }
}

// The board copy's line comment and tab layout survive into the written file. Afterwards the card
// folder holds only global_conf.json, with no leftover temporary file.
TEST_F(GlobalConfWriterTest, CommentsOfTheStartingDocumentAreKeptAndNoTemporaryFileIsLeft) {
    startingDocument("{\n\t// board settings\n\t\"gateway_conf\": {\"gateway_ID\": \"0\"}\n}\n");
    configure("EU868");
    ASSERT_TRUE(WriteGlobalConf(LORA_PATH, CARD1_EUI, "", "EU868"));
    const std::string text = writtenText(1);
    EXPECT_NE(std::string::npos, text.find("// board settings")) << text;
    EXPECT_NE(std::string::npos, text.find("\n\t\"gateway_conf\"")) << text;
    std::set<std::string> names;
    // The path goes through NRV::Paths::map so that the listing reads the private test root.
    DIR* folder = ::opendir(NRV::Paths::map(std::string(LORA_PATH) + "/1").c_str());
    ASSERT_NE(nullptr, folder);
    while (const dirent* entry = ::readdir(folder)) names.insert(entry->d_name);
    ::closedir(folder);
    EXPECT_EQ((std::set<std::string>{".", "..", "global_conf.json"}), names);
}

// reset makes both card folders, so each case removes folder 1 and may put a plain file in its
// place. Two accessory cards make the writer target both, and it must return false and log while
// still writing card 2.
TEST_F(GlobalConfWriterTest, AFileThatCannotBeWrittenIsLoggedAndReportedAndTheOtherCardStillWritten) {
    const std::string cardFolder = std::string(LORA_PATH) + "/1";
    const struct {
        const char* name;
        const char* inTheWay;  // a plain file where the folder belongs, or nullptr: no folder at all
    } cases[] = {
        {"card folder missing", nullptr},
        {"plain file where the card folder belongs", "in the way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        NRV::Testing::removeTree(NRV::Paths::map(cardFolder));
        if (c.inTheWay != nullptr) NRV::Testing::writeBoardFile(cardFolder, c.inTheWay);
        deviceInformation(R"({"accessoryCards": [{"ttyPath": "/dev/ttyACM0"}, {"ttyPath": "/dev/ttyACM1"}]})");
        configure("ISM2400");
        NRV::Testing::LogCapture log;
        EXPECT_FALSE(WriteGlobalConf2G4(LORA_PATH, CARD1_EUI, CARD2_EUI));
        EXPECT_TRUE(log.contains("Failed to write packet forwarder configuration")) << log.text();
        if (c.inTheWay != nullptr) {
            // The plain file keeps its text and a missing folder is not created, so the failed
            // write leaves nothing behind.
            EXPECT_EQ(c.inTheWay, NRV::Testing::readBoardFile(cardFolder));
        } else {
            EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(cardFolder)));
        }
        EXPECT_TRUE(written(2));
    }
}

// A missing or out-of-range sub-band is repaired to 1, warned about and stored. 258 is stored
// unchanged without a warning and acts as its low byte, 2, so radio 0 moves from 902.7 MHz to
// 904.3 MHz, 1.6 MHz higher.
TEST_F(GlobalConfWriterTest, SubBandIsRepairedToOneAndStored) {
    const struct {
        const char* settings;
        const char* warning;  // nullptr: none
        unsigned radio0;
        Json::Value storedSubBand;
    } cases[] = {
        {R"({})", "Setting ['lora']['frequencySubBand'] not found in config, using sub-band 1", 902700000, 1},
        {R"({"lora": {"frequencySubBand": 9}})", "Invalid ['lora']['frequencySubBand'] setting 9, using sub-band 1",
         902700000, 1},
        // Only the low eight bits count.
        {R"({"lora": {"frequencySubBand": 258}})", nullptr, 904300000, 258},
    };
    for (const auto& c : cases) {
        // Each case runs both the SX1303 writer, whose chip section is SX130x_conf, and the
        // first-generation writer, whose section is SX1301_conf, each on fresh state.
        for (const bool sx1303 : {false, true}) {
            reset();
            SCOPED_TRACE(std::string(c.settings) + (sx1303 ? " sx1303" : " v1"));
            configure("US915", c.settings);
            NRV::Testing::LogCapture log;
            ASSERT_TRUE(sx1303 ? WriteGlobalConf(LORA_PATH, CARD1_EUI, "", "US915")
                               : WriteGlobalConfV1(LORA_PATH, CARD1_EUI, "", "US915"));
            const Json::Value chip = writtenDocument(1)[sx1303 ? "SX130x_conf" : "SX1301_conf"];
            EXPECT_EQ(c.radio0, chip["radio_0"]["freq"].asUInt());
            // Radio 1 sits 0.8 MHz above radio 0, e.g. 902700000 + 800000 = 903500000.
            EXPECT_EQ(c.radio0 + 800000, chip["radio_1"]["freq"].asUInt());
            EXPECT_EQ(c.storedSubBand, lora()["frequencySubBand"]);
            if (c.warning != nullptr) {
                EXPECT_TRUE(log.contains(c.warning)) << log.text();
            } else {
                EXPECT_FALSE(log.contains("sub-band")) << log.text();
            }
        }
    }
}

// public false or 2 makes the network private, and 2 also switches the sync word to 18 and is
// stored as given. Duty cycle is on only when dutyCycleEnabled is set and packetForwarderMode is
// absent. GPS follows the device capability unless test.disableGPS is set, which also zeroes
// ref_latitude and drops gps_tty_path.
TEST_F(GlobalConfWriterTest, NetworkTypeSyncWordDutyCycleAndGps) {
    const struct {
        const char* settings;
        bool lorawanPublic;
        unsigned syncWord;
        Json::Value storedPublic;
        bool dutyCycle;
        bool gps;
    } cases[] = {
        {R"({"network": {"public": false}, "lora": {"syncWord": 52}})", false, 52, 1, false, true},
        {R"({"network": {"public": 2}})", false, 18, 2, false, true},
        {R"({"lora": {"packetForwarderMode": false, "dutyCycleEnabled": true}})", true, 52, 1, false, true},
        {R"({"lora": {"packetForwarderMode": true}})", true, 52, 1, false, true},
        {R"({"lora": {"dutyCycleEnabled": true}, "test": {"disableGPS": true}})", true, 52, 1, true, false},
    };
    for (const auto& c : cases) {
        reset();
        SCOPED_TRACE(c.settings);
        deviceInformation(R"({"capabilities": {"gps": true}})");
        configure("EU868", c.settings);
        ASSERT_TRUE(WriteGlobalConf(LORA_PATH, CARD1_EUI, "", "EU868"));
        const Json::Value document = writtenDocument(1);
        const Json::Value& gateway = document["gateway_conf"];
        EXPECT_EQ(c.lorawanPublic, document["SX130x_conf"]["lorawan_public"].asBool());
        EXPECT_EQ(c.syncWord, gateway["synch_word"].asUInt());
        EXPECT_EQ(c.storedPublic, networkServerConfig()["network"]["public"]);
        EXPECT_EQ(c.dutyCycle, gateway["duty_cycle_enabled"].asBool());
        EXPECT_EQ(c.gps, gateway["gps"].asBool());
        // The expected 45.5 is the base configuration's beaconLatitude.
        EXPECT_EQ(c.gps ? Json::Value(45.5) : Json::Value(0), gateway["ref_latitude"]);
        EXPECT_EQ(c.gps, gateway.isMember("gps_tty_path"));
    }
}

// Card 2 takes the second spiPath and the settings ending in 2 for server, downstream port and RU
// frequency. Its radio 1 at 870 MHz is still reported invalid, so only radio 0 is enabled and its
// channel 4 stays off.
TEST_F(GlobalConfWriterTest, SecondCardGetsItsOwnFileServerAndChannelRecord) {
    deviceInformation(R"({"accessoryCards": [{"spiPath": "/dev/spidev0.0"}, {"spiPath": "/dev/spidev1.0"}]})");
    configure("RU864", R"({"lora": {"frequencyRU": 864900000, "frequencyRU2": 870000000, "serverAddress2": "10.1.1.1",
                                    "downstreamPort2": 1700}})");
    NRV::Testing::LogCapture log;
    ASSERT_TRUE(WriteGlobalConfV1(LORA_PATH, CARD1_EUI, CARD2_EUI, "RU864"));
    EXPECT_TRUE(log.contains("Card 2 : Invalid frequency for radio 1, only radio 0 will be enabled")) << log.text();

    const Json::Value second = writtenDocument(2);
    EXPECT_EQ("/dev/spidev1.0", second["gateway_conf"]["spi_device"].asString());
    EXPECT_EQ("10.1.1.1", second["gateway_conf"]["server_address"].asString());
    EXPECT_EQ(1700u, second["gateway_conf"]["serv_port_down"].asUInt());
    EXPECT_EQ(1780u, second["gateway_conf"]["serv_port_up"].asUInt());
    EXPECT_EQ(870000000u, second["SX1301_conf"]["radio_1"]["freq"].asUInt());
    EXPECT_FALSE(second["SX1301_conf"]["chan_multiSF_4"]["enable"].asBool());

    // Card 1: channel 4 at radio 1 (864.9 MHz) + 0; card 2 keeps it disabled
    // at its own radio 1.
    ASSERT_EQ(2u, channelTable().size());
    const Json::Value& first = channelTable()[0]["channels"];
    const Json::Value& other = channelTable()[1]["channels"];
    ASSERT_EQ(10u, first.size());
    ASSERT_EQ(10u, other.size());
    EXPECT_EQ(parse(R"({"enabled": true, "frequency": 864900000, "bandwidth": 125000})"), normalised(first[4]));
    EXPECT_EQ(parse(R"({"enabled": false, "frequency": 870000000, "bandwidth": 125000})"), normalised(other[4]));
    // Entry 8 is a 250 kHz standard channel at spread factor 7 and entry 9 the FSK channel, both
    // enabled on card 1.
    EXPECT_EQ(parse(R"({"enabled": true, "frequency": 868900000, "bandwidth": 250000, "spread_factor": 7})"),
              normalised(first[8]));
    EXPECT_EQ(parse(R"({"enabled": true, "frequency": 869100000, "bandwidth": 125000, "spread_factor": "FSK"})"),
              normalised(first[9]));
}

TEST_F(GlobalConfWriterTest, ARadioWithoutCentreGivesItsChannelsNoFrequency) {
    configure("EU868", R"({"lora": {"lbtEnabled": true}})");
    ASSERT_TRUE(WriteGlobalConf(LORA_PATH, CARD1_EUI, CARD2_EUI, "EU868"));
    // One card fitted: no second file whatever the EUI.
    EXPECT_FALSE(written(2));

    reset();
    // Two accessory cards make a second card fitted, so this time file 2 is written.
    deviceInformation(R"({"accessoryCards": [{"productId": "A00"}, {"productId": "A00"}]})");
    configure("EU868", R"({"lora": {"lbtEnabled": true}})");
    ASSERT_TRUE(WriteGlobalConf(LORA_PATH, CARD1_EUI, CARD2_EUI, "EU868"));
    // frequencyEU2 is missing: the second card's radio 1 has no centre, its
    // channels no frequency and no listen-before-talk entry.
    const Json::Value second = writtenDocument(2)["SX130x_conf"];
    EXPECT_FALSE(second["radio_1"]["enable"].asBool());
    EXPECT_EQ(0u, second["radio_1"]["freq"].asUInt());
    EXPECT_FALSE(channelTable()[1]["channels"][5].isMember("frequency"));
    const Json::Value& scans = second["sx1261_conf"]["lbt"]["channels"];
    // Only four scan entries remain for the second card, 868.1 MHz first and 869.525 MHz last.
    ASSERT_EQ(4u, scans.size());
    EXPECT_EQ(868100000u, scans[0]["freq_hz"].asUInt());
    EXPECT_EQ(869525000u, scans[3]["freq_hz"].asUInt());
}

// The two cards differ in SPI paths and productId. For US915 and EU868 only one card is
// configured, written as file 1 with that card's SPI path and EUI. ISM2400 uses card 1 and writes
// a second file as well.
TEST_F(GlobalConfWriterTest, MixedBandPairsConfigureOnlyTheCardOfThePlansBand) {
    const char* const pair = R"({"accessoryCards": [
        {"spiPath": "/dev/spidev0.0", "spiPath1261": "/dev/spidev0.1", "tmp102": 1, "productId": "PXBD-003-E00"},
        {"spiPath": "/dev/spidev1.0", "spiPath1261": "/dev/spidev1.1", "tmp102": 2, "productId": "PXBD-003-U00"}]})";
    const struct {
        const char* plan;
        const char* comPath;
        const char* gatewayId;
        bool secondFile;
    } cases[] = {
        {"US915", "/dev/spidev1.0", "00800000a0005678", false},
        {"EU868", "/dev/spidev0.0", "00800000a0001234", false},
        {"ISM2400", "/dev/spidev0.0", "00800000a0001234", true},
    };
    for (const auto& c : cases) {
        reset();
        SCOPED_TRACE(c.plan);
        deviceInformation(pair);
        configure(c.plan, R"({"lora": {"frequencySubBand": 1}})");
        ASSERT_TRUE(WriteGlobalConf(LORA_PATH, CARD1_EUI, CARD2_EUI, c.plan));
        const Json::Value document = writtenDocument(1);
        EXPECT_EQ(c.comPath, document["SX130x_conf"]["com_path"].asString());
        EXPECT_EQ(c.gatewayId, document["gateway_conf"]["gateway_ID"].asString());
        EXPECT_EQ(c.secondFile, written(2));
    }
}

// Card placement here comes from the hw-version and product-id files under the nrv-io folder, not
// from deviceInfo. The 915 product sits at ap2, so for US915 file 1 takes the second SPI device
// and CARD2_EUI, and no second file or channel record is made.
TEST_F(GlobalConfWriterTest, DualBandFirstGenerationPairFollowsTheBoardFiles) {
    const std::string io = "/sys/devices/platform/nrv-io/";
    NRV::Testing::writeBoardFile(io + "ap1/hw-version", "PXBD-LORA-1.5\n");
    NRV::Testing::writeBoardFile(io + "ap2/hw-version", "PXBD-LORA-1.5\n");
    NRV::Testing::writeBoardFile(io + "ap1/product-id", "NRV-LORA-868\n");
    NRV::Testing::writeBoardFile(io + "ap2/product-id", "NRV-LORA-915\n");
    deviceInformation(R"({"accessoryCards": [{"spiPath": "/dev/spidev0.0"}, {"spiPath": "/dev/spidev1.0"}]})");
    configure("US915", R"({"lora": {"frequencySubBand": 1}})");
    ASSERT_TRUE(WriteGlobalConfV1(LORA_PATH, CARD1_EUI, CARD2_EUI, "US915"));
    const Json::Value gateway = writtenDocument(1)["gateway_conf"];
    EXPECT_EQ("/dev/spidev1.0", gateway["spi_device"].asString());
    EXPECT_EQ("00800000a0005678", gateway["gateway_ID"].asString());
    EXPECT_FALSE(written(2));
    EXPECT_EQ(1u, channelTable().size());
}

TEST_F(GlobalConfWriterTest, OnBoardConcentratorAndUnknownPlan) {
    // accessPoint3 moves the concentrator on board, at spidev1.0 with its sx1261 at spidev1.1, and
    // no second file is written whatever the EUI.
    hardwareFlags().accessPoint3 = true;
    configure("ISM2400");
    ASSERT_TRUE(WriteGlobalConf(LORA_PATH, CARD1_EUI, CARD2_EUI, "ISM2400"));
    const Json::Value chip = writtenDocument(1)["SX130x_conf"];
    EXPECT_EQ("/dev/spidev1.0", chip["com_path"].asString());
    EXPECT_EQ("/dev/spidev1.1", chip["sx1261_conf"]["spi_path"].asString());
    EXPECT_FALSE(written(2));
    // No rule for the plan: radios without frequencies, no transmit range.
    EXPECT_EQ(0u, chip["radio_0"]["freq"].asUInt());
    EXPECT_EQ(0u, chip["radio_0"]["tx_freq_max"].asUInt());
    EXPECT_FALSE(chip["radio_1"]["enable"].asBool());
}

// The SX1303 writer stores default frequencies for EU, AS, KR and IN in the lora settings, but
// none for RU.
TEST_F(GlobalConfWriterTest, StoredRegionalDefaults) {
    configure("EU868");
    ASSERT_TRUE(WriteGlobalConf(LORA_PATH, CARD1_EUI, "", "EU868"));
    EXPECT_EQ(869500000u, lora()["frequencyEU"].asUInt());
    EXPECT_EQ(922600000u, lora()["frequencyAS"].asUInt());
    EXPECT_EQ(922900000u, lora()["frequencyKR"].asUInt());
    EXPECT_EQ(866385000u, lora()["frequencyIN"].asUInt());
    EXPECT_FALSE(lora().isMember("frequencyRU"));

    // The first-generation writer stores its own region's only.
    reset();
    configure("EU868");
    ASSERT_TRUE(WriteGlobalConfV1(LORA_PATH, CARD1_EUI, "", "EU868"));
    EXPECT_EQ(869500000u, lora()["frequencyEU"].asUInt());
    EXPECT_FALSE(lora().isMember("frequencyAS"));
}

// The settings are assigned directly, skipping configure and so setUpChannelPlan. The starting
// document's radio_conf channels feed the single channel record, each with bandwidth 812000 and
// spreading factor 12. With an empty second EUI, no second file is written.
TEST_F(GlobalConfWriterTest, Ism2400ChannelRecordsFollowTheDocument) {
    startingDocument(R"({"radio_conf": {"chan_0": {"freq": 2403000000}, "chan_1": {"freq": 2479000000},
                                        "chan_2": {"freq": 2425000000}}})");
    networkServerConfig() = parse(R"({"lora": {"frequencyISM2400": "2410000000"}})");
    ASSERT_TRUE(WriteGlobalConf2G4(LORA_PATH, CARD1_EUI, ""));
    // A text is no frequency: the document's channels stay.
    ASSERT_EQ(1u, channelTable().size());
    EXPECT_EQ(parse(R"({"channels": [
        {"frequency": 2403000000, "enabled": true, "bandwidth": 812000, "spreading_factor": 12},
        {"frequency": 2479000000, "enabled": true, "bandwidth": 812000, "spreading_factor": 12},
        {"frequency": 2425000000, "enabled": true, "bandwidth": 812000, "spreading_factor": 12}]})"),
              normalised(channelTable()[0]));
    EXPECT_EQ(10u, writtenDocument(1)["gateway_conf"]["autoquit_threshold"].asUInt());
    EXPECT_FALSE(written(2));
}

}  // namespace
}  // namespace GlobalConfTest
