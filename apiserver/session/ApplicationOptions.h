#pragma once
// The API server's command line, its usage text and its start-up banner.
#include <string>
#include <vector>

namespace NRV {
namespace GWX {

struct ApplicationOptions {
    enum Action { RUN, SHOW_HELP, SHOW_VERSION };

    Action action = RUN;
    int printLevel;
    // Without a log file the system log is used.
    bool useSyslog = true;
    std::string logFile;
    std::string controllersDirectory = "/etc/api";
    std::string databaseFile = "/var/config/db.json";
    std::string defaultDatabaseFile = "/etc/db_default.json";
    std::string deviceInfoFile = "/var/run/config/device_info.json";
    std::string listenPath;
    // The community that migrated SNMP v1/v2c settings without one get.
    std::string snmpFallbackCommunity = "vireon";
    // Seconds an upload command waits before it looks at the stored file.
    unsigned uploadPauseSeconds = 5;
    // The CA bundle (board path) of the join-server test's HTTPS calls.
    std::string joinServerCaBundle = "/etc/ssl/certs/DigiCert_Global_Root_CA.pem";
    // The local Node-RED's port, and how long a modem reset waits (seconds).
    unsigned nodeRedPort = 1881;
    unsigned modemResetWaitSeconds = 20;
    // Milliseconds after which the radio's signal and registration data
    // count as old (and are collected again).
    unsigned radioDynamicPeriodMs = 10000;
    // Seconds of the idle-session clock per real second.
    unsigned idleClockSpeed = 1;
    // The sensor vendor's token check, and the CA bundle (board path) its
    // server is verified with; empty: curl's own trust store.
    std::string vendorConsoleUrl = "https://console.pellmar.com/auth/token";
    std::string vendorConsoleCaBundle;
    std::vector<std::string> nonOptions;

    ApplicationOptions();
};

// Parses "hvp:l:c:d:f:i:s:" and the long options. Unknown options and
// missing arguments are reported by the option parser and otherwise ignored;
// -h and -v end the parsing.
ApplicationOptions parseCommandLine(int argc, char* const argv[]);
// The usage text, without the final line break.
std::string usageText(const std::string& programName);
// The start-up banner, one text per line.
std::vector<std::string> bannerLines(const ApplicationOptions& options, const std::string& version);

}  // namespace GWX
}  // namespace NRV
