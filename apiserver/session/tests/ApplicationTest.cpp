/*
 * Exercises the API server's start-up: parsing the command line into ApplicationOptions, the
 * default and fallback of each setting, the banner printed from the options, and database loading,
 * where the device information file is merged into the system section and remote-access settings
 * reach the session handler.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "nrv/System.h"
#include "nrv/Logger.h"
#include "session/Application.h"
#include "session/ApplicationOptions.h"
#include "session/GatewaySessionHandler.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::ApplicationOptions;
using NRV::GWX::bannerLines;
using NRV::GWX::parseCommandLine;

namespace {

// Taking the strings by value keeps them alive while parseCommandLine runs; each argv entry points
// into one of them, and the trailing null follows the C argv convention without being counted in
// argc.
ApplicationOptions parseArguments(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

TEST(ApplicationTest, CommandLine) {
    // Only the program name is given, so every setting shows its default.
    const ApplicationOptions defaults = parseArguments({"api"});
    EXPECT_EQ(ApplicationOptions::RUN, defaults.action);
    EXPECT_TRUE(defaults.useSyslog);
    EXPECT_EQ(NRV::Logger::INFO_LEVEL, defaults.printLevel);
    EXPECT_EQ("/etc/api", defaults.controllersDirectory);
    EXPECT_EQ("/var/run/config/device_info.json", defaults.deviceInfoFile);
    EXPECT_EQ("", defaults.listenPath);
    EXPECT_EQ(5u, defaults.uploadPauseSeconds);

    // An unknown option is reported by the parser and ignored.
    const ApplicationOptions given = parseArguments({"api", "--syslog", "-p", "60", "--listen", "/var/run/api.sock",
                                                     "-d", "/var/config/db.json", "-i", "/x.json", "leftover"});
    // "--syslog" leaves syslog on, and "-p 60" sets the print level to the number given.
    EXPECT_TRUE(given.useSyslog);
    EXPECT_EQ(60, given.printLevel);
    EXPECT_EQ("/var/run/api.sock", given.listenPath);
    EXPECT_EQ("/x.json", given.deviceInfoFile);
    // The plain word that follows no option is kept in nonOptions.
    EXPECT_EQ(std::vector<std::string>{"leftover"}, given.nonOptions);

    // With both "-v" and "-h" present, the action is SHOW_VERSION.
    EXPECT_EQ(ApplicationOptions::SHOW_VERSION, parseArguments({"api", "-p", "50", "-v", "-h"}).action);
    EXPECT_EQ(ApplicationOptions::SHOW_HELP, parseArguments({"api", "--help"}).action);
    // A print level that is not a number leaves INFO_LEVEL in place; zero is a valid upload pause,
    // but a word is not.
    EXPECT_EQ(NRV::Logger::INFO_LEVEL, parseArguments({"api", "-p", "loud"}).printLevel);
    EXPECT_EQ(0u, parseArguments({"api", "--upload-pause", "0"}).uploadPauseSeconds);
    EXPECT_EQ(5u, parseArguments({"api", "--upload-pause", "soon"}).uploadPauseSeconds);
}

TEST(ApplicationTest, ServiceCommandSettingsKeepTheirDefaultsUnlessUsable) {
    const ApplicationOptions defaults = parseArguments({"api"});
    EXPECT_EQ(1881u, defaults.nodeRedPort);
    EXPECT_EQ(20u, defaults.modemResetWaitSeconds);
    EXPECT_EQ("https://console.pellmar.com/auth/token", defaults.vendorConsoleUrl);
    EXPECT_EQ("", defaults.vendorConsoleCaBundle);
    EXPECT_EQ(10000u, defaults.radioDynamicPeriodMs);
    EXPECT_EQ(1u, defaults.idleClockSpeed);

    const ApplicationOptions given =
        parseArguments({"api", "--node-red-port", "18810", "--modem-reset-wait", "0", "--vendor-console-url",
                        "https://localhost:4443/auth/token", "--vendor-console-ca", "/etc/ssl/vendor.pem",
                        "--radio-dynamic-period", "1500", "--idle-clock-speed", "20"});
    EXPECT_EQ(18810u, given.nodeRedPort);
    EXPECT_EQ(0u, given.modemResetWaitSeconds);
    EXPECT_EQ("https://localhost:4443/auth/token", given.vendorConsoleUrl);
    EXPECT_EQ("/etc/ssl/vendor.pem", given.vendorConsoleCaBundle);
    EXPECT_EQ(1500u, given.radioDynamicPeriodMs);
    EXPECT_EQ(20u, given.idleClockSpeed);

    const ApplicationOptions unusable =
        parseArguments({"api", "--node-red-port", "70000", "--modem-reset-wait", "later", "--vendor-console-url", ""});
    // 70000 lies beyond the 16-bit port range, "later" is not a number and the URL is empty, so
    // all three keep their defaults.
    EXPECT_EQ(1881u, unusable.nodeRedPort);
    EXPECT_EQ(20u, unusable.modemResetWaitSeconds);
    EXPECT_EQ("https://console.pellmar.com/auth/token", unusable.vendorConsoleUrl);
    // 0 would turn the expiry off.
    for (const char* period : {"0", "600001", "soon"})
        EXPECT_EQ(10000u, parseArguments({"api", "--radio-dynamic-period", period}).radioDynamicPeriodMs) << period;
    // 20 is accepted, but 0, 1001 and any non-number are refused, so the speed falls back to 1.
    for (const char* speed : {"0", "1001", "fast"})
        EXPECT_EQ(1u, parseArguments({"api", "--idle-clock-speed", speed}).idleClockSpeed) << speed;
}

TEST(ApplicationTest, EmptyLogFileLogsToApiLogAndTheBannerSaysSo) {
    // An empty "-l" argument turns syslog off and sends logging to "api.log".
    const ApplicationOptions options = parseArguments({"api", "-l", "", "-p", "20"});
    EXPECT_FALSE(options.useSyslog);
    EXPECT_EQ("api.log", options.logFile);
    const std::vector<std::string> expected = {
        "*******************************",
        "         NRV QUILON API",
        "*******************************",
        "Printlvl              (p) : 20",
        "Syslog                    : Disabled",
        "Log File              (l) : api.log",
        "Controllers Dir       (c) : /etc/api",
        "Database File         (d) : /var/config/db.json",
        "Default Database File (f) : /etc/db_default.json",
        "Device Info File      (i) : /var/run/config/device_info.json",
        "Version               (v) : 6.3.0",
    };
    EXPECT_EQ(expected, bannerLines(options, "6.3.0"));
    // Index 4 is the Syslog line, which reads Enabled under the defaults.
    EXPECT_EQ("Syslog                    : Enabled", bannerLines(parseArguments({"api"}), "6.3.0")[4]);
}

TEST(ApplicationTest, DeviceInformationIsMergedIntoTheSystemSettings) {
    // The shipped device record, which passes the record's checks.
    std::string shipped;
    ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json", shipped));
    Json::Value stored = NRV::Testing::parseJson(R"({
        "remoteAccess": {"timeoutSeconds": 120, "bruteForcePrevention": {"enabled": true}}
    })");
    // The system section is copied from the default database in the source tree, so it differs
    // only in the fields set below.
    stored["system"] = NRV::Testing::parseJson(shipped)["system"];
    // The empty hostname and the set dirty and restart flags are each expected to be replaced
    // during loading.
    stored["system"]["deviceHostname"] = "";
    stored["system"]["firstTimeSetup"] = false;
    stored["system"]["dbDirty"] = true;
    stored["system"]["restartNeeded"] = true;
    NRV::Testing::writeBoardFile("/var/config/db.json", stored.toStyledString());
    NRV::Testing::writeBoardFile("/var/run/config/device_info.json",
                                 R"({"serial": "S1", "capabilities": {"mask": "ff", "lora": true}})");
    NRV::GWX::Application& application = NRV::GWX::Application::instance();
    ASSERT_TRUE(application.loadDatabase());

    const Json::Value system = NRV::GWX::Database::instance().get("system", Json::Value());
    // The buffer is zeroed and is one byte longer than the size passed, so the name stays
    // terminated even if gethostname truncates it.
    char hostName[65] = {0};
    ASSERT_EQ(0, ::gethostname(hostName, 64));
    EXPECT_EQ(hostName, system["deviceHostname"].asString());
    EXPECT_EQ("S1", system["serial"].asString());
    EXPECT_FALSE(system["capabilities"].isMember("mask"));
    EXPECT_TRUE(system["capabilities"]["lora"].asBool());
    EXPECT_EQ(Json::Value(false), system["oemConfigSet"]);
    EXPECT_EQ(Json::Value(false), system["dbDirty"]);
    EXPECT_EQ(Json::Value(false), system["restartNeeded"]);

    NRV::GWX::SessionHandler& handler = NRV::GWX::SessionHandler::instance();
    // The remoteAccess values written above, 120 seconds and brute-force prevention on, reach the
    // session handler through the load.
    EXPECT_EQ(120, handler.getSessionTimeout());
    EXPECT_TRUE(handler.isBruteForcePreventionEnabled());

    // Device information that is not an object cannot be merged.
    NRV::Testing::writeBoardFile("/var/run/config/device_info.json", "[1]");
    // "[1]" parses but is an array, while "{broken" does not parse at all; both make loading fail.
    EXPECT_FALSE(application.loadDatabase());
    NRV::Testing::writeBoardFile("/var/run/config/device_info.json", "{broken");
    EXPECT_FALSE(application.loadDatabase());
}

}  // namespace
