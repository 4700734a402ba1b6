// Finding the board, the card's files and its flash device.
#include <gtest/gtest.h>

#include "CardFixture.h"
#include "ErrorCodes.h"
#include "Hardware.h"
#include "TestRoot.h"

namespace FpgaFlashTesting {
namespace {

using namespace FpgaFlash;
using FpgaDetectionTest = CardFixture;

// The I/O driver's sysfs folder; card folders sit below it.
const std::string IO = "/sys/devices/platform/nrv-io/";

// Every card folder a board may have, each with its own card id.
void addEveryCard() {
    // Each folder's id ends in its own name, so a case can tell which folder the lookup read.
    for (const char* folder : {"lora", "lora-2", "ap1", "ap2"}) {
        NRV::Testing::writeBoardFile(IO + folder + "/hw-version", std::string("CARD-") + folder + "\n");
    }
}

// Runs findHardware in the test process and captures what it prints.
TEST_F(FpgaDetectionTest, PicksTheCardOfTheBoardAndPort) {
    struct Case {
        std::string model;
        int port;
        int code;
        std::string folder;  // of the card files; "" when refused
        std::string device;
    };
    // BRSAP-LORA only takes port 0. On BRSGW3 boards, ports 0 and 1 both select lora, and port 2
    // selects lora-2. On BRSGW boards, port 0 selects lora and ports 1 and 2 select ap1 and ap2.
    // Unknown and empty models are refused, and the model may carry trailing text such as a
    // revision.
    const Case cases[] = {
        {"BRSAP-LORA", 0, SUCCESS, "lora", "/dev/spidev0.1"},
        {"BRSAP-LORA", 1, BOARD_NOT_SUPPORTED, "", ""},
        {"BRSAP-LORA", 2, BOARD_NOT_SUPPORTED, "", ""},
        {"BRSGW3-0.1 rev B", 0, SUCCESS, "lora", "/dev/spidev0.2"},
        {"BRSGW3-0.1 rev B", 1, SUCCESS, "lora", "/dev/spidev0.2"},
        {"BRSGW3-0.1 rev B", 2, SUCCESS, "lora-2", "/dev/spidev1.2"},
        {"BRSGW3-0.1 rev B", 3, BOARD_NOT_SUPPORTED, "", ""},
        {"BRSGW-1.0", 0, SUCCESS, "lora", "/dev/spidev0.0"},
        {"BRSGW-1.0", 1, SUCCESS, "ap1", "/dev/spidev32766.2"},
        {"BRSGW-1.0", 2, SUCCESS, "ap2", "/dev/spidev32765.2"},
        {"BRSGW-1.0", 3, BOARD_NOT_SUPPORTED, "", ""},
        {"GWX-0.1", 0, BOARD_NOT_SUPPORTED, "", ""},
        {"", 0, BOARD_NOT_SUPPORTED, "", ""},
    };
    // The card files are written once; only the model changes between cases.
    addEveryCard();
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.model + " port " + std::to_string(expected.port));
        setBoard(expected.model);
        Hardware hardware;
        hardware.port = expected.port;
        ::testing::internal::CaptureStdout();
        const int code = findHardware(hardware);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // ASSERT stops the loop at the first wrong code, so later checks never read a half-filled
        // Hardware.
        ASSERT_EQ(expected.code, code);
        if (code != SUCCESS) {
            // Of the refusals, only the access point prints the port message; the others print
            // nothing.
            const bool portRefused = expected.model == "BRSAP-LORA";
            EXPECT_EQ(portRefused ? "Path argument is not supported on this device. Exiting.\n" : "", out);
            continue;
        }
        // The device, id and reset paths all come from the one card folder chosen by the model and
        // port.
        EXPECT_EQ(expected.device, hardware.flashDevice);
        EXPECT_EQ(IO + expected.folder + "/hw-version", hardware.cardIdPath);
        EXPECT_EQ(IO + expected.folder + "/creset", hardware.resetPath);
        EXPECT_EQ("CARD-" + expected.folder, hardware.cardId);
        EXPECT_EQ("Found Valid Hardware: CARD-" + expected.folder + "\n", out);
    }
}

TEST_F(FpgaDetectionTest, ReportsMissingFiles) {
    Hardware hardware;
    ::testing::internal::CaptureStdout();
    // With no board file at all, the lookup reports NOT_PERMITTED and asks about root rights.
    EXPECT_EQ(NOT_PERMITTED, findHardware(hardware));
    EXPECT_EQ("Unable to lock file, are you root?\n", ::testing::internal::GetCapturedStdout());

    setBoard("BRSGW-1.0");
    // The first pass has no card file and the second has only whitespace in it; both are
    // unreadable.
    for (const std::string& cardFile : {std::string(), std::string(" \n")}) {
        if (!cardFile.empty()) NRV::Testing::writeBoardFile(IO + "lora/hw-version", cardFile);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(CARD_NOT_READABLE, findHardware(hardware));
        EXPECT_EQ("Could not connect to hardware. Verify accessory port argument?\n",
                  ::testing::internal::GetCapturedStdout());
    }

    // A reset file that is not there cannot be written.
    ::testing::internal::CaptureStdout();
    // The lora folder has no creset file, so holding the FPGA in reset fails with NOT_PERMITTED.
    EXPECT_EQ(NOT_PERMITTED, setFpgaRunning(hardware, false));
    EXPECT_EQ("Unable to lock file, are you root?\n", ::testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace FpgaFlashTesting
