// Every card family in every region against documents worked out by hand:
// golden/<card>-<plan>.json for the first card, ...-card2.json for the second.
#include <functional>

#include "GlobalConfTestSupport.h"

namespace GlobalConfTest {
namespace {

// One golden comparison: the card family picks the writer and starting document, `plan` names the
// region, and `settings` holds configuration overrides for that case.
struct GoldenCase {
    const char* card;      // "v1", "sx1303", "v2" or "2g4"
    const char* plan;
    const char* settings;  // merged into the base configuration
    // When set, the writer gets the second card's EUI and a second document is compared. Otherwise
    // none may be written.
    bool secondCard;
};

const char* const V1_DEVICE = R"({"capabilities": {"gps": true}, "accessoryCards": [{"spiPath": "/dev/spidev2.0"}]})";
const char* const SX1303_DEVICE =
    R"({"capabilities": {"gps": false}, "accessoryCards": [
        {"spiPath": "/dev/spidev1.0", "spiPath1261": "/dev/spidev1.1", "tmp102": 72, "productId": "PXBD-003-0.0-A00"}]})";
// Two SX1303 cards, used only for SX1303 cases that ask for a second card.
const char* const SX1303_PAIR =
    R"({"capabilities": {"gps": false}, "accessoryCards": [
        {"spiPath": "/dev/spidev1.0", "spiPath1261": "/dev/spidev1.1", "tmp102": 72, "productId": "PXBD-003-0.0-A00"},
        {"spiPath": "/dev/spidev2.0", "spiPath1261": "/dev/spidev2.1", "tmp102": 73, "productId": "PXBD-003-0.0-A00"}]})";
// The 2.4 GHz card is reached through a serial device instead of SPI.
const char* const ISM2400_DEVICE = R"({"accessoryCards": [{"ttyPath": "/dev/ttyACM3"}]})";

// Each family has its own settings per region. The EU868 v1, AS923 SX1303 and ISM2400 cases also
// write a second card.
const GoldenCase CASES[] = {
    {"v1", "US915",
     R"({"lora": {"frequencySubBand": 2, "beaconInterval": 128, "beaconFrequency": 923300000, "beaconFreqHop": true,
                  "beaconPower": 27, "beaconInfoDesc": 0}})",
     false},
    {"v1", "AU915", R"({"lora": {"frequencySubBand": 1}})", false},
    {"v1", "EU868",
     R"({"lora": {"rx2Frequency": 869525000, "dutyCycleEnabled": true, "dutyCyclePeriod": 60, "dutyCycleRatio": 0.1,
                  "frequencyEU2": 867100000, "serverAddress2": "127.0.0.2", "upstreamPort2": 1800}})",
     true},
    {"v1", "AS923",
     R"({"lora": {"frequencyAS": 922000000, "lbtEnabled": true, "rx2Frequency": 923400000,
                  "frequencyDR6": 923400000, "frequencyDR7": 922100000}})",
     false},
    {"v1", "AS923-2", R"({})", false},
    {"v1", "KR920", R"({"lora": {"frequencyKR": 922000000}, "network": {"public": 0}})", false},
    {"v1", "IN865", R"({})", false},
    {"v1", "RU864", R"({"lora": {"frequencyRU": 864900000}})", false},

    {"sx1303", "US915", R"({"lora": {"frequencySubBand": 2, "lbtEnabled": true}})", false},
    {"sx1303", "AU915", R"({"lora": {"frequencySubBand": 9, "lbtEnabled": true}})", false},
    {"sx1303", "EU868", R"({"lora": {"frequencyEU": 868100000, "lbtEnabled": true, "rx2Frequency": 869525000}})", false},
    {"sx1303", "AS923", R"({"lora": {"frequencyAS": 924500000, "lbtEnabled": true, "rx2Frequency": 923200000}})", true},
    {"sx1303", "AS923-2", R"({"lora": {"frequencyAS": 920600000, "lbtEnabled": true, "rx2Frequency": 920000000}})",
     false},
    {"sx1303", "KR920", R"({"lora": {"frequencyKR": 922900000, "lbtEnabled": true, "rx2Frequency": 921900000}})", false},
    {"sx1303", "IN865", R"({"lora": {"frequencyIN": 866000000, "lbtEnabled": true}})", false},
    {"sx1303", "RU864", R"({"lora": {"lbtEnabled": true}})", false},

    {"v2", "US915", R"({"lora": {"frequencySubBand": 2, "frequencySubBand2": 3}})", false},
    {"v2", "AU915", R"({})", false},
    {"v2", "EU868",
     R"({"lora": {"frequencyEU": 867500000, "frequencyEU2": 864100000, "beaconInterval": 128,
                  "beaconFrequency": 869525000, "beaconFreqHop": false, "beaconPower": 14, "beaconInfoDesc": 0,
                  "dutyCycleEnabled": true, "dutyCyclePeriod": 60, "dutyCycleRatio": 0.1}})",
     false},
    {"v2", "AS923", R"({"lora": {"frequencyAS": 923200000}})", false},
    {"v2", "KR920", R"({"lora": {"frequencyKR": 922100000, "frequencyKR2": 921300000, "lbtEnabled": true}})", false},
    {"v2", "IN865", R"({"lora": {"diversity": true, "frequencyIN2": 866000000}})", false},
    {"v2", "RU864", R"({"lora": {"frequencyRU": 868500000}})", false},

    {"2g4", "ISM2400",
     R"({"lora": {"frequencyISM2400": 2402000000, "frequencyISM2400_3": 2426000000,
                  "frequencyISM2400_2_1": 2410000000}, "network": {"public": 0}})",
     true},
};

// Any family other than the three named goes to the 2.4 GHz writer, which takes no plan because
// its region is fixed.
bool runWriter(const std::string& card, const std::string& plan, const std::string& card2Eui) {
    if (card == "v1") return WriteGlobalConfV1(LORA_PATH, CARD1_EUI, card2Eui, plan);
    if (card == "sx1303") return WriteGlobalConf(LORA_PATH, CARD1_EUI, card2Eui, plan);
    if (card == "v2") return WriteGlobalConfV2(LORA_PATH, CARD1_EUI, card2Eui, plan);
    return WriteGlobalConf2G4(LORA_PATH, CARD1_EUI, card2Eui);
}

const char* deviceFor(const GoldenCase& c) {
    const std::string card = c.card;
    // v1 uses a single-card description even when its case asks for a second card, and v2 gets an
    // empty object.
    if (card == "v1") return V1_DEVICE;
    if (card == "sx1303") return c.secondCard ? SX1303_PAIR : SX1303_DEVICE;
    if (card == "2g4") return ISM2400_DEVICE;
    return "{}";
}

class GlobalConfGoldenTest : public GlobalConfFixture {};

TEST_F(GlobalConfGoldenTest, EveryCardAndRegionWritesTheExpectedDocument) {
    for (const GoldenCase& c : CASES) {
        // Clears what the previous case wrote, so each case starts from its own starting document.
        reset();
        const std::string name = std::string(c.card) + "-" + c.plan;
        // Names the card and plan in any failure reported inside this iteration.
        SCOPED_TRACE(name);
        startingDocument(sourceFile(std::string("start/") + c.card + ".json"));
        deviceInformation(deviceFor(c));
        configure(c.plan, c.settings);

        // ASSERT ends the whole test at the first writer failure, so the later cases are not run.
        ASSERT_TRUE(runWriter(c.card, c.plan, c.secondCard ? CARD2_EUI : ""));
        const Json::Value expected = parse(sourceFile("golden/" + name + ".json"));
        // differences returns an empty text when the written document equals the golden one.
        EXPECT_EQ("", differences(expected, writtenDocument(1)));
        if (c.secondCard) {
            const Json::Value expectedSecond = parse(sourceFile("golden/" + name + "-card2.json"));
            EXPECT_EQ("", differences(expectedSecond, writtenDocument(2)));
        } else {
            // A single-card case must leave no second document behind.
            EXPECT_FALSE(written(2));
        }
    }
}

}  // namespace
}  // namespace GlobalConfTest
