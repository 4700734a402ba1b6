// The radio firmware upgrade job: output cut into lines as it arrives, the
// "STATE: " progress, and whole runs of the `radio_fw_upgrade` stand-in
// started in-process (the stored image, the monitor stopped and started,
// the refusal while a run is under way).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "RadioStandIns.h"
#include "TestRoot.h"
#include "controllers/radio/RadioFirmwareJob.h"
#include "controllers/radio/RadioInterface.h"

using NRV::GWX::OutputLines;
using NRV::GWX::RadioInterface;
using NRV::GWX::RadioTimings;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;
using namespace RadioTesting;

namespace {

const char* const UPLOAD = "/var/tmp/upload-17";

class TestRadio : public RadioInterface {
public:
    static RadioTimings timings() {
        RadioTimings timings;
        timings.staticGiveUpMs = 1;
        timings.staticParseRetryMs = 0;
        timings.staticFailedRunPauseMs = 0;
        timings.jobPollMs = 10;
        return timings;
    }
    TestRadio() : RadioInterface(timings()) {}

    Json::Value jobStatus() { return firmwareJob()->getStatus(); }
    std::string status() {
        Json::Value status;
        getFirmwareUpgradeStatus(status);
        return status.toStyledString();
    }
};

class RadioFirmwareJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test checks the tool runs of its own only.
        NRV::Testing::removeBoardPath("/calls");
        removeFixture("radio_fw_upgrade");
        installRadioStandIns();
        writeBoardFile(UPLOAD, "image bytes");
    }
    void TearDown() override { removeFixture("radio_fw_upgrade/hang"); }

    static std::string upload() { return NRV::Paths::map(UPLOAD); }
    static bool exists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }
};

TEST(RadioOutputLines, BlocksAreCutAtNewlinesAndTheRestWaits) {
    struct Case {
        std::vector<std::string> blocks;
        std::vector<std::string> lines;
        const char* rest;  // null: nothing left
    };
    const Case cases[] = {
        {{"STATE: A\nSTATE: B\n"}, {"STATE: A", "STATE: B"}, nullptr},
        {{"STA", "TE: A\nSTATE", ": B"}, {"STATE: A"}, "STATE: B"},
        {{"\n\nx\n"}, {"", "", "x"}, nullptr},
        {{"a\r\n", "", "b"}, {"a\r"}, "b"},
        {{}, {}, nullptr},
    };
    for (const Case& test : cases) {
        OutputLines splitter;
        std::vector<std::string> lines;
        for (const std::string& block : test.blocks)
            splitter.feed(block.data(), block.size(), [&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(test.lines, lines);
        std::string rest;
        EXPECT_EQ(test.rest != nullptr, splitter.takeRest(rest));
        if (test.rest != nullptr) {
            EXPECT_EQ(test.rest, rest);
        }
        EXPECT_FALSE(splitter.takeRest(rest));
    }
}

TEST(RadioOutputLines, ProgressIsTheTextAfterTheFirstMarker) {
    const std::pair<const char*, const char*> cases[] = {
        {"STATE: FLASHING", "FLASHING"},
        {"12:00 STATE: ERASING block 3", "ERASING block 3"},
        {"STATE: STATE: X", "STATE: X"},
        {"STATE: ", ""},
        {"STATE:FLASHING", nullptr},
        {"state: flashing", nullptr},
    };
    for (const auto& test : cases) {
        std::string progress = "before";
        EXPECT_EQ(test.second != nullptr, NRV::GWX::parseProgressLine(test.first, progress)) << test.first;
        EXPECT_EQ(test.second != nullptr ? test.second : "before", progress) << test.first;
    }
}

TEST_F(RadioFirmwareJobTest, FailedRunShowsItsLastStateAndRestartsTheMonitor) {
    TestRadio radio;
    radio.init("/dev/modem_at1");
    EXPECT_EQ(parseJson(R"({"state": "IDLE", "lastResult": "UNKNOWN"})").toStyledString(), radio.status());

    setFixture("radio_fw_upgrade/output", "checking image\nSTATE: ERASING\nnoise\nSTATE: FLASHING");
    setFixture("radio_fw_upgrade/exit", "1");
    ASSERT_TRUE(radio.storeFirmwareImage(upload()));
    EXPECT_FALSE(exists(UPLOAD));
    EXPECT_EQ("image bytes", readBoardFile(RadioInterface::FIRMWARE_IMAGE));
    std::string message;
    ASSERT_TRUE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade started.", message);
    // The image went back under its upload name, which the tool was given.
    EXPECT_FALSE(exists(RadioInterface::FIRMWARE_IMAGE));
    EXPECT_TRUE(exists(UPLOAD));

    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["lastExitResult"] == "FAILED"; }));
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["state"] == "IDLE"; }));
    EXPECT_EQ(parseJson(R"({"state": "FLASHING", "lastResult": "FAILED"})").toStyledString(), radio.status());
    EXPECT_EQ("STATE: FLASHING", radio.jobStatus()["lastLine"].asString());
    EXPECT_EQ(upload() + "\n", recordedCalls("radio_fw_upgrade"));
    EXPECT_EQ("stop\nstart\n", recordedCalls("cellwatch"));
    EXPECT_FALSE(exists(RadioInterface::FIRMWARE_LOCK_FILE));
}

TEST_F(RadioFirmwareJobTest, StartWhileARunIsUnderWayKeepsTheStoredImage) {
    TestRadio radio;
    radio.init("/dev/modem_at1");
    setFixture("radio_fw_upgrade/output", "STATE: FLASHING\n");
    setFixture("radio_fw_upgrade/hang", "");
    ASSERT_TRUE(radio.storeFirmwareImage(upload()));
    std::string message;
    ASSERT_TRUE(radio.startFirmwareUpgrade(message));
    ASSERT_TRUE(waitUntil([&] { return radio.status().find("FLASHING") != std::string::npos; }));

    const std::string second = NRV::Paths::map("/var/tmp/upload-18");
    writeBoardFile("/var/tmp/upload-18", "second image");
    ASSERT_TRUE(radio.storeFirmwareImage(second));
    EXPECT_FALSE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade failed. The previous attempt is not yet finished.", message);
    EXPECT_EQ("second image", readBoardFile(RadioInterface::FIRMWARE_IMAGE));

    // Once the run has ended the kept image starts under its own name.
    removeFixture("radio_fw_upgrade/hang");
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["lastExitResult"] == "SUCCESS"; }));
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["state"] == "IDLE"; }));
    ASSERT_TRUE(radio.startFirmwareUpgrade(message)) << message;
    ASSERT_TRUE(waitUntil([&] { return recordedCalls("radio_fw_upgrade") == upload() + "\n" + second + "\n"; }));
    // That run ends with the test: the tool's lock must not outlive it.
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["state"] == "IDLE"; }));
    EXPECT_FALSE(exists(RadioInterface::FIRMWARE_LOCK_FILE));
}

TEST_F(RadioFirmwareJobTest, StartNeedsAStoredImage) {
    TestRadio radio;
    std::string message;
    Json::Value status;
    // Before init there is no job.
    EXPECT_FALSE(radio.storeFirmwareImage(upload()));
    EXPECT_FALSE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade failed. Internal error.", message);
    EXPECT_FALSE(radio.cancelFirmwareUpgrade());
    EXPECT_FALSE(radio.getFirmwareUpgradeStatus(status));
    EXPECT_EQ("Radio firmware upgrade status request failed. Internal error.", status.asString());

    radio.init("/dev/modem_at1");
    EXPECT_FALSE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade failed. Invalid firmware update package.", message);

    ASSERT_TRUE(radio.storeFirmwareImage(upload()));
    EXPECT_TRUE(radio.cancelFirmwareUpgrade());
    EXPECT_FALSE(exists(RadioInterface::FIRMWARE_IMAGE));
    EXPECT_FALSE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade failed. Invalid firmware update package.", message);

    // An upload that is gone cannot be stored.
    EXPECT_FALSE(radio.storeFirmwareImage(upload()));
    EXPECT_EQ("", recordedCalls("radio_fw_upgrade"));
}

}  // namespace
