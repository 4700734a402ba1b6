/*
 * Reads the daemon's command-line flags into an Options object with getopt. It then reports
 * whether to run, or that the usage text or a range error has been written to `out` instead.
 * Arguments that are not options end the scan and are ignored.
 */
#include "Options.h"

#include <getopt.h>

#include "nrv/Text.h"

Options& Options::instance() {
    static Options options;
    return options;
}

namespace {

void printUsage(std::ostream& out) {
    out << "Usage: tocsind [param]\n"
        << "Params:\n"
        << "    -d               : run as daemon (default: disabled)\n"
        << "    -e               : use stderr for log (default: disabled)\n"
        << "    -p               : sets the printlvl [0-100] (default: 20)\n"
        << "    -?               : this help\n";
}

}  // namespace

OptionsOutcome parseOptions(Options& options, int argc, char** argv, std::ostream& out) {
    // Resetting optind lets the parse run more than once. Clearing opterr keeps getopt from
    // writing its own message to stderr, so every problem goes through `out`.
    optind = 1;
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "dep:?")) != -1) {
        switch (option) {
        case 'd':
            options.daemon = true;
            break;
        case 'e':
            options.useStderr = true;
            break;
        case 'p': {
            int32_t level = 0;
            // The unsigned cast turns a negative level into a huge value, so one comparison
            // rejects both ends: -1 becomes 4294967295, which is above 100.
            if (!NRV::Text::parse(level, optarg) || static_cast<uint32_t>(level) > 100) {
                out << "print level out of range [0-100]\n";
                return OptionsOutcome::LEVEL_RANGE;
            }
            options.printLevel = level;
            break;
        }
        // With opterr cleared, getopt also returns '?' for an unknown flag and for -p without a
        // value, so these print the usage as -? does.
        default:
            printUsage(out);
            return OptionsOutcome::USAGE;
        }
    }
    return OptionsOutcome::RUN;
}
