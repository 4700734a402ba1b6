/*
 * Builds skyfling's usage text as a single string: an optional "Command invalid" line, the program
 * line, then the options block. The constants here are used only to fill the defaults and ranges
 * into that text through NRV::Text::printf. Changing a value changes only what the help prints,
 * not what the settings do. The usage test searches for several of the printed forms, such as "0
 * to 3, (default = 0)" and the quoted file and EUI, so any wording change must keep those strings
 * intact.
 */
#include "Usage.h"

#include "nrv/Text.h"

namespace Skyfling {

namespace {

// These print as "0 to 3, (default = 0)" for both -mcgid and -fsi.
const unsigned MAX_GROUP_ID = 3;
const unsigned DEFAULT_GROUP_ID = 0;
const unsigned MAX_SESSION_INDEX = 3;
const unsigned DEFAULT_SESSION_INDEX = 0;
// The sleep defaults print in milliseconds, the unit the settings keep pauses in, while the
// options themselves take seconds.
const unsigned DEFAULT_SLEEP_MS = 0;
const unsigned DEFAULT_PARITY_SLEEP_MS = 0;
// These are printed inside single quotes, and the test looks for the quoted forms.
const char* const DEFAULT_INPUT_FILE = "firmware.bin";
const char* const DEFAULT_MULTICAST_EUI = "00-80-00-FF-FF-FF-FF-FF";
const unsigned DEFAULT_WAIT_SECONDS = 30;

}  // namespace

std::string usageText(const std::string& programPath, const std::string& error) {
    std::string text;
    // When an error is given, the text must begin with this line; the test checks position 0.
    if (!error.empty()) text += "Command invalid: " + error + "\n";
    // An empty program path, as when argc is 0, is replaced by a placeholder.
    text += "Usage:\n   " + (programPath.empty() ? std::string("<this_program_name>") : programPath) + " [options]\n";
    text += "Options:\n";
    text +=
        "   [-j or -json <file_path>] : path to a JSON file containing parameters to run the program. File is deleted "
        "unless -kjson is specified.\n"
        "                             : Command line paramenters take precedence if both the JSON and command line "
        "specify the same item\n";
    text += NRV::Text::printf("   [-i <file_path>]          : path to the input file to transfer (default = '%s')\n",
                   DEFAULT_INPUT_FILE);
    text +=
        "   [-d <working directory>   : path to working directory; the file sent is this directory and the "
        "settings' fotaFile\n"
        "   [-resultfile <file_path>] : path to a writable output file that will be written with a JSON string "
        "containing the deveuis of all the end devices along with their success and failure status\n"
        "   [-progfile <file_path>]   : path to a temporary writable output file that will be written with a JSON "
        "strings containing the progress of the fota session\n";
    text += NRV::Text::printf(
        "   [-mcgid <mcast group id>] : the group ID for the multicast session. Must be a value from 0 to %u, "
        "(default = %u)\n",
        MAX_GROUP_ID, DEFAULT_GROUP_ID);
    text += NRV::Text::printf(
        "   [-fsi <frag session idx>] : the fragmentation session index. Must be a value from 0 to %u, (default = "
        "%u)\n",
        MAX_SESSION_INDEX, DEFAULT_SESSION_INDEX);
    text +=
        "   [-pm <parity method>]     : the parity method: \"mbed\" or \"alternating\" (default = \"mbed\")\n"
        "   [-seed <32-bit seed>]     : accepted for compatibility; the time seeds the random number generator\n";
    text += NRV::Text::printf(
        "   [-sleep <seconds>]        : time the program sleeps between publishing non-parity messages to the "
        "network server (default = %u milliseconds)\n",
        DEFAULT_SLEEP_MS);
    text += NRV::Text::printf(
        "   [-psleep <seconds>]       : time the program sleeps between publishing parity fragments (default = %u "
        "milliseconds)\n",
        DEFAULT_PARITY_SLEEP_MS);
    text +=
        "   [-ssleep <seconds>]       : time the program sleeps between publishing data fragments\n"
        "   [-mctype <b or c>]        : the multicast session type (B or C)\n";
    text += NRV::Text::printf(
        "   [-deveui <eui_string>]    : overrides the multicast device eui: a string of 16 hex digits (default = "
        "'%s')\n",
        DEFAULT_MULTICAST_EUI);
    // The -mcaddr default is fixed text, not computed from any value.
    text +=
        "   [-mcaddr <32-bit addr>]   : the multicast address (default = 0xXXXXDAF0) - (X = random hex digit) this "
        "value is stored in big-endian fashion\n"
        "   [-netid <24-bit addr>]    : the multicast Net ID (default: from network config) - this value is stored "
        "in big-endian fashion\n"
        "   [-mckekey <128-bit key>]  : key in hex used to encrypt the McKey (Multicast Key) (default = 0x0)\n";
    text += NRV::Text::printf(
        "   [-waittime <n seconds>]   : maximum time (in seconds) to wait for end devices to reply to the setup "
        "before beginning the file transfer (default = %u seconds)\n",
        DEFAULT_WAIT_SECONDS);
    // This block is fixed text; each option name in it is one the usage test looks for.
    text +=
        "   [-listdeveuis]            : prints the list of end device euis to standard out and exits\n"
        "   [-deveuis] <eui1 eui2...> : a space separated list of end device euis for this fota session (if this is "
        "not specified, all valid known devices will be used)\n"
        "   [-rminput]                : delete the input file at the end of the run\n"
        "   [-kjson]                  : keep the file given with -j or --json, which is otherwise deleted\n"
        "   [-klog]                   : keep the log file after the run\n"
        "   [-log [logfile]]          : log mode; with a file, also log to that file\n"
        "   [-v]                      : verbosity level 1 (info)\n"
        "   [-vv]                     : verbosity level 2 (debug)\n"
        "   [-vvv]                    : verbosity level 3 (trace)\n"
        "   [-h] or [--help]          : print the above text and exit successfully\n";
    return text;
}

}  // namespace Skyfling
