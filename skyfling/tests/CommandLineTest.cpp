// skyfling's own options (the input file and the pauses, in seconds) over
// the tools' shared passes, and the usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "LoraApp/ToolSettings.h"
#include "Usage.h"

using namespace Skyfling;

// "-fsleep" sets the same pause as -ssleep, and "0x2" reads as 2, so every pause becomes seconds
// times 1000: 2 becomes 2000 and 3 becomes 3000.
TEST(SkyflingCommandLine, PausesAreSecondsUnlessTheSettingsFileSetThem) {
    ToolSettings unset;
    Options options;
    ASSERT_EQ(Next::RUN, scanRunOptions({"-sleep", "2", "-psleep", "3", "-fsleep", "0x2", "-i", "fw.bin", "-mcgid",
                                         "3", "-mctype", "c"},
                                        options, unset));
    EXPECT_EQ(2000u, unset.getSleepTime());
    EXPECT_EQ(3000u, unset.getPsleepTime());
    EXPECT_EQ(2000u, unset.getSsleepTime());
    EXPECT_EQ("fw.bin", options.inputFile);
    EXPECT_EQ(3u, unset.getMulticastGroupID());
    EXPECT_EQ('C', unset.getMulticastSessionType());

    // The file's value wins; the option's value is then an ordinary
    // argument.
    ToolSettings fromFile;
    // Because these pauses are already set, the scan leaves them alone and "2" and "4" are passed
    // on as ordinary arguments, yet the scan still answers RUN.
    fromFile.setSleepTime(1500);
    fromFile.setSsleepTime(10);
    ASSERT_EQ(Next::RUN, scanRunOptions({"-sleep", "2", "-ssleep", "4"}, options, fromFile));
    EXPECT_EQ(1500u, fromFile.getSleepTime());
    EXPECT_EQ(10u, fromFile.getSsleepTime());
}

// 4 lies above the highest group ID, 3, and "x" is neither b nor c; both end the scan with
// STOP_FAILED.
TEST(SkyflingCommandLine, InvalidGroupOrTypeEndsTheRun) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-mcgid", "4"}, std::vector<std::string>{"-mctype", "x"}}) {
        ToolSettings settings;
        Options options;
        EXPECT_EQ(Next::STOP_FAILED, scanRunOptions(arguments, options, settings)) << arguments[0];
    }
}

// An empty program path brings the placeholder. "-v]" and "-vv]" carry the bracket so that each
// matches only its own option and not the longer ones.
TEST(SkyflingUsage, ListsEveryOptionAndTheDefaults) {
    const std::string text = usageText("", "missing JSON file");
    EXPECT_EQ(0u, text.find("Command invalid: missing JSON file\nUsage:\n   <this_program_name> [options]\n"));
    for (const char* option :
         {"-j or -json", "-i ", "-d ", "-resultfile", "-progfile", "-mcgid", "-fsi", "-pm", "-seed", "-sleep",
          "-psleep", "-ssleep", "-mctype", "-deveui", "-mcaddr", "-netid", "-mckekey", "-waittime", "-listdeveuis",
          "-deveuis", "-rminput", "-kjson", "-klog", "-log", "-v]", "-vv]", "-vvv]", "-h] or [--help]", "'firmware.bin'",
          "0 to 3, (default = 0)", "\"mbed\" or \"alternating\" (default = \"mbed\")", "'00-80-00-FF-FF-FF-FF-FF'",
          "0xXXXXDAF0", "(default = 30 seconds)"}) {
        EXPECT_NE(std::string::npos, text.find(option)) << option;
    }
}
