// The fragmentation session without a broker: its timing, the devices'
// reports (checksum, completion, status, setup answers) and how each device
// ends, and a whole run whose downlinks can never be queued.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LoraApp/Frag/FragMessages.h"
#include "LoraApp/Frag/FragSession.h"
#include "LoraApp/Frag/FragSessionTiming.h"
#include "LoraApp/Frag/FragmentSlicer.h"
#include "LoraApp/Frag/ParityRows.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/ToolSettings.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

using NRV::LoRa::Eui64;
using NRV::LoRa::NetworkSettings;
using NRV::LoRa::Frag::FragmentSlicer;
using NRV::LoRa::Frag::Session;
namespace Msg = NRV::LoRa::Frag::Messages;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(FragSessionTiming, BlockAckDelayAndStatusWaitFollowTheDeviceCount) {
    const struct {
        std::size_t devices;
        uint16_t code;
        uint32_t wait;
    } cases[] = {{0, 0, 21}, {31, 0, 21}, {40, 1, 37}, {255, 7, 2053}, {256, 7, 2053}, {300, 7, 2053}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, NRV::LoRa::Frag::blockAckDelayFor(c.devices)) << c.devices;
        EXPECT_EQ(c.wait, NRV::LoRa::Frag::statusWaitSeconds(c.code)) << c.devices;
    }
}

TEST(FragSessionTiming, EstimatedDurationCoversSetupPausesStatusRoundsAndAirTime) {
    NetworkSettings& network = NetworkSettings::instance();
    const NetworkSettings saved = network;
    ToolSettings settings;
    settings.setSetupWaitTime(30);
    settings.setSsleepTime(1000);
    settings.setPsleepTime(4000);
    settings.setFragmentationMaxParity(300);
    const struct {
        uint32_t fragments;
        uint32_t devices;
        uint32_t durationMs;
        double dutyCycle;
        uint32_t seconds;
    } cases[] = {
        // a = 30 + 120 + 51 + 1200 + 21 * 42 = 2283; b = 2283 + 51 * 0.1;
        // c = 2288 + 300 * 0.1 = 2318; 2318 * 1.25 = 2897 (2897.5) + 120.
        {51, 1, 100, 1.0, 3017},
        // A 1 % duty cycle makes each frame count 100 times: b = 2283 + 510,
        // c = 2793 + 3000, 5793 * 1.25 = 7241 (7241.25) + 120.
        {51, 1, 100, 0.01, 7361},
        // None or a negative one counts as no limit.
        {51, 1, 100, 0.0, 3017},
        {51, 1, 100, -0.5, 3017},
        // 40 devices wait 37 s a status round: a = 2283 + 16 * 42.
        {51, 40, 100, 1.0, 3857},
    };
    for (const auto& c : cases) {
        network.duration = c.durationMs;
        network.dutyCycle = c.dutyCycle;
        EXPECT_EQ(c.seconds, Session::estimateDuration(c.fragments, settings, c.devices)) << c.dutyCycle;
    }
    // The setup margin the settings give replaces the default 120 s, in the
    // estimate as in the setup: a = 30 + 0 + 51 + 1200 + 21 * 42 = 2163,
    // c = 2198, 2198 * 1.25 = 2747 (2747.5) + 120.
    network.duration = 100;
    network.dutyCycle = 1.0;
    settings.setFragmentationSetupMargin(0);
    EXPECT_EQ(2867u, Session::estimateDuration(51, settings, 1));
    EXPECT_EQ(0u, NRV::LoRa::Frag::setupMarginSeconds(settings));
    EXPECT_EQ(120u, NRV::LoRa::Frag::setupMarginSeconds(ToolSettings()));
    network = saved;
}

// A session over a 1001-byte image (51 fragments of 20 bytes) for four
// devices, with no broker: every downlink fails to queue.
class FragSessionReports : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedNetwork = NetworkSettings::instance();
        NetworkSettings::instance().maxPayload = 51;
        std::string image(1001, '\0');
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
        NRV::Testing::writeBoardFile("/tmp/image.bin", image);
        slicer = std::make_unique<FragmentSlicer>(NRV::Paths::map("/tmp/image.bin"), &generator);
        ASSERT_TRUE(slicer->nextSlice());
        settings.setSetupWaitTime(0);
        settings.setSleepTime(0);
        settings.setSsleepTime(0);
        settings.setPsleepTime(0);
        for (const Eui64& eui : devices) report.addDevice(eui);
        session = std::make_unique<Session>(Eui64(0x008000ffffffffffull), false, 0, devices, &generator,
                                            std::chrono::system_clock::now() + std::chrono::hours(1), &settings,
                                            &report);
        session->start(slicer.get());
    }
    void TearDown() override { NetworkSettings::instance() = m_savedNetwork; }

    // Runs the session until every data fragment is out (the devices whose
    // setup is not answered fail it: nothing queues without a broker);
    // answers the file's checksum.
    uint64_t sendAllData() {
        for (int i = 0; i < 5000 && session->state() < Session::STATE_SEND_PARITY; ++i) {
            session->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(Session::STATE_SEND_PARITY, session->state());
        return slicer->checksum();
    }

    static Bytes checksumRequest(uint8_t session, uint64_t checksum) {
        Bytes bytes{0x80, session};
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
        return bytes;
    }

    uint32_t uplink(const Eui64& device, const Bytes& bytes) {
        return session->onUplinkRequest(device, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    }

    // A setup request of the device answered with `status` (byte 1).
    void answerSetup(const Eui64& device, uint8_t status) {
        Msg::FragSessionSetupReq request;
        request.deviceEui = device;
        const Bytes answer{0x02, status};
        ASSERT_EQ(2u, request.answer.decode(answer.data(), 2));
        session->onAnswer(request);
    }

    Session::DeviceRecord record(const Eui64& device) {
        for (const Session::DeviceRecord& each : session->records()) {
            if (each.eui == device) return each;
        }
        return Session::DeviceRecord();
    }

    const std::vector<Eui64> devices{Eui64(1), Eui64(2), Eui64(3), Eui64(4), Eui64(5)};
    NRV::LoRa::Frag::Ldpc::SimpleForwardErrorCorrection generator;
    std::unique_ptr<FragmentSlicer> slicer;
    ToolSettings settings;
    RunReport report{"", "", settings, nullptr};
    std::unique_ptr<Session> session;

private:
    NetworkSettings m_savedNetwork;
};

TEST_F(FragSessionReports, ChecksumCompletionAndMemoryReportsDecideEachDevice) {
    for (const Eui64& eui : devices) answerSetup(eui, 0x00);
    const uint64_t checksum = sendAllData();

    // Correct checksum, never complete.
    EXPECT_EQ(10u, uplink(Eui64(1), checksumRequest(0, checksum)));
    // Wrong, then correct, then complete: one uplink carries both.
    uplink(Eui64(2), checksumRequest(0, checksum + 1));
    EXPECT_EQ("File CRC was incorrect.", report.deviceReport(Eui64(2)).failureReason());
    Bytes both = checksumRequest(0, checksum);
    both.insert(both.end(), {0x90, 0x00});
    EXPECT_EQ(12u, uplink(Eui64(2), both));
    // Wrong checksum only.
    uplink(Eui64(3), checksumRequest(0, checksum ^ 0xFF));
    // Not enough memory in a status answer ends the device's transfer.
    EXPECT_EQ(5u, uplink(Eui64(4), {0x01, 0x0A, 0x00, 0x03, 0x01}));
    EXPECT_TRUE(record(Eui64(4)).has(Session::COMPLETE));
    // Device 5 only answered its setup.

    session->abort();
    EXPECT_TRUE(session->isIdle());
    EXPECT_EQ((std::vector<Eui64>{Eui64(1), Eui64(2)}), report.succeeded());
    EXPECT_EQ((std::vector<Eui64>{Eui64(3), Eui64(4), Eui64(5)}), report.failed());
    EXPECT_EQ((std::vector<std::string>{"Did not receive fragmentation session complete from end-device."}),
              report.deviceReport(Eui64(1)).messages());
    EXPECT_TRUE(report.deviceReport(Eui64(2)).messages().empty());
    EXPECT_EQ("", report.deviceReport(Eui64(2)).failureReason());
    EXPECT_EQ("File CRC was incorrect.", report.deviceReport(Eui64(3)).failureReason());
    EXPECT_EQ("End-device did not have enough memory.", report.deviceReport(Eui64(4)).failureReason());
    EXPECT_EQ("Did not receive CRC request from end-device.", report.deviceReport(Eui64(5)).failureReason());
}

TEST_F(FragSessionReports, ReportsOfOtherSessionsOrDevicesChangeNothing) {
    answerSetup(Eui64(1), 0x00);
    const Session::DeviceRecord before = record(Eui64(1));
    // Session index 1: status (bits 15..14 of the 16-bit value), checksum,
    // completion.
    EXPECT_EQ(5u, uplink(Eui64(1), {0x01, 0x0A, 0x40, 0x03, 0x01}));
    EXPECT_EQ(10u, uplink(Eui64(1), checksumRequest(1, 0)));
    EXPECT_EQ(2u, uplink(Eui64(1), {0x90, 0x01}));
    const Session::DeviceRecord after = record(Eui64(1));
    EXPECT_EQ(before.flags, after.flags);
    EXPECT_EQ(before.missing, after.missing);
    // A device outside the session consumes nothing; an unknown command
    // ends the walk.
    EXPECT_EQ(0u, uplink(Eui64(9), {0x90, 0x00}));
    EXPECT_EQ(2u, uplink(Eui64(1), {0x90, 0x00, 0x55, 0x90, 0x00}));

    EXPECT_EQ(5u, uplink(Eui64(1), {0x01, 0x0A, 0x00, 0x03, 0x00}));
    EXPECT_EQ(3, record(Eui64(1)).missing);
    EXPECT_EQ(10, record(Eui64(1)).received);
}

TEST_F(FragSessionReports, SetupAnswersInErrorFailTheDeviceWithEachReason) {
    NRV::Testing::LogCapture log;
    // Session 1, wrong descriptor and encoding unsupported.
    answerSetup(Eui64(1), 0x49);
    answerSetup(Eui64(2), 0x00);
    EXPECT_TRUE(record(Eui64(1)).has(Session::SETUP_FAILED));
    EXPECT_TRUE(record(Eui64(2)).has(Session::SETUP_COMPLETE));
    EXPECT_EQ("Fragmenation session setup error reported by end-device.",
              report.deviceReport(Eui64(1)).failureReason());
    EXPECT_EQ((std::vector<std::string>{"Fragmenation session setup had wrong descriptor.",
                                        "Fragmenation session encoding unsupported."}),
              report.deviceReport(Eui64(1)).messages());
    EXPECT_TRUE(log.contains("Frag|Session setup had wrong descriptor reported by 00-00-00-00-00-00-00-01"))
        << log.text();
    EXPECT_TRUE(log.contains("Frag|Device 00-00-00-00-00-00-00-02 setup complete")) << log.text();
}

// Without a broker no setup request queues: every device fails its setup,
// and the data and parity fragments are still produced in order.
TEST_F(FragSessionReports, UnqueuedSetupFailsEveryDeviceAndTheSliceIsStillWalked) {
    for (const Eui64& eui : devices) session->removeDevice(eui);
    session->start(slicer.get());
    // The first parity fragment waits 10 ms after the data.
    for (int i = 0; i < 5000 && !session->isSendingOver(); ++i) {
        session->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Session::STATE_WAIT_FOR_COMPLETION, session->state());
    // Every data fragment, then the first batch of parity, then no device
    // missing anything ends the sending.
    EXPECT_EQ(51 + 7, slicer->currentFragmentNumber());
    EXPECT_EQ(7, slicer->parityCount());
    EXPECT_EQ(0u, session->notRemovedCount());
    session->tick();
    session->tick();
    EXPECT_TRUE(session->isIdle());
}

TEST_F(FragSessionReports, SilentOrUnqueuedSetupsFailTheirDevices) {
    NRV::Testing::LogCapture log;
    session->tick();
    for (const Session::DeviceRecord& each : session->records()) EXPECT_TRUE(each.has(Session::SETUP_FAILED));
    EXPECT_EQ("Fragmenation session setup downlink not queued.", report.deviceReport(Eui64(3)).failureReason());
    EXPECT_TRUE(log.contains("Frag|Setup downlink not queued for 00-00-00-00-00-00-00-03")) << log.text();
    EXPECT_TRUE(session->setupOutcomeKnown());
    session->abort();
    EXPECT_EQ(devices, report.failed());
}

TEST(FragSession, StartWithoutSlicerIsRefused) {
    Session session;
    EXPECT_THROW(session.start(nullptr), std::invalid_argument);
    EXPECT_TRUE(session.isIdle());
}

}  // namespace
