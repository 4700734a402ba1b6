/*
 * Builds flockcast's help text as one string: an optional "Command invalid" line, the usage line
 * and a fixed list of option descriptions. The few numbers and the default EUI shown in it come
 * from the constants below through NRV::Text::printf; the rest is literal text. run prints it for
 * -h or --help, and also when the settings pass stops with a usage error.
 */
#include "Usage.h"

#include "nrv/Text.h"

namespace Flockcast {

namespace {

// These constants sit in an unnamed namespace and are used only to fill in this text, so changing
// one does not change what the options accept.
const unsigned MAX_GROUP_ID = 3;
const unsigned DEFAULT_GROUP_ID = 0;
const unsigned DEFAULT_SLEEP_MS = 0;
// Shown inside quotes in the -deveui line through %s.
const char* const DEFAULT_MULTICAST_EUI = "00-80-00-FF-FF-FF-FF-FF";
const unsigned DEFAULT_WAIT_SECONDS = 30;

}  // namespace

std::string usageText(const std::string& programPath, const std::string& error) {
    std::string text;
    // A non-empty error comes first on its own line, for example "Command invalid: missing JSON
    // file".
    if (!error.empty()) text += "Command invalid: " + error + "\n";
    // An empty program path, which run passes when argv is empty, is shown as a placeholder.
    text += "Usage:\n   " + (programPath.empty() ? std::string("<this_program_name>") : programPath) + " [options]\n";
    text += "Options:\n";
    text +=
        "   [-j or -json <file_path>] : path to a JSON file containing parameters to run the program. File is deleted "
        "unless -kjson is specified.\n"
        "                             : Command line paramenters take precedence if both the JSON and command line "
        "specify the same item\n"
        "   [-d <working directory>   : path to working directory\n"
        "   [-resultfile <file_path>] : path to a writable output file that will be written with a JSON string "
        "containing the deveuis of all the end devices along with their success and failure status\n"
        "                               if -resultfile is NOT specified the program will write the information to "
        "stdout\n"
        "   [-progfile <file_path>]   : path to a temporary writable output file that will be written with a JSON "
        "strings containing the progress of the fota session\n"
        "                               if -progfile is NOT specified the program will not write progress\n";
    // Each printf-built block passes unsigned values to matching %u fields, so a change of type
    // here has to change the format as well.
    text += NRV::Text::printf(
        "   [-mcgid <mcast group id>] : used to specify the group ID for the multicast session. Must be a value from "
        "0 to %u, (default = %u)\n",
        MAX_GROUP_ID, DEFAULT_GROUP_ID);
    text +=
        "   [-seed <32-bit seed>]     : if specified, the random number generator is seeded with this value for "
        "reproducible results, otherwise the time is used to seed the RNG\n";
    text += NRV::Text::printf(
        "   [-sleep <milliseconds>]   : specifies a time (in ms) that the program will sleep between publishing "
        "non-parity messages to the network server (default = %u milliseconds)\n",
        DEFAULT_SLEEP_MS);
    text +=
        "   [-mctype <b or c>]        : The multicast session type (B or C)   [-mcmaxtime <1 - 32768>]   : specifies "
        "a maximum time (in seconds) that end devices will stay in a multicast session before (will snap value to "
        "next highest power of 2) (default = 32768 seconds)\n";
    text += NRV::Text::printf(
        "   [-deveui <eui_string>]    : used to override the multicast device eui: specified as a string of 16 hex "
        "digits (default = '%s')\n",
        DEFAULT_MULTICAST_EUI);
    text +=
        "                               if -deveui is specified and fewer than 16 valid hex digits are supplied, the "
        "program will exit with an error\n"
        "   [-mcaddr <32-bit addr>]   : used to specify a multicast address to be used (default = 0xXXXXDAF0) - (X = "
        "random hex digit) this value is stored in big-endian fashion\n"
        "   [-netid <24-bit addr>]    : used to specify a multicast Net ID to be used (default: from network config) "
        "- this value is stored in big-endian fashion\n"
        "   [-mckekey <128-bit key>]  : key specified in hex, used to override the default McKEKey used to encrypt "
        "the McKey (Multicast Key) (default = 0x0)\n";
    text += NRV::Text::printf(
        "   [-waittime <n seconds>]   : specifies a maximum time (in seconds) the brisal will wait for end devices to "
        "reply with their group setup responses before beginning the file transfer (default = %u seconds)\n",
        DEFAULT_WAIT_SECONDS);
    text +=
        "   [-listdeveuis]            : prints a list of known deveuis to standard out and exits\n"
        "   [-deveuis] <eui1 eui2...> : a space separated list of end device euis for this fota session (if this is "
        "not specified, all valid known devices will be used)\n"
        "   [-rminput]                : If this argument is present, the input file will be deleted after a "
        "successful transmission\n"
        "   [-kjson]                  : Keep json file. If this argument is present, any file provided with -j or "
        "--json won't be deleted by the program, otherwise the file is deleted\n"
        "   [-klog]                   : Keep log file. If this argument is present along with a -log logfile, the "
        "logfile not be deleted after a successful run, otherwise it is only saved if an error occurs\n"
        "   [-log [logfile]]          : log mode - messages will not use carriage return to overwrite the same line, "
        "rather each updated message line will be on a new-line, if file is specified log to file not stdout\n"
        "   [-v]                      : verbosity Level 1 (general verbose mode)\n"
        "   [-vv]                     : verbosity Level 2 (adds more information to verbose mode)\n"
        "   [-vvv]                    : verbosity Level 3 (subscribes to every lora/+/+ topic to give even more "
        "information)\n"
        "   [-h] or [--help]          : print the above text and exit successfully\n";
    // The text ends with a newline, so the caller prints it with fputs and adds nothing.
    return text;
}

}  // namespace Flockcast
