/*
 * Checks the bytes each OptionController subclass places in its command record, along with the
 * rules around setting them. The fixture clears the global network-server configuration before and
 * after each test, and setLora writes a "lora" section before a controller is built, because the
 * built bytes depend on that configuration. Controllers get their values in three ways:
 * buildCommand reads configuration, setParameter takes a packed number, and setPayload takes raw
 * bytes. commandHex renders getCommand() as spaced hex for comparison. Further tests cover
 * LinkCheck margin arithmetic, the pending flag and DeviceTime's GPS timestamp.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "Lora/ChannelPlan.h"
#include "Lora/OptionControllers.h"
#include "Lora/RegionalChannelPlans.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"

namespace {
namespace OptionControllersCases {

// The command as the device will receive it, e.g. "05 00 d2 ad 84".
std::string commandHex(const OptionController& controller) {
    // Only the first command.length bytes are shown, so a record of length 0 gives an empty
    // string. The channel tests rely on this to mean that nothing will be sent.
    const OptionController::CommandRecord& command = controller.getCommand();
    std::string text;
    for (unsigned i = 0; i < command.length; ++i) {
        char byte[4];
        // Four characters hold a space, two hex digits and the terminator. Only the first byte has
        // no leading space.
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", command.data[i]);
        text += byte;
    }
    return text;
}

class OptionControllersTest : public ::testing::Test {
protected:
    // The configuration is global, so it is reset on both sides of each test to keep one test's
    // settings out of the next.
    void SetUp() override { networkServerConfig() = Json::Value(Json::objectValue); }
    void TearDown() override { networkServerConfig() = Json::Value(Json::objectValue); }

    static void setLora(const char* json) {
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream stream(json);
        Json::Value lora;
        // ASSERT_TRUE inside a void helper returns only from setLora. On a parse error the caller
        // carries on with the previous "lora" section, and the parser's message is printed.
        ASSERT_TRUE(Json::parseFromStream(builder, stream, &lora, &errors)) << errors;
        networkServerConfig()["lora"] = lora;
    }
};

TEST_F(OptionControllersTest, CommandBytes) {
    struct Case {
        const char* name;
        const char* lora;  // the configuration's "lora" section
        std::function<std::unique_ptr<OptionController>()> prepare;
        const char* expected;
    };
    // Each helper takes ownership of a freshly allocated controller. withPayload also records a
    // failure if the payload is refused.
    auto built = [](OptionController* controller) {
        controller->buildCommand();
        return std::unique_ptr<OptionController>(controller);
    };
    auto withParameter = [](OptionController* controller, uint32_t value) {
        controller->setParameter(value);
        return std::unique_ptr<OptionController>(controller);
    };
    auto withPayload = [](OptionController* controller, std::initializer_list<uint8_t> bytes) {
        EXPECT_TRUE(controller->setPayload(bytes.begin(), bytes.size()));
        return std::unique_ptr<OptionController>(controller);
    };
    // rx2Frequency goes out in 100 Hz units, low byte first: 869525000 / 100 = 8695250 = 0x84add2,
    // giving d2 ad 84, and the real-number form gives the same. A packed parameter carries
    // DLSettings in its low byte and the frequency above it (0x84add213 gives 13 d2 ad 84).
    // RxTimingSetup keeps only the low byte and BeaconFreq the low three bytes, while
    // PingSlotChannel sends all four.
    const Case cases[] = {
        {"LinkCheckAns, two receptions", "{}",
         [&] {
             auto* controller = new LinkCheckController;
             // At SF7 on 125 kHz the required SNR is -75 in tenths of a dB. An SNR of -50 gives a
             // margin of 2 and -20 gives 5, with two gateways counted, hence 02 05 02.
             controller->recordReception(5, 125, 7, -50);
             controller->recordReception(5, 125, 7, -20);
             return built(controller);
         },
         "02 05 02"},
        {"DutyCycleReq built", "{}", [&] { return built(new DutyCycleController); }, "04 00"},
        {"DutyCycleReq MaxDCycle", "{}", [&] { return withParameter(new DutyCycleController, 7); }, "04 07"},
        {"RxParamSetupReq built", R"({"rx2Frequency": 869525000})",
         [&] { return built(new RxParamSetupController); }, "05 00 d2 ad 84"},
        {"RxParamSetupReq frequency as a real", R"({"rx2Frequency": 869.525e6})",
         [&] { return built(new RxParamSetupController); }, "05 00 d2 ad 84"},
        {"RxParamSetupReq DLSettings and frequency", "{}",
         [&] { return withParameter(new RxParamSetupController, 0x84add213); }, "05 13 d2 ad 84"},
        {"DevStatusReq", "{}", [&] { return built(new DeviceStatusRequester); }, "06"},
        {"NewChannelReq", "{}",
         [&] { return withPayload(new UplinkChannelController, {0x03, 0x28, 0x76, 0x84, 0x50}); },
         "07 03 28 76 84 50"},
        {"RxTimingSetupReq built", R"({"rx1Delay": 5})", [&] { return built(new RxTimingSetupController); },
         "08 05"},
        {"RxTimingSetupReq without a setting", "{}", [&] { return built(new RxTimingSetupController); }, "08 01"},
        {"RxTimingSetupReq low byte", "{}", [&] { return withParameter(new RxTimingSetupController, 0x10f); },
         "08 0f"},
        {"TxParamSetupReq", R"({"maxEIRP": 16, "dwelltimeDown": 1, "dwelltimeUp": 1})",
         [&] { return built(new TxParamSetupController); }, "09 35"},
        {"DlChannelReq", "{}",
         [&] { return withPayload(new DownlinkChannelController, {0x01, 0xf8, 0x7d, 0x84}); }, "0a 01 f8 7d 84"},
        {"PingSlotInfoAns sends only its identifier", "{}",
         [&] { return withParameter(new PingSlotInfoController, 5); }, "10"},
        {"PingSlotChannelReq", "{}",
         [&] { return withParameter(new PingSlotChannelController, 0x0384add2); }, "11 d2 ad 84 03"},
        {"BeaconFreqReq drops the top byte", "{}",
         [&] { return withParameter(new BeaconFrequencyController, 0xff8d2c70); }, "13 70 2c 8d"},
        {"Ping answer", "{}",
         [&] {
             auto* controller = new PingController;
             // -90 as a 16-bit two's-complement value is 0xffa6, written low byte first as a6 ff.
             // -75 likewise becomes b5 ff.
             controller->setPingResponse(-90, -75);
             return built(controller);
         },
         "80 a6 ff b5 ff"},
    };
    // Every case runs in one test, so each case's setLora replaces the previous section before
    // prepare builds from it.
    for (const Case& c : cases) {
        setLora(c.lora);
        std::unique_ptr<OptionController> controller = c.prepare();
        EXPECT_EQ(c.expected, commandHex(*controller)) << c.name;
    }
}

TEST_F(OptionControllersTest, PingSlotInfoKeepsThePeriodicityUnsent) {
    PingSlotInfoController controller;
    controller.setParameter(5);
    // A length of 1 means only the command identifier is sent, while data[1] still holds the
    // periodicity that was given.
    EXPECT_EQ(1, controller.getCommand().length);
    EXPECT_EQ(5, controller.getCommand().data[1]);
}

TEST_F(OptionControllersTest, ChannelRequestsTakeOnlyACompletePayload) {
    UplinkChannelController uplink;
    DownlinkChannelController downlink;
    EXPECT_EQ("", commandHex(uplink));  // nothing to send before a payload
    EXPECT_EQ("", commandHex(downlink));

    const uint8_t channel[] = {0x03, 0x28, 0x76, 0x84, 0x50};
    // NewChannelReq needs exactly 5 payload bytes and DlChannelReq exactly 4. A null pointer is
    // refused even with the right length.
    EXPECT_FALSE(uplink.setPayload(channel, 4));
    EXPECT_FALSE(downlink.setPayload(channel, 5));
    EXPECT_FALSE(uplink.setPayload(nullptr, 5));
    EXPECT_EQ("", commandHex(uplink));

    ASSERT_TRUE(uplink.setPayload(channel, 5));
    // A refused payload after an accepted one leaves the earlier command in place.
    EXPECT_FALSE(uplink.setPayload(channel, 3));
    EXPECT_EQ("07 03 28 76 84 50", commandHex(uplink));

    // Controllers whose parameters are numbers take no payload.
    DutyCycleController dutyCycle;
    EXPECT_FALSE(dutyCycle.setPayload(channel, 1));
    EXPECT_EQ("04 00", commandHex(dutyCycle));
}

TEST_F(OptionControllersTest, RxParamSetupWithoutFrequencyKeepsTheCommand) {
    // A missing frequency, a zero and a frequency written as text all leave the frequency from
    // setParameter in the command.
    const char* settings[] = {"{}", R"({"rx2Frequency": 0})", R"({"rx2Frequency": "869525000"})"};
    for (const char* lora : settings) {
        setLora(lora);
        RxParamSetupController controller;
        controller.setParameter(0x84add200);
        controller.buildCommand();
        EXPECT_EQ("05 00 d2 ad 84", commandHex(controller)) << lora;
    }
}

TEST_F(OptionControllersTest, TxParamSetupByte) {
    struct Case {
        const char* lora;
        uint8_t expected;
    };
    // A 4-bit MaxEIRP index sits in the low nibble. Values between table entries go to the next
    // one up (9 gives 1, 17 gives 6), and 272 is read as its low byte, 16. dwelltimeDown adds 0x20
    // and dwelltimeUp adds 0x10; true and 2 count as set. With no maxEIRP and no current plan, 15
    // is expected.
    const Case cases[] = {
        {R"({"maxEIRP": 16})", 5},
        {R"({"maxEIRP": 17})", 6},
        {R"({"maxEIRP": 40})", 8},  // above the table: the low four bits
        {R"({"maxEIRP": 36})", 15},
        {R"({"maxEIRP": 0})", 0},
        {R"({"maxEIRP": 8})", 0},
        {R"({"maxEIRP": 9})", 1},
        {R"({"maxEIRP": 272})", 5},  // only the low byte (16) counts
        {"{}", 15},
        {R"({"maxEIRP": 16, "dwelltimeDown": 1})", 0x25},
        {R"({"maxEIRP": 16, "dwelltimeUp": 1, "dwelltimeDown": 0})", 0x15},
        {R"({"maxEIRP": 16, "dwelltimeUp": true, "dwelltimeDown": 2})", 0x35},
    };
    for (const Case& c : cases) {
        setLora(c.lora);
        TxParamSetupController controller;
        controller.buildCommand();
        EXPECT_EQ(2, controller.getCommand().length);
        EXPECT_EQ(c.expected, controller.getCommand().data[1]) << c.lora;
    }
}

TEST_F(OptionControllersTest, TxParamSetupWithoutMaxEirpUsesTheRegionsDevicePower) {
    // currentChannelPlan is a global pointer, here aimed at a plan that lives on this test's
    // stack.
    Lora::ChannelPlan_AS923 plan{Lora::ChannelPlanSettings()};
    Lora::currentChannelPlan = &plan;
    setLora("{}");
    TxParamSetupController controller;
    controller.buildCommand();
    // The pointer is cleared before any ASSERT, so an early return cannot leave the global
    // pointing at the destroyed plan.
    Lora::currentChannelPlan = nullptr;
    // Keeping the device power under 36 means the expectation comes from the table lookup and not
    // from the low-four-bits rule for values above it.
    ASSERT_LT(plan.getDeviceMaxTxPower(), 36);
    EXPECT_EQ(TxParamSetupController::maxEirpIndex(static_cast<uint8_t>(plan.getDeviceMaxTxPower())),
              controller.getCommand().data[1]);
}

TEST_F(OptionControllersTest, LinkCheckRequiredSnr) {
    struct Case {
        uint32_t bandwidth;
        uint32_t spreadingFactor;
        int16_t expected;
    };
    // Values are tenths of a dB. At 125 kHz each step from SF7 lowers the threshold by 25,
    // starting from -75. 250 kHz adds 30 and 500 kHz adds 60 (SF12: -200 + 60 = -140). SF5 and SF6
    // give -200, SF13 gives 0 before the bandwidth offset, and an unknown bandwidth adds nothing.
    const Case cases[] = {
        {125, 7, -75},  {125, 8, -100}, {125, 9, -125},  {125, 10, -150}, {125, 11, -175},
        {125, 12, -200}, {125, 13, 0},  {125, 6, -200},  {125, 5, -200},  {500, 12, -140},
        {250, 7, -45},  {500, 13, 60},  {1600, 12, -200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, LinkCheckController::requiredSnr(c.bandwidth, c.spreadingFactor))
            << c.bandwidth << " kHz SF" << c.spreadingFactor;
}

TEST_F(OptionControllersTest, LinkCheckKeepsBestMarginOfOneUplink) {
    struct Reception {
        uint32_t counter;
        uint32_t bandwidth;
        uint32_t spreadingFactor;
        int16_t snr;
        int expectedMargin;
        int expectedCount;
    };
    // Margin is (snr - required) / 10 with the fraction dropped: (-50 + 75) / 10 = 2 and (-20 +
    // 75) / 10 = 5. A new counter resets both best and count, so (-70 + 75) / 10 = 0. On 500 kHz,
    // (-100 + 140) / 10 = 4. The SF12 copy at -250 gives -5, which is below 4 and only counted.
    const Reception receptions[] = {
        {5, 125, 7, -50, 2, 1},
        {5, 125, 7, -20, 5, 2},
        {5, 125, 7, -70, 5, 3},   // a worse copy is only counted
        {6, 125, 7, -70, 0, 1},   // a new uplink starts again
        {7, 500, 12, -100, 4, 1}, // SF12 on 500 kHz needs -14.0 dB
        {7, 125, 12, -250, 4, 2},
    };
    LinkCheckController controller;
    EXPECT_FALSE(controller.isPending());
    for (const Reception& r : receptions) {
        controller.recordReception(r.counter, r.bandwidth, r.spreadingFactor, r.snr);
        EXPECT_TRUE(controller.isPending());
        EXPECT_EQ(r.expectedMargin, controller.getMargin()) << "counter " << r.counter << " snr " << r.snr;
        EXPECT_EQ(r.expectedCount, controller.getGatewayCount()) << "counter " << r.counter << " snr " << r.snr;
    }
}

TEST_F(OptionControllersTest, LinkCheckCountsAndMarginStayWithinTheirBytes) {
    LinkCheckController controller;
    // All 300 receptions share counter 9. After the first, the margin would be (32767 + 75) / 10 =
    // 3284, so the stored margin clamps at 127 and the count at 255.
    for (int i = 0; i < 300; ++i) controller.recordReception(9, 125, 7, i == 0 ? -100 : 32767);
    EXPECT_EQ(255, controller.getGatewayCount());
    EXPECT_EQ(127, controller.getMargin());  // not wrapped to a negative margin
    controller.buildCommand();
    EXPECT_EQ("02 7f ff", commandHex(controller));
}

TEST_F(OptionControllersTest, PendingFlag) {
    DeviceStatusRequester status;
    EXPECT_FALSE(status.isPending());
    status.enable();
    EXPECT_TRUE(status.isPending());
    // disable is what clears the flag, not building.
    status.buildCommand();  // building does not send
    EXPECT_TRUE(status.isPending());
    status.disable();
    EXPECT_FALSE(status.isPending());

    PingController ping;
    EXPECT_FALSE(ping.isPending());
    // Setting a ping response alone makes the controller pending, without enable.
    ping.setPingResponse(-40, 95);
    EXPECT_TRUE(ping.isPending());
}

TEST_F(OptionControllersTest, DeviceTimeIsGpsTimeLessTheDelay) {
    // Seconds are shifted up 8 bits and the fraction put below them, giving one number in 1/256 s
    // that compares directly.
    auto gpsNow = [](uint32_t delay) {
        uint32_t seconds = 0;
        uint8_t fraction = 0;
        getGpsTime(seconds, fraction, delay);
        return (static_cast<uint64_t>(seconds) << 8) | fraction;
    };
    DeviceTimeController controller;
    // Both reads bracket setParameter with the same delay, so the timestamp the controller wrote
    // must fall between them.
    const uint64_t before = gpsNow(2000);
    controller.setParameter(2000);
    const uint64_t after = gpsNow(2000);

    const OptionController::CommandRecord& command = controller.getCommand();
    ASSERT_EQ(6, command.length);
    EXPECT_EQ(0x0d, command.data[0]);
    // The seconds are little-endian in bytes 1 to 4. The top byte is widened to 64 bits before the
    // 24-bit shift, so a byte of 0x80 or more cannot overflow a signed int.
    const uint64_t seconds = command.data[1] | (command.data[2] << 8) | (command.data[3] << 16) |
                             (static_cast<uint64_t>(command.data[4]) << 24);
    const uint64_t sent = (seconds << 8) | command.data[5];
    EXPECT_LE(before, sent);
    EXPECT_GE(after, sent);
    // The value is at least 256 units, one second, below the time with no delay.
    EXPECT_LT(sent, gpsNow(0) - 256);  // the delay really was taken off
}

}  // namespace OptionControllersCases
}  // namespace
