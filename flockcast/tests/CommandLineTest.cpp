// flockcast's option passes: what each option does to the settings, the
// refusals that end a run, and the settings file option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "LoraApp/ToolSettings.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

using namespace Flockcast;
using NRV::LoRa::Eui64;
using NRV::Testing::writeBoardFile;

namespace {

// A thin wrapper, so that every test goes through the same fifth pass a run does.
Next scan(const std::vector<std::string>& arguments, Options& options, ToolSettings& settings) {
    return scanRunOptions(arguments, options, settings);
}

}  // namespace

TEST(CommandLineTest, RunOptionsSetTheSettings) {
    ToolSettings settings;
    Options options;
    // "-waittime 0x10" shows that numbers are read with their base prefix, giving 16. "-unknown"
    // shows that an unrecognised word does not stop the pass.
    ASSERT_EQ(Next::RUN, scan({"-d", "/var/run/.fota", "-resultfile", "r.json", "-progressfile", "p.json", "-waittime",
                               "0x10", "-deveui", "00-80-00-ff-00-00-00-09", "-mcaddr", "0xF0DA0102", "-netid", "010",
                               "-mctype", "b", "-mcgid", "3", "-seed", "-mcgid", "-rminput", "-vv", "-unknown"},
                              options, settings));
    EXPECT_EQ("/var/run/.fota", options.workingDirectory);
    EXPECT_EQ("r.json", options.resultFile);
    EXPECT_EQ("p.json", options.progressFile);
    EXPECT_EQ(16u, settings.getSetupWaitTime());
    EXPECT_EQ(Eui64(0x008000ff00000009ull), settings.getMulticastDeveui());
    EXPECT_EQ(0xF0DA0102u, settings.getMulticastAddress());
    EXPECT_EQ(8u, settings.getNetworkID());  // a leading 0 reads as octal
    EXPECT_EQ('B', settings.getMulticastSessionType());
    // -seed takes the next argument, so the second -mcgid never counts.
    EXPECT_EQ(3u, settings.getMulticastGroupID());
    EXPECT_TRUE(options.removeInput);
    // -vv gives verbosity 2.
    EXPECT_EQ(2, options.verbosity);
}

// Each refused value must both return STOP_FAILED and log its own message, which LogCapture
// collects for the check.
TEST(CommandLineTest, InvalidValuesEndTheRun) {
    const struct {
        std::vector<std::string> arguments;
        std::string logLine;
    } cases[] = {
        {{"-mcgid", "4"},
         "Multicast Session Group ID: '-mcgid 4' is invalid. The -mcgid argument must be a value from 0 to 3"},
        {{"-mcgid", "one"}, "'-mcgid one' is invalid"},
        {{"-mctype", "x"}, "Error: -mctype <option>: '120' is an invalid session type.  Valid parameters are B or C"},
        {{"-deveui", "00-80-00"},
         "Specified Device EUI '00-80-00' is invalid. Use 16-hex digits (non-hex digits ignored)"},
    };
    // The settings and options are fresh for every case, so one refusal cannot leak into the next.
    for (const auto& c : cases) {
        NRV::Testing::LogCapture log;
        ToolSettings settings;
        Options options;
        EXPECT_EQ(Next::STOP_FAILED, scan(c.arguments, options, settings)) << c.arguments[0];
        EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    }
}

TEST(CommandLineTest, DeviceListRunsToTheNextOptionAndSkipsInvalidEuis) {
    NRV::Testing::LogCapture log;
    ToolSettings settings;
    Options options;
    // Both the dashed and the plain 16-digit forms are read, and "nonsense" is logged and skipped.
    // The list ends at -listdeveuis, so the last EUI is not added.
    ASSERT_EQ(Next::RUN, scan({"-deveuis", "00-00-00-00-00-00-00-01", "nonsense", "0000000000000002", "-listdeveuis",
                               "00-00-00-00-00-00-00-03"},
                              options, settings));
    EXPECT_TRUE(options.devicesGiven);
    EXPECT_TRUE(options.listDevices);
    EXPECT_EQ((std::vector<Eui64>{Eui64(1), Eui64(2)}), options.devices);
    EXPECT_TRUE(log.contains("Error: -deveuis <option>: 'nonsense' is an invalid deveui string")) << log.text();
}

// Each length snaps to a power of two, and the note is logged only when the stored value differs
// from the one given. 100 becomes 128, 128 still moves up to 256, and 32768 stays as it is.
TEST(CommandLineTest, MaximumSessionTimeSnapsToThePowerOfTwoAbove) {
    const struct {
        std::vector<std::string> arguments;
        uint32_t length;
        bool noted;
    } cases[] = {
        {{"-mcmaxtime", "100"}, 128, true},
        {{"-mcmaxtime", "128"}, 256, true},
        {{"-mcmaxtime", "32768"}, 32768, false},
        // Class B counts beacon periods of 128 s.
        {{"-mctype", "B", "-mcmaxtime", "1000"}, 1024, true},
    };
    for (const auto& c : cases) {
        NRV::Testing::LogCapture log;
        ToolSettings settings;
        Options options;
        ASSERT_EQ(Next::RUN, scan(c.arguments, options, settings));
        EXPECT_EQ(c.length, settings.getMaxSessionSeconds()) << c.arguments.back();
        EXPECT_EQ(c.noted, log.contains("Note: -mcmaxtime option argument")) << log.text();
    }
}

TEST(CommandLineTest, SleepFromTheSettingsFileWins) {
    ToolSettings fromFile;
    fromFile.setSleepTime(2500);
    Options options;
    // A sleep time already in the settings is kept: 2500 stays despite -sleep 3, while fresh
    // settings take 3.
    ASSERT_EQ(Next::RUN, scan({"-sleep", "3"}, options, fromFile));
    EXPECT_EQ(2500u, fromFile.getSleepTime());

    ToolSettings unset;
    ASSERT_EQ(Next::RUN, scan({"-sleep", "3"}, options, unset));
    EXPECT_EQ(3u, unset.getSleepTime());
}

TEST(CommandLineTest, SettingsFileIsLoadedAndDeletedUnlessKept) {
    const std::string content = R"({"setupWaitTime":7,"keep_log":false})";
    // The file is loaded once without and once with -kjson. It is written again on each pass
    // because the first pass deletes it.
    for (const bool keep : {false, true}) {
        writeBoardFile("/tmp/m.json", content);
        std::vector<std::string> arguments{"-j", "/tmp/m.json", "-klog"};
        if (keep) arguments.push_back("-kjson");
        Options options;
        // scanLogOptions runs first, as it does in a run, before the settings files are loaded.
        scanLogOptions(arguments, options);
        ToolSettings settings;
        std::string usageError;
        ASSERT_EQ(Next::RUN, loadSettingsFiles(arguments, options, settings, usageError));
        EXPECT_EQ(7u, settings.getSetupWaitTime());
        // -klog stands over the file's keep_log.
        EXPECT_TRUE(settings.getKeepLog());
        // The file still holds its content only in the -kjson pass.
        EXPECT_EQ(keep, NRV::Testing::readBoardFile("/tmp/m.json") == content) << keep;
    }

    Options options;
    ToolSettings settings;
    std::string usageError;
    // A -j followed by an option has no file name, so the pass stops with STOP_OK and a usage
    // error; run prints that error and exits with status 0.
    EXPECT_EQ(Next::STOP_OK, loadSettingsFiles({"-j", "-kjson"}, options, settings, usageError));
    EXPECT_EQ("missing JSON file", usageError);
    writeBoardFile("/tmp/broken.json", "{");
    // --json works like -j, and unparseable content stops the run with STOP_FAILED.
    EXPECT_EQ(Next::STOP_FAILED, loadSettingsFiles({"--json", "/tmp/broken.json"}, options, settings, usageError));
}

TEST(CommandLineTest, HelpVersionAndLogPasses) {
    // Help is found anywhere in the list, but not under -H.
    EXPECT_TRUE(asksForHelp({"-x", "--help"}));
    EXPECT_FALSE(asksForHelp({"-H"}));
    EXPECT_TRUE(asksForVersion({"-version"}));
    Options options;
    scanLogOptions({"-log", "-vv"}, options);
    EXPECT_EQ("", options.logFile);
    // -log takes a file name only when the next word is not an option, so "-log -vv" above leaves
    // logFile empty.
    scanLogOptions({"-log", "/var/log/mcm.log"}, options);
    EXPECT_EQ("/var/log/mcm.log", options.logFile);
}
