// Whole upgrades and version checks, run as built against the stand-in card.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

#include "CardFixture.h"
#include "ImageCheck.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace FpgaFlashTesting {
namespace {

// The reset file and flash device of the BRSGW3 board's default card, lora.
const std::string RESET = "/sys/devices/platform/nrv-io/lora/creset";
const std::string UPGRADE_DEVICE = "/dev/spidev0.2";

class FpgaUpgradeTest : public CardFixture {
protected:
    void SetUp() override {
        CardFixture::SetUp();
        setBoard("BRSGW3-0.1");
        // The old flash is 700 bytes of 0x3c, so any write to it shows.
        addCard("lora", "BRSGW3B-0.0", UPGRADE_DEVICE, 35, oldFlash);
    }

    // The image's bitstream as the flash holds it: whole pages, FF after the values.
    static std::string programmed(const std::string& imagePath) {
        std::string bytes;
        std::string digest;
        EXPECT_EQ(0, FpgaFlash::readImage(imagePath, bytes, digest));
        const std::vector<uint8_t> values = FpgaFlash::imageValues(bytes);
        std::string flash(values.begin(), values.end());
        // Rounds up to whole pages: 300 values give 512 bytes, the last 212 of them FF.
        flash.resize((values.size() + 255) / 256 * 256, '\xff');
        return flash;
    }

    // The index of the first card log line starting with `start` at or after `from`.
    static std::size_t find(const std::vector<std::string>& log, const std::string& start, std::size_t from = 0) {
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].compare(0, start.size(), start) == 0) return i;
        }
        return log.size();
    }

    const std::string oldFlash = std::string(700, '\x3c');
};

TEST_F(FpgaUpgradeTest, ProgramsAListedImageAndConfirmsTheVersion) {
    const std::string image = testImage("listed-300.hex");
    // Runs the test build, whose accepted digests include the test images and whose waits are
    // shortened.
    const ToolRun run = runTool({"-i", image});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("", run.err);
    for (const char* line : {"Checking hardware compatibility\nFound Valid Hardware: BRSGW3B-0.0\n",
                             "File verified\n", "Erasing flash\nProgramming flash\n", "Writing Page 01 to PXBD\r",
                             "Write Complete. Resetting FPGA\nReading New FPGA configuration\n",
                             "Valid FPGA version: 35\nFPGA Upgrade Successful\n"}) {
        EXPECT_TRUE(has(run.out, line)) << line;
    }
    EXPECT_EQ(programmed(image), flash(UPGRADE_DEVICE));

    // Held in reset from before the erase until every page is written.
    const std::vector<std::string> log = cardLog();
    // Holding the reset at 0 has to come before the erase transfer, which starts with 60.
    const std::size_t hold = find(log, "creset " + RESET + " 0");
    const std::size_t erase = find(log, "spi spidev0.2 8000000 8 0 60");
    const std::size_t release = find(log, "creset " + RESET + " 1");
    ASSERT_LT(release, log.size());
    EXPECT_LT(hold, erase);
    EXPECT_LT(erase, release);
    // After the first release there is no further page program.
    EXPECT_EQ(log.size(), find(log, "spi spidev0.2 8000000 8 1 02", release));
    // The reset file is written 1 exactly twice during the whole run.
    EXPECT_EQ(2, std::count(log.begin(), log.end(), "creset " + RESET + " 1"));
    // The version check's register accesses close the run.
    const std::vector<std::string> sent = transfers();
    ASSERT_GE(sent.size(), 5u);
    // The last five transfers are the version check's register reads and writes.
    EXPECT_EQ((std::vector<std::string>{"010100", "018001", "018000", "000100", "008000"}),
              std::vector<std::string>(sent.end() - 5, sent.end()));
}

TEST_F(FpgaUpgradeTest, RefusesImagesNotListedForTheCard) {
    // Appending "00\n" adds one value and changes the digest, so the image is no longer listed.
    NRV::Testing::writeBoardFile("/tmp/changed.hex", testImageContent("listed-300.hex") + "00\n");
    struct Case {
        const char* name;
        std::string image;
        bool testBuild;
    };
    const Case cases[] = {
        {"a changed image", NRV::Testing::mapIntoRoot("/tmp/changed.hex"), true},
        {"an image listed for another card", testImage("pxbd-only.hex"), true},
        {"a test image in the product", testImage("listed-300.hex"), false},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        const ToolRun run = runTool({"-i", expected.image}, expected.testBuild);
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(has(run.out, "Checking file " + expected.image + "\nInvalid input file.\n")) << run.out;
        EXPECT_EQ("Upgrade Failed, Error Code: 13\n", run.err);
        EXPECT_EQ(oldFlash, flash(UPGRADE_DEVICE));
        // The refusal comes before any card access, so the card log stays empty.
        EXPECT_TRUE(cardLog().empty());
    }
}

TEST_F(FpgaUpgradeTest, WaitsWhileAnotherProcessUsesAnSpiDevice) {
    NRV::System::BackgroundProcess holder;
    const std::string device = NRV::Testing::mapIntoRoot(UPGRADE_DEVICE);
    // The shell keeps the device open on descriptor 3, prints "held" and then sleeps.
    ASSERT_TRUE(NRV::System::executeBackground(
        "sh", {"-c", "exec 3<" + NRV::System::shellQuote(device) + "; echo held; exec sleep 600"}, holder));
    char ready[5] = {};
    // Reading "held\n" makes sure the device is open before the tool runs.
    ASSERT_EQ(5, ::read(holder.outputFd, ready, sizeof ready));

    const ToolRun run = runTool({"-i", testImage("listed-300.hex")});
    ::kill(holder.pid, SIGTERM);
    NRV::System::closeBackground(holder);

    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0u, run.out.find("The accesory card is being used by another process: \n ")) << run.out;
    // Skips the first newline and the space after it, to reach the lsof line that names the held
    // device.
    const std::string lsofLine = run.out.substr(run.out.find('\n') + 2);
    EXPECT_TRUE(has(lsofLine.substr(0, lsofLine.find('\n')), device)) << run.out;
    EXPECT_TRUE(has(run.out, "\nPlease close all LoRaWAN processes and try again.\n"));
    EXPECT_EQ("Upgrade Failed, Error Code: 6\n", run.err);
    EXPECT_EQ(oldFlash, flash(UPGRADE_DEVICE));
}

TEST_F(FpgaUpgradeTest, StopsWithTheFpgaHeldInResetWhenTheFlashFails) {
    struct Case {
        std::string fault;
        std::string content;
        int code;
    };
    // A stuck byte fails with 14 and a cut-short page program with 8. Either way, the only reset
    // write is 0, so the FPGA stays held.
    for (const Case& expected : {Case{".stuck", "", 14}, Case{".short", "02", 8}}) {
        SCOPED_TRACE(expected.fault);
        NRV::Testing::removeBoardPath("/calls");
        setFault(UPGRADE_DEVICE, expected.fault, expected.content);
        const ToolRun run = runTool({"-i", testImage("listed-300.hex")});
        NRV::Testing::removeBoardPath(UPGRADE_DEVICE + expected.fault);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("Upgrade Failed, Error Code: " + std::to_string(expected.code) + "\n", run.err);
        EXPECT_EQ(std::vector<std::string>{RESET + " 0"}, resetWrites());
    }
}

TEST_F(FpgaUpgradeTest, TakesTheBoardsDefaultImage) {
    // The BRSGW default image path; here it gets the listed test image's content.
    NRV::Testing::writeBoardFile("/usr/lib/nrv-flash-binaries/brsgw-fpga-v31.hex",
                                 testImageContent("listed-300.hex"));
    // Without any argument the tool only prints its usage: "-p 1" picks the
    // default card of this board.
    const ToolRun run = runTool({"-p", "1"});
    // Port 1 on this board is the default lora card, so the default image is written to it.
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "Checking file " +
                                 NRV::Testing::mapIntoRoot("/usr/lib/nrv-flash-binaries/brsgw-fpga-v31.hex")));
    EXPECT_EQ(programmed(testImage("listed-300.hex")), flash(UPGRADE_DEVICE));

    // An access point whose card has no default image.
    setBoard("BRSAP-2.0");
    addCard("lora", "PXBD-LORA-1.5", "/dev/spidev0.1");
    // "--" makes argc 2, so the usage is skipped, and getopt stops there with no options given.
    const ToolRun none = runTool({"--"});
    EXPECT_EQ(1, none.status);
    EXPECT_TRUE(has(none.out, "No upgrade file for this card; give one with -i\n")) << none.out;
    // The access point card has no default image, so the upgrade fails with code 2.
    EXPECT_EQ("Upgrade Failed, Error Code: 2\n", none.err);
}

TEST_F(FpgaUpgradeTest, ChecksTheVersionOnTheCardsFpgaDevice) {
    // Version 30 is not supported, so the check fails with code 1.
    setFpgaVersion(UPGRADE_DEVICE, 30);
    const ToolRun invalid = runTool({"-c"});
    EXPECT_EQ(1, invalid.status);
    EXPECT_TRUE(has(invalid.out,
                    "Invalid FPGA version: 30\nINFO: no FPGA detected or version not supported (v30)\n"))
        << invalid.out;
    EXPECT_EQ("Version Check failed. Error Code: 1\n", invalid.err);
    // The check only releases the reset; it never holds the FPGA.
    EXPECT_EQ(std::vector<std::string>{RESET + " 1"}, resetWrites());

    // The access point's card answers on another device than its flash.
    setBoard("BRSAP-2.0");
    addCard("lora", "BRSAP-LORA-1.5", "/dev/spidev0.1", 30);
    // An empty device file that only carries a version side file.
    NRV::Testing::writeBoardFile("/dev/spidev0.0", "");
    setFpgaVersion("/dev/spidev0.0", 37);
    const ToolRun accessPoint = runTool({"-c"});
    EXPECT_EQ(0, accessPoint.status) << accessPoint.out << accessPoint.err;
    // The version comes from /dev/spidev0.0 at 37, not from the flash device's 30.
    EXPECT_TRUE(has(accessPoint.out, "Valid FPGA version: 37\n"));
}

}  // namespace
}  // namespace FpgaFlashTesting
