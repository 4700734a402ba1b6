// The radio firmware upgrade job: output cut into lines as it arrives, the
// "STATE: " progress, and whole runs of the `radio_fw_upgrade` stand-in
// started in-process (the stored image, the monitor stopped and started,
// the refusal while a run is under way).
#include <unistd.h>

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

// The board path of the uploaded image. Storing it takes the file away from here.
const char* const UPLOAD = "/var/tmp/upload-17";

// Exposes the firmware job of RadioInterface to the tests and builds it with short timings.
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
    // The board path of the image kept for the next run.
    std::string keptImage() { return firmwareJob()->getRememberedImagePath(); }
    // The styled text is compared with parsed JSON styled the same way, so member order does not
    // decide the result.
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
        // Exit code, output and hang fixtures of another test must not carry over.
        removeFixture("radio_fw_upgrade");
        installRadioStandIns();
        writeBoardFile(UPLOAD, "image bytes");
    }
    void TearDown() override { removeFixture("radio_fw_upgrade/hang"); }

    static std::string upload() { return NRV::Paths::map(UPLOAD); }
    static bool exists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }
    // Drops the last path component. Applied twice to a kept image, it gives the image folder that
    // holds the image's own folder.
    static std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
    // A kept image lies, under the name it arrived with, in a folder of its
    // own directly inside the image folder.
    static void expectKept(const std::string& kept, const std::string& name, const std::string& content) {
        EXPECT_EQ(RadioInterface::FIRMWARE_IMAGE_FOLDER, folderOf(folderOf(kept))) << kept;
        EXPECT_EQ(name, kept.substr(kept.rfind('/') + 1)) << kept;
        EXPECT_EQ(content, readBoardFile(kept)) << kept;
    }
};

// feed cuts each block at '\n' and passes every complete line, without its newline, to the
// callback. A partial line is held across blocks until takeRest hands it out once. A '\r' stays in
// the line, empty lines are passed on, and an empty block adds nothing.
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
        // takeRest returns true only while a partial line is held. The check after it always fails
        // because the first call empties it.
        EXPECT_EQ(test.rest != nullptr, splitter.takeRest(rest));
        if (test.rest != nullptr) {
            EXPECT_EQ(test.rest, rest);
        }
        EXPECT_FALSE(splitter.takeRest(rest));
    }
}

// The first "STATE: " anywhere in the line counts, case-sensitively and with its space, and what
// follows it, even nothing, becomes the progress. Without a match the call returns false and
// leaves progress as it was, which is why it starts as "before".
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
    // Before any run the status is IDLE with an UNKNOWN result.
    EXPECT_EQ(parseJson(R"({"state": "IDLE", "lastResult": "UNKNOWN"})").toStyledString(), radio.status());

    // The final state has no newline, so it is taken from the rest left once the tool ends. The
    // status then shows FLASHING and not ERASING.
    setFixture("radio_fw_upgrade/output", "checking image\nSTATE: ERASING\nnoise\nSTATE: FLASHING");
    setFixture("radio_fw_upgrade/exit", "1");
    ASSERT_TRUE(radio.storeFirmwareImage(upload()));
    EXPECT_FALSE(exists(UPLOAD));
    const std::string kept = radio.keptImage();
    expectKept(kept, "upload-17", "image bytes");
    std::string message;
    ASSERT_TRUE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade started.", message);
    // Starting hands the kept image to the run, so none stays kept for a later start.
    EXPECT_EQ("", radio.keptImage());

    // The job's fields are polled until the run has ended and the job is IDLE again.
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["lastExitResult"] == "FAILED"; }));
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["state"] == "IDLE"; }));
    EXPECT_EQ(parseJson(R"({"state": "FLASHING", "lastResult": "FAILED"})").toStyledString(), radio.status());
    EXPECT_EQ("STATE: FLASHING", radio.jobStatus()["lastLine"].asString());
    // The tool was given the kept image, whose folder went with the run.
    EXPECT_EQ(NRV::Paths::map(kept) + "\n", recordedCalls("radio_fw_upgrade"));
    EXPECT_FALSE(exists(folderOf(kept)));
    EXPECT_EQ("stop\nstart\n", recordedCalls("cellwatch"));
    EXPECT_FALSE(exists(RadioInterface::FIRMWARE_LOCK_FILE));
}

// While a run hangs, a second image can still be stored, in a folder of its own. Starting is
// refused and both images stay. After the first run ends, its folder is gone and the second image
// can start.
TEST_F(RadioFirmwareJobTest, StartWhileARunIsUnderWayKeepsTheStoredImage) {
    TestRadio radio;
    radio.init("/dev/modem_at1");
    setFixture("radio_fw_upgrade/output", "STATE: FLASHING\n");
    setFixture("radio_fw_upgrade/hang", "");
    ASSERT_TRUE(radio.storeFirmwareImage(upload()));
    const std::string first = radio.keptImage();
    std::string message;
    ASSERT_TRUE(radio.startFirmwareUpgrade(message));
    ASSERT_TRUE(waitUntil([&] { return radio.status().find("FLASHING") != std::string::npos; }));

    writeBoardFile("/var/tmp/upload-18", "second image");
    ASSERT_TRUE(radio.storeFirmwareImage(NRV::Paths::map("/var/tmp/upload-18")));
    const std::string second = radio.keptImage();
    // The refusal does not consume the second kept image.
    EXPECT_FALSE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade failed. The previous attempt is not yet finished.", message);
    expectKept(second, "upload-18", "second image");
    EXPECT_NE(folderOf(first), folderOf(second));
    expectKept(first, "upload-17", "image bytes");

    // Once the run has ended its image is gone and the kept one starts.
    removeFixture("radio_fw_upgrade/hang");
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["lastExitResult"] == "SUCCESS"; }));
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["state"] == "IDLE"; }));
    EXPECT_FALSE(exists(folderOf(first)));
    ASSERT_TRUE(radio.startFirmwareUpgrade(message)) << message;
    const std::string calls = NRV::Paths::map(first) + "\n" + NRV::Paths::map(second) + "\n";
    // The call record lists both runs' images in order, one per line.
    ASSERT_TRUE(waitUntil([&] { return recordedCalls("radio_fw_upgrade") == calls; }));
    // That run ends with the test: the tool's lock must not outlive it.
    ASSERT_TRUE(waitUntil([&] { return radio.jobStatus()["state"] == "IDLE"; }));
    EXPECT_FALSE(exists(RadioInterface::FIRMWARE_LOCK_FILE));
    EXPECT_FALSE(exists(folderOf(second)));
}

// Before init there is no firmware job, and every operation fails with the internal error. After
// init, a start needs an image stored first.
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
    const std::string kept = radio.keptImage();
    EXPECT_TRUE(exists(kept));
    // Cancelling with no run under way discards the kept image's folder and returns true, so the
    // next start again finds no package.
    EXPECT_TRUE(radio.cancelFirmwareUpgrade());
    EXPECT_FALSE(exists(folderOf(kept)));
    EXPECT_FALSE(radio.startFirmwareUpgrade(message));
    EXPECT_EQ("Radio firmware upgrade failed. Invalid firmware update package.", message);

    // An upload that is gone cannot be stored.
    EXPECT_FALSE(radio.storeFirmwareImage(upload()));
    // Neither start was given an image, so the tool never ran in this test.
    EXPECT_EQ("", recordedCalls("radio_fw_upgrade"));
}

// At init, image folders left under /var/tmp by earlier runs are deleted, but only while no tool
// lock file exists. A link with such a name stays in place with its target untouched, and other
// files in /var/tmp remain.
TEST_F(RadioFirmwareJobTest, ImagesKeptByAnEarlierRunGoUnlessItsToolStillRuns) {
    const std::string left = "/var/tmp/radio-image.a1B2c3";
    const std::string link = NRV::Paths::map("/var/tmp/radio-image.link00");
    const std::string outside = "/var/outside";
    writeBoardFile(left + "/upload-9", "image of an earlier run");
    writeBoardFile(outside + "/kept", "not an image");
    ::unlink(link.c_str());
    // The link points outside the image area to show that cleanup does not follow it.
    ASSERT_EQ(0, ::symlink(NRV::Paths::map(outside).c_str(), link.c_str()));
    // The lock file stands for a tool still running, so the first init keeps the earlier image.
    writeBoardFile(RadioInterface::FIRMWARE_LOCK_FILE, "");
    {
        TestRadio radio;
        radio.init("/dev/modem_at1");
        EXPECT_TRUE(exists(left + "/upload-9"));
    }
    // With the lock gone, the second init clears the left folder.
    NRV::Testing::removeBoardPath(RadioInterface::FIRMWARE_LOCK_FILE);
    TestRadio radio;
    radio.init("/dev/modem_at1");
    EXPECT_FALSE(exists(left));
    // A link of such a name is neither followed nor removed.
    EXPECT_EQ("not an image", readBoardFile(outside + "/kept"));
    EXPECT_EQ(0, ::unlink(link.c_str()));
    // The SetUp upload does not match the image folder name and survives the cleanup.
    EXPECT_TRUE(exists("/var/tmp/upload-17"));
}

}  // namespace
