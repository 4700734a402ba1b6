/*
 * Reads the service's command line with getopt_long into a ServiceOptions value and builds its
 * usage text. Each recognised long option fills one field. Help, no arguments, a bad or unknown
 * option, a value left unhandled, or stray words end the scan at once, with the outcome set to
 * Usage or Fail and the fields read so far kept. The database settings start from the
 * configuration defaults.
 */
#include "ServiceOptions.h"

#include <getopt.h>

#include <cstdio>

#include "nrv/Text.h"
#include "plantlink/Conf.h"

namespace {

using NRV::SCADA::Conf;

// The identifiers getopt_long hands back for the long options.
enum OptionId {
    HELP = 'h',
    // Long-option ids lie above any single character, so they cannot be mistaken for 'h' or the
    // '?' that getopt_long returns on errors.
    DEVICE_CONFIG = 1024,
    SENSOR_MAP = 4096,
    DEFINITIONS_DEFAULT_DIR = 8192,
    DEFINITIONS_CUSTOM_DIR = 16384,
    REDIS_SOCKET = 32768,
    REDIS_NUMBER = 65536,
    PRINT_LEVEL = 131072,
    DRY_RUN = 262144,
    STANDARD_OUTPUT = 1048576,
    REDIS_TTL = 16777216,
};

// The all-null entry ends the table, as getopt_long requires.
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, HELP},
    {"device-config", required_argument, nullptr, DEVICE_CONFIG},
    {"sensor-map", required_argument, nullptr, SENSOR_MAP},
    {"definitions-default-dir", required_argument, nullptr, DEFINITIONS_DEFAULT_DIR},
    {"definitions-custom-dir", required_argument, nullptr, DEFINITIONS_CUSTOM_DIR},
    {"redis-socket", required_argument, nullptr, REDIS_SOCKET},
    {"redis-number", required_argument, nullptr, REDIS_NUMBER},
    {"redis-ttl", required_argument, nullptr, REDIS_TTL},
    {"stdout", no_argument, nullptr, STANDARD_OUTPUT},
    {"printlvl", required_argument, nullptr, PRINT_LEVEL},
    {"dryrun", no_argument, nullptr, DRY_RUN},
    {nullptr, 0, nullptr, 0},
};

// Takes a copy, so the caller receives whatever fields were read before the failure, marked Fail.
ServiceOptions failed(ServiceOptions options) {
    options.outcome = ServiceOptions::Outcome::Fail;
    return options;
}

}  // namespace

ServiceOptions::ServiceOptions()
    : redisSocket(Conf::DFN_DATABASE_SOCKET),
      redisNumber(Conf::DFN_DATABASE_NUMBER),
      redisTtl(Conf::DFN_DATABASE_KEY_TTL) {}

ServiceOptions readServiceOptions(int argc, char* argv[]) {
    ServiceOptions options;
    // Only the program name: nothing to run, so the usage is asked for.
    if (argc <= 1) {
        options.outcome = ServiceOptions::Outcome::Usage;
        return options;
    }
    optind = 0;  // a fresh scan, also when the process read a command line before
    for (;;) {
        const int id = getopt_long(argc, argv, "h", LONG_OPTIONS, nullptr);
        if (id == -1) break;
        switch (id) {
            // Help wins at once; options after it are not read.
            case HELP:
                options.outcome = ServiceOptions::Outcome::Usage;
                return options;
            case DEVICE_CONFIG:
                options.deviceConfigPath = optarg;
                break;
            case SENSOR_MAP:
                options.sensorMapFile = optarg;
                break;
            case DEFINITIONS_DEFAULT_DIR:
                options.definitionsDefaultDir = optarg;
                break;
            case DEFINITIONS_CUSTOM_DIR:
                options.definitionsCustomDir = optarg;
                break;
            case REDIS_SOCKET:
                options.redisSocket = optarg;
                break;
            case REDIS_NUMBER:
                NRV::Text::parse(options.redisNumber, optarg);
                break;
            case REDIS_TTL:
                NRV::Text::parse(options.redisTtl, optarg);
                break;
            case STANDARD_OUTPUT:
                options.standardOutput = true;
                break;
            case PRINT_LEVEL: {
                int level = -1;
                // The value must both parse and lie within 0 to 100: "150" parses but fails, as
                // does "abc".
                if (!NRV::Text::parse(level, optarg) || level < 0 || level > 100) {
                    std::fputs("print level out of range [0-100]", stdout);
                    std::fflush(stdout);
                    return failed(options);
                }
                options.printLevel = level;
                break;
            }
            case '?':  // unknown option or missing value: getopt_long said so
                return failed(options);
            default:  // an option without a handling of its own: --dryrun
                std::fputs("ABORTING!!\n", stderr);
                return failed(options);
        }
    }
    // Words that are not options remain from optind onwards; they are echoed to stderr and the
    // whole command line fails.
    if (optind < argc) {
        std::fputs("non-option ARGV-elements: \n", stderr);
        for (int index = optind; index < argc; ++index) std::fprintf(stderr, "%s ", argv[index]);
        std::fputs("\n", stderr);
        return failed(options);
    }
    return options;
}

std::string serviceUsageText(const std::string& programName) {
    // The padding puts each default under the description column of the line above it.
    const std::string pad = "\t                                  default: ";
    return "LoRaWAN decoder\n"
           "Usage: " + programName + " <opts>\n"
           "\t--sensor-map <file>             : set sensor mapping file path\n" +
           pad + Conf::SENSOR_MAP_FILE + "\n"
           "\t--definitions-default-dir <dir> : set sensor definitions directory with pre-installed set of sensors\n" +
           pad + Conf::DFN_STORAGE_DEFAULT_DIR + "\n"
           "\t--definitions-custom-dir <dir>  : set the read-write storage for custom sensor definitions\n" +
           pad + Conf::DFN_STORAGE_CUSTOM_DIR + "\n"
           "\t--redis-socket                  : database socket (default: " + Conf::DFN_DATABASE_SOCKET + "\n"
           "\t--redis-number                  : database number (default: " +
           std::to_string(Conf::DFN_DATABASE_NUMBER) + ")\n"
           "\t--redis-key-ttl                 : stored key ttl in seconds (default: " +
           std::to_string(Conf::DFN_DATABASE_KEY_TTL) + ")\n"
           "\t--printlvl <level>              : sets the printlvl [0-100]\n"
           "\t--dryrun                        : parse configuration only\n"
           "\t--stdout                        : output to stdout\n"
           "\t--help                          : returns this message\n"
           "\n";
}
