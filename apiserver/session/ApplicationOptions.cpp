/*
 * Turns the command line into an ApplicationOptions value with getopt_long, and builds the usage
 * text and the start-up banner. A short letter and its long name share one code, so each option
 * has a single case; long-only options use codes from 256 upward. Numeric values are parsed with
 * Text::parse and kept only within their range, so a value that fails to parse or falls outside it
 * leaves the default. -h or -v ends parsing at once and is reported through action, and the
 * arguments left after the options are kept in nonOptions.
 */
#include "session/ApplicationOptions.h"

#include <cstdint>
#include <getopt.h>

#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace NRV {
namespace GWX {

namespace {

// A letter followed by a colon takes an argument; h and v take none.
const char* const SHORT_OPTIONS = "hvp:l:c:d:f:i:s:";
// Long-only options take codes past every character.
const int OPTION_SNMP_FALLBACK_COMMUNITY = 256;
const int OPTION_UPLOAD_PAUSE = 257;
const int OPTION_JOIN_SERVER_CA = 258;
const int OPTION_NODE_RED_PORT = 259;
const int OPTION_MODEM_RESET_WAIT = 260;
const int OPTION_VENDOR_CONSOLE_URL = 261;
const int OPTION_VENDOR_CONSOLE_CA = 262;
const int OPTION_RADIO_DYNAMIC_PERIOD = 263;
const int OPTION_IDLE_CLOCK_SPEED = 264;
// Each long name returns the same code as its short letter, so one switch case serves both
// spellings; the all-null entry ends the table, as getopt_long requires.
const struct option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'v'},
    {"printlvl", required_argument, nullptr, 'p'}, {"logfile", required_argument, nullptr, 'l'},
    {"ctrldir", required_argument, nullptr, 'c'},  {"dbfile", required_argument, nullptr, 'd'},
    {"dfdbfile", required_argument, nullptr, 'f'}, {"devinfofile", required_argument, nullptr, 'i'},
    {"listen", required_argument, nullptr, 's'},
    {"snmp-fallback-community", required_argument, nullptr, OPTION_SNMP_FALLBACK_COMMUNITY},
    {"upload-pause", required_argument, nullptr, OPTION_UPLOAD_PAUSE},
    {"join-server-ca", required_argument, nullptr, OPTION_JOIN_SERVER_CA},
    {"node-red-port", required_argument, nullptr, OPTION_NODE_RED_PORT},
    {"modem-reset-wait", required_argument, nullptr, OPTION_MODEM_RESET_WAIT},
    {"vendor-console-url", required_argument, nullptr, OPTION_VENDOR_CONSOLE_URL},
    {"vendor-console-ca", required_argument, nullptr, OPTION_VENDOR_CONSOLE_CA},
    {"radio-dynamic-period", required_argument, nullptr, OPTION_RADIO_DYNAMIC_PERIOD},
    {"idle-clock-speed", required_argument, nullptr, OPTION_IDLE_CLOCK_SPEED},
    {nullptr, 0, nullptr, 0},
};
const char* const DEFAULT_LOG_FILE = "api.log";
const char* const STARS = "*******************************";

}  // namespace

ApplicationOptions::ApplicationOptions() : printLevel(Logger::INFO_LEVEL) {}

ApplicationOptions parseCommandLine(int argc, char* const argv[]) {
    ApplicationOptions options;
    // In GNU getopt, 0 also resets its internal scanning state, so parseCommandLine can run more
    // than once in a process.
    optind = 0;  // a full restart of the option parser
    int option = 0;
    while ((option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
        // optarg is null for options without an argument, which then see an empty string.
        const std::string argument = optarg != nullptr ? optarg : "";
        switch (option) {
            // Returns before any later option is read, so nonOptions stays empty.
            case 'h': options.action = ApplicationOptions::SHOW_HELP; return options;
            case 'v': options.action = ApplicationOptions::SHOW_VERSION; return options;
            case 'p': {
                int32_t level = 0;
                // A non-number leaves INFO_LEVEL; any parsed integer is accepted, with no range
                // check.
                if (Text::parse(level, argument)) options.printLevel = level;
                break;
            }
            case 'l':
                // Giving -l turns syslog off; an empty value such as --logfile= logs to api.log.
                options.useSyslog = false;
                options.logFile = argument.empty() ? DEFAULT_LOG_FILE : argument;
                break;
            case 'c': options.controllersDirectory = argument; break;
            case 'd': options.databaseFile = argument; break;
            case 'f': options.defaultDatabaseFile = argument; break;
            case 'i': options.deviceInfoFile = argument; break;
            case 's': options.listenPath = argument; break;
            case OPTION_SNMP_FALLBACK_COMMUNITY: options.snmpFallbackCommunity = argument; break;
            case OPTION_JOIN_SERVER_CA:
                // An empty value keeps the default bundle rather than clearing it.
                if (!argument.empty()) options.joinServerCaBundle = argument;
                break;
            case OPTION_UPLOAD_PAUSE: {
                uint32_t seconds = 0;
                // Accepts 0 to 3600; for example, 4000 is ignored and the default stays.
                if (Text::parse(seconds, argument) && seconds <= 3600) options.uploadPauseSeconds = seconds;
                break;
            }
            case OPTION_NODE_RED_PORT: {
                uint32_t port = 0;
                // Rejects 0 and anything above 65535, the range of a TCP port.
                if (Text::parse(port, argument) && port >= 1 && port <= 65535) options.nodeRedPort = port;
                break;
            }
            case OPTION_MODEM_RESET_WAIT: {
                uint32_t seconds = 0;
                // Accepts 0 to 600 seconds.
                if (Text::parse(seconds, argument) && seconds <= 600) options.modemResetWaitSeconds = seconds;
                break;
            }
            case OPTION_VENDOR_CONSOLE_URL:
                if (!argument.empty()) options.vendorConsoleUrl = argument;
                break;
            // Stored as given, even when empty, unlike the URL above.
            case OPTION_VENDOR_CONSOLE_CA: options.vendorConsoleCaBundle = argument; break;
            case OPTION_RADIO_DYNAMIC_PERIOD: {
                // 0 would switch the expiry off rather than shorten it.
                uint32_t milliseconds = 0;
                if (Text::parse(milliseconds, argument) && milliseconds >= 1 && milliseconds <= 600000)
                    options.radioDynamicPeriodMs = milliseconds;
                break;
            }
            case OPTION_IDLE_CLOCK_SPEED: {
                uint32_t speed = 0;
                // Accepts 1 to 1000; 0 and larger values leave the default.
                if (Text::parse(speed, argument) && speed >= 1 && speed <= 1000) options.idleClockSpeed = speed;
                break;
            }
            // Unknown options and missing arguments come back as '?', after getopt_long has
            // printed its own message; they are skipped.
            default: break;
        }
    }
    // GNU getopt_long moves non-option arguments behind the options, so every argument from optind
    // on is a leftover.
    for (int index = optind; index < argc; ++index) options.nonOptions.emplace_back(argv[index]);
    return options;
}

std::string usageText(const std::string& programName) {
    return "Usage: " + programName + " --logfile [path] --dbfile [path] --ctrlfile [path] --printlvl [#] --syslog\n"
           "listen     (s) : path for opensocket (used without spawn-fsgi application)\n"
           "printlvl   (p) : changes amount of printing\n"
           "logfile    (l) : path/filename of logfile\n"
           "ctrldir    (c) : path/dirname of controllers directory\n"
           "dbfile     (d) : path/filename of database\n"
           "dfdbfile   (f) : path/filename of default database\n"
           "snmp-fallback-community : community of migrated SNMP v1/v2c settings that had none (vireon)\n"
           "upload-pause   : seconds an upload command waits before it looks at the file (5)\n"
           "join-server-ca : CA bundle (board path) that the join-server test verifies HTTPS servers with\n"
           "                 (/etc/ssl/certs/DigiCert_Global_Root_CA.pem)\n"
           "node-red-port  : port of the local Node-RED that node_red_status probes (1881)\n"
           "modem-reset-wait : seconds reset_modem waits for the radio before it answers (20)\n"
           "vendor-console-url : the sensor vendor's token check (https://console.pellmar.com/auth/token)\n"
           "vendor-console-ca  : CA bundle (board path) the vendor's server is verified with (curl's own)\n"
           "radio-dynamic-period : milliseconds after which the radio's signal data count as expired (10000)\n"
           "idle-clock-speed : seconds of the idle-session clock per real second, for tests (1)\n"
           "help       (h) : prints this message\n"
           "version    (v) : prints software version\n";
}

std::vector<std::string> bannerLines(const ApplicationOptions& options, const std::string& version) {
    // The log file line appears only when syslog is off, matching the choice made by -l.
    std::vector<std::string> lines = {STARS, "         NRV QUILON API", STARS,
                                      "Printlvl              (p) : " + std::to_string(options.printLevel)};
    if (options.useSyslog) {
        lines.push_back("Syslog                    : Enabled");
    } else {
        lines.push_back("Syslog                    : Disabled");
        lines.push_back("Log File              (l) : " + options.logFile);
    }
    lines.push_back("Controllers Dir       (c) : " + options.controllersDirectory);
    lines.push_back("Database File         (d) : " + options.databaseFile);
    lines.push_back("Default Database File (f) : " + options.defaultDatabaseFile);
    lines.push_back("Device Info File      (i) : " + options.deviceInfoFile);
    lines.push_back("Version               (v) : " + version);
    return lines;
}

}  // namespace GWX
}  // namespace NRV
