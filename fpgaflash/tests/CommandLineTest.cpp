// The tool's command line, run as built.
#include <gtest/gtest.h>

#include "CardFixture.h"

namespace FpgaFlashTesting {
namespace {

using FpgaCommandLineTest = CardFixture;

TEST_F(FpgaCommandLineTest, AnswersOptionsWithoutTheCard) {
    const std::string program = FPGAFLASH_PROGRAM;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // a part of standard output
        std::string err;  // standard error, whole
    };
    // There is no card and no board file in these cases. Options that need no hardware answer
    // anyway, and -c fails at the hardware lookup with code 5. In "-p 3 -s" the bad port is
    // refused before -s is read.
    const Case cases[] = {
        {{}, 0, "Usage: " + program + " -option <argument>\nExample\n " + program + " -h ", ""},
        {{"-h"}, 0, " " + program + " -p 2 -i <upgrade file>   Upgrade the FPGA on ap2", ""},
        {{"-s"}, 0, "Supported FPGA Versions: \n28\n31\n33\n35\n37\n", ""},
        {{"-p", "3"}, 1, "", "Path 3 must be set to 1(ap1) or 2(ap2)\n"},
        {{"-p", "3", "-s"}, 1, "", "Path 3 must be set to 1(ap1) or 2(ap2)\n"},
        {{"-x"}, 1, "", "Unknown option `-x'.\n"},
        {{"-i"}, 1, "", "Option -i requires a file argument.\n"},
        {{"-p"}, 1, "", "Unknown option `-p'.\n"},
        {{"-\x01"}, 1, "", "Unknown option character `\\x1'.\n"},
        {{"-c"}, 1, "Checking hardware compatibility\nUnable to lock file, are you root?\n",
         "Version Check failed. Error Code: 5\n"},
    };
    // Each case runs the product build, because none of these cases reaches a card operation.
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.arguments.empty() ? "(none)" : expected.arguments[0]);
        const ToolRun run = runTool(expected.arguments, false);
        EXPECT_EQ(expected.status, run.status);
        EXPECT_TRUE(has(run.out, expected.out)) << run.out;
        // Standard error is compared whole, while standard output only has to contain the expected
        // part.
        EXPECT_EQ(expected.err, run.err);
    }
    // The usage text names the program as it was called.
    EXPECT_TRUE(has(runTool({"-h"}, false).out, " -s        Print FPGA versions supported by the utility\n"));
}

// -c acts as soon as it is read, so only a -p before it can change the port.
TEST_F(FpgaCommandLineTest, CheckUsesOnlyThePortGivenBeforeIt) {
    setBoard("BRSGW-2");
    addCard("ap2", "PXBD-LORA-1.5", "/dev/spidev32765.2");

    // With -p first, port 2 on this board selects the ap2 card, which the test placed on
    // /dev/spidev32765.2.
    const ToolRun portFirst = runTool({"-p", "2", "-c"});
    EXPECT_EQ(0, portFirst.status) << portFirst.err;
    EXPECT_TRUE(has(portFirst.out, "Using ap2\n"));
    EXPECT_TRUE(has(portFirst.out, "Found Valid Hardware: PXBD-LORA-1.5\n"));
    EXPECT_TRUE(has(portFirst.out, "Valid FPGA version: 35\n"));

    // With -c first, the check uses port 0, which reads the lora folder; this board has none, so
    // the check fails with code 4.
    const ToolRun checkFirst = runTool({"-c", "-p", "2"});
    EXPECT_EQ(1, checkFirst.status);
    EXPECT_FALSE(has(checkFirst.out, "Using ap2"));
    EXPECT_TRUE(has(checkFirst.out, "Could not connect to hardware. Verify accessory port argument?\n"));
    EXPECT_EQ("Version Check failed. Error Code: 4\n", checkFirst.err);
}

}  // namespace
}  // namespace FpgaFlashTesting
