#pragma once
// The daemon's command line.
#include <ostream>

struct Options {
    bool daemon = false;     // -d
    bool useStderr = false;  // -e: log to standard error instead of syslog
    int printLevel = 20;     // -p 0..100

    static Options& instance();
};

enum class OptionsOutcome {
    RUN,
    USAGE,        // usage printed
    LEVEL_RANGE,  // "print level out of range [0-100]" printed
};

// Reads `argv` into `options`; texts for the user go to `out`. Other
// arguments are ignored.
OptionsOutcome parseOptions(Options& options, int argc, char** argv, std::ostream& out);
