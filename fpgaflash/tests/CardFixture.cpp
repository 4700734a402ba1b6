/*
 * Builds a board inside the private root for the tool to run against. It writes the I/O driver's
 * sysfs card files and spidev files whose contents are the card's flash, plus side files next to
 * each device that set the FPGA version or switch on a fault. The preloaded card library records
 * settings, transfers and reset writes in /calls/spicard.log; cardLog reads that record, and
 * transfers and resetWrites filter it. runTool runs the built program through the shell with that
 * library preloaded and collects its status and both output streams. SetUp must run first in every
 * test, because it clears what earlier tests left behind.
 */
#include "CardFixture.h"

#include <sstream>

#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

// Defined by the preloaded card library; SetUp requires it to return 1 before it touches the
// board.
extern "C" int nrv_spicard_loaded();

namespace FpgaFlashTesting {

using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

const std::string IO_FOLDER = "/sys/devices/platform/nrv-io/";

// Splits on '\n'; a final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) result.push_back(line);
    return result;
}

}  // namespace

void CardFixture::SetUp() {
    ASSERT_EQ(1, nrv_spicard_loaded());
    // Removes the board's sysfs files, devices, call record and default images, so no test sees
    // another test's files.
    for (const char* path : {"/sys", "/dev", "/calls", "/usr/lib/nrv-flash-binaries"}) {
        NRV::Testing::removeBoardPath(path);
    }
    // The tool's busy check runs lsof: the root's own sees only this root's
    // processes, where the machine's would also list other tests' devices.
    std::string lsof;
    // On a failed read the ASSERT returns from SetUp before any lsof is installed.
    ASSERT_TRUE(NRV::System::readFile(LSOF_STAND_IN, lsof));
    writeBoardFile("/usr/bin/lsof", lsof, 0755);
}

void CardFixture::setBoard(const std::string& model) { writeBoardFile(IO_FOLDER + "hw-version", model + "\n"); }

void CardFixture::addCard(const std::string& folder, const std::string& cardId, const std::string& device,
                          int version, const std::string& flash) {
    writeBoardFile(IO_FOLDER + folder + "/hw-version", cardId + "\n");
    // A new card starts with its reset file at "1".
    writeBoardFile(IO_FOLDER + folder + "/creset", "1");
    writeBoardFile(device, flash, 0600);
    // The version lives in a side file named after the device, so the flash content stays
    // untouched.
    setFpgaVersion(device, version);
}

void CardFixture::setFpgaVersion(const std::string& device, int version) {
    writeBoardFile(device + ".version", std::to_string(version) + "\n");
}

void CardFixture::setFault(const std::string& device, const std::string& fault, const std::string& content) {
    // The fault file's name is the device path plus the suffix; the tests use its content to limit
    // some faults to one command, such as "02".
    writeBoardFile(device + fault, content);
}

std::string CardFixture::flash(const std::string& device) { return readBoardFile(device); }

std::vector<std::string> CardFixture::cardLog() { return lines(readBoardFile("/calls/spicard.log")); }

std::vector<std::string> CardFixture::transfers() {
    std::vector<std::string> result;
    for (const std::string& line : cardLog()) {
        // Keeps the last space-separated field of each "spi " line: "spi spidev0.0 8000000 8 1
        // 018001" gives "018001".
        if (line.compare(0, 4, "spi ") == 0) result.push_back(line.substr(line.rfind(' ') + 1));
    }
    return result;
}

std::vector<std::string> CardFixture::resetWrites() {
    std::vector<std::string> result;
    for (const std::string& line : cardLog()) {
        // Drops the "creset " prefix and leaves "<reset path> <state>".
        if (line.compare(0, 7, "creset ") == 0) result.push_back(line.substr(7));
    }
    return result;
}

ToolRun CardFixture::runTool(const std::vector<std::string>& arguments, bool testBuild) {
    using NRV::System;
    const std::string errors = NRV::Paths::root() + "/tool.err";
    // The divisor variable only matters to the test build; every part of the command line is
    // shell-quoted.
    std::string line = "LD_PRELOAD=" + System::shellQuote(SPICARD_LIBRARY) + " FPGAFLASH_WAIT_DIVISOR=1000 " +
                       System::shellQuote(testBuild ? FPGAFLASH_TEST_PROGRAM : FPGAFLASH_PROGRAM);
    for (const std::string& argument : arguments) line += " " + System::shellQuote(argument);
    // Standard error goes to a file so it can be compared apart from standard output.
    line += " 2>" + System::shellQuote(errors);
    ToolRun run;
    run.status = System::runShell(line, run.out);
    // The read's result is ignored; if the file is missing, err stays empty.
    System::readFile(errors, run.err);
    return run;
}

std::string CardFixture::testImage(const std::string& name) { return std::string(TEST_IMAGES) + "/" + name; }

std::string CardFixture::testImageContent(const std::string& name) {
    std::string content;
    EXPECT_TRUE(NRV::System::readFile(testImage(name), content)) << name;
    return content;
}

}  // namespace FpgaFlashTesting
