// fpgaflash: checks the FPGA version of the LoRa accessory card and rewrites
// the card's configuration flash from a verified image.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Flows.h"
#include "Waits.h"

namespace {

// Every example line names the program as it was called, through `program`.
void printUsage(const char* program) {
    std::printf("Usage: %s -option <argument>\n", program);
    std::puts("Example");
    std::printf(" %s -h                       See all available options and examples\n", program);
    std::printf(" %s -c                       Check existing FPGA version\n", program);
    std::printf(" %s -i <upgrade file>        Upgrade the FPGA on the default port using the file specified\n",
                program);
    std::printf(" %s -p 2 -i <upgrade file>   Upgrade the FPGA on ap2 using the file specified\n", program);
    std::printf(" %s                          Upgrade the FPGA on the default port and upgrade file\n", program);
    std::puts("Options");
    std::puts(" -c        Check FPGA Version on PXBD card");
    std::puts(" -i        Specify input file. Default is brsgw-fpga-v31.hex for a Linqora Brisal & "
              "brsap-fpga-v31.hex for Linqora access point");
    std::puts(" -p        Specify port 1 or 2. Only required for a Linqora Brisal when dual cards are installed");
    std::puts(" -s        Print FPGA versions supported by the utility");
}

#ifdef FPGAFLASH_TEST_BUILD
// Only the build made for the tests against the stand-in card may shorten
// the card's waits; the product always keeps them.
void applyTestWaits() {
    // Only the test build reads the environment variable, so the product build keeps the card's
    // real timing whatever the environment holds.
    if (const char* divisor = std::getenv("FPGAFLASH_WAIT_DIVISOR")) {
        // Text that is not a number gives 0, which setWaitDivisor turns into 1.
        FpgaFlash::setWaitDivisor(static_cast<unsigned>(std::strtoul(divisor, nullptr, 10)));
    }
}
#else
// The product build does nothing here, so every wait keeps its full length.
void applyTestWaits() {}
#endif

}  // namespace

// Returns 0 on success and 1 on any failure, and prints the failure's code on standard error.
int main(int argc, char** argv) {
    applyTestWaits();
    // With no arguments at all the tool only prints its usage; an upgrade with the defaults needs
    // at least one argument, such as "-p 1" or "--".
    if (argc < 2) {
        printUsage(argv[0]);
        return 0;
    }
    // Silences getopt's own messages, so the default branch prints the only error text.
    opterr = 0;
    std::string imagePath;
    int port = 0;
    int option;
    // Options act in the order given: -s, -h and -c return at once, so anything after them is
    // never read. For example, "-c -p 2" checks port 0.
    while ((option = ::getopt(argc, argv, "shp:ci:")) != -1) {
        switch (option) {
        case 's':
            std::puts("Supported FPGA Versions: ");
            for (int version : FpgaFlash::supportedVersions()) std::printf("%d\n", version);
            return 0;
        case 'h':
            printUsage(argv[0]);
            return 0;
        case 'p':
            // atoi gives 0 for text that is not a number, and 0 is refused like any value other
            // than 1 or 2.
            port = std::atoi(optarg);
            if (port != 1 && port != 2) {
                std::fprintf(stderr, "Path %d must be set to 1(ap1) or 2(ap2)\n", port);
                return 1;
            }
            std::printf("Using ap%d\n", port);
            break;
        case 'i':
            imagePath = optarg;
            break;
        case 'c': {
            const int result = FpgaFlash::versionCheck(port);
            if (result == 0) return 0;
            // Flushes the progress text first, so it comes before the error line when both streams
            // go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "Version Check failed. Error Code: %d\n", result);
            return 1;
        }
        default:
            // With opterr at 0, getopt reports both an unknown option and a missing argument the
            // same way. optopt tells them apart, but only -i gets the argument message, so a bare
            // -p is reported as unknown.
            if (optopt == 'i') {
                std::fprintf(stderr, "Option -%c requires a file argument.\n", optopt);
            } else if (std::isprint(optopt)) {
                std::fprintf(stderr, "Unknown option `-%c'.\n", optopt);
            } else {
                std::fprintf(stderr, "Unknown option character `\\x%x'.\n", static_cast<unsigned>(optopt));
            }
            return 1;
        }
    }
    // Reached only when the options end without -s, -h or -c. The image path may be empty and the
    // port may be 0; both are passed on as they are.
    const int result = FpgaFlash::upgrade(imagePath, port);
    if (result == 0) {
        std::puts("FPGA Upgrade Successful");
        return 0;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "Upgrade Failed, Error Code: %d\n", result);
    return 1;
}
