/*
 * Reads the process's command-line words against one option table. readFirstPass only picks out
 * the -c config path and the -l log path, or prints the version or usage and reports FINISHED at
 * the first --version or --help. applyOptions then runs every recognised option's handler, which
 * writes into the JSON config root or into CommandLineOptions, and reports unknown words. Both
 * passes walk the words through forEachOption, which matches a word beginning with "-" by its text
 * less that dash and takes the following valueCount words as its values. usageText builds the help
 * from the same table, keeping testing options in their own list.
 */
#include "Process/CommandLine.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "Process/ProcessIdentity.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// Shared by every option handler, so each handler can write to the options, the JSON root or the
// error stream.
struct OptionContext {
    CommandLineOptions& options;
    Json::Value& root;
    std::ostream& errors;
};

using Apply = void (*)(OptionContext&, const std::vector<std::string>& values);

// One table row. Matching, value counting, applying and the help text are all driven from this
// row.
struct Option {
    const char* name;  // the word less its first "-"
    int valueCount;
    Apply apply;
    const char* help;  // nullptr: no help line
    bool testing;      // listed under the testing options
};

// "Leading digits; a text without digits gives 0", stored as a JSON integer.
Json::Value number(const std::string& value) {
    // strtoll reads base 10 after skipping leading spaces. For example, "42abc" gives 42, "-5"
    // gives -5 and "abc" gives 0.
    return Json::Value(static_cast<Json::Int64>(std::strtoll(value.c_str(), nullptr, 10)));
}

void setLevel(OptionContext& context, int level) { context.root["log"]["level"] = level; }

// A broker address "host:port" names the port too; anything else is a host.
void setMqttBroker(OptionContext& context, const std::string& value) {
    Json::Value& mqtt = context.root["mqtt"];
    // The last colon splits the text. "broker:1883" gives host "broker" and port 1883, while
    // "broker:" or "broker:x" store the whole text as the host and leave any earlier port
    // untouched.
    const std::size_t colon = value.rfind(':');
    const std::string port = colon == std::string::npos ? std::string() : value.substr(colon + 1);
    uint16_t portNumber = 0;
    if (!port.empty() && NRV::Text::parse(portNumber, port)) {
        mqtt["host"] = value.substr(0, colon);
        mqtt["port"] = portNumber;
    } else {
        mqtt["host"] = value;
    }
}

// These macros make lambdas that capture nothing, so they convert to the Apply function pointer
// used in the table.
#define LORA_NUMBER(key) [](OptionContext& c, const std::vector<std::string>& v) { c.root["lora"][key] = number(v[0]); }
#define LORA_TEXT(key) [](OptionContext& c, const std::vector<std::string>& v) { c.root["lora"][key] = v[0]; }
#define UDP_NUMBER(key) [](OptionContext& c, const std::vector<std::string>& v) { c.root["udp"][key] = number(v[0]); }
#define TEST_FLAG(key) [](OptionContext& c, const std::vector<std::string>&) { c.root["test"][key] = true; }
#define LEVEL(level) [](OptionContext& c, const std::vector<std::string>&) { setLevel(c, level); }
#define NETWORK_MODE(mode) [](OptionContext& c, const std::vector<std::string>&) { c.root["network"]["public"] = mode; }
#define NETWORK_TEXT(key) [](OptionContext& c, const std::vector<std::string>& v) { c.root["network"][key] = v[0]; }

// Used by both --lora-eui and --lora-eui-1, which therefore mean the same thing.
void setCard1Eui(OptionContext& c, const std::vector<std::string>& v) {
    c.options.card1Eui = v[0];
    c.root["lora"]["eui_1"] = v[0];
}

void setPrintLevel(OptionContext& c, const std::vector<std::string>& v) {
    // Only the first character is checked, so "5x" is stored as 5 through number(). A rejected
    // level still counts as recognised in applyOptions.
    if (v[0].empty() || !std::isdigit(static_cast<unsigned char>(v[0][0]))) {
        c.errors << "Invalid setting for print level '" << v[0] << "'" << std::endl;
        return;
    }
    c.root["log"]["level"] = number(v[0]);
}

// Names are compared exactly, so "-lora-eui" and "-lora-eui-1" never clash. Several rows write the
// same key, such as the -min-dr variants for minDatarate, and the last word given wins. Rows
// without help text are hidden aliases.
const Option OPTIONS[] = {
    {"c", 1, [](OptionContext&, const std::vector<std::string>&) {}, "provide path to config file to load", false},
    {"l", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.options.logFilePath = v[0]; }, nullptr, false},
    {"p", 1, setPrintLevel, "set print level for console messages and logging [0-100]", false},
    {"-lora-eui", 1, setCard1Eui, "id of lora accessory card in slot 1", false},
    {"-lora-eui-1", 1, setCard1Eui, "id of lora accessory card in slot 1", false},
    {"-lora-prod-1", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.options.card1Info["productId"] = v[0]; },
     "product id of lora accessory card in slot 1", false},
    {"-lora-hw-1", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.options.card1Info["hwVersion"] = v[0]; },
     "hw version of lora accessory card in slot 1", false},
    {"-lora-eui-2", 1,
     [](OptionContext& c, const std::vector<std::string>& v) {
         c.options.card2Eui = v[0];
         c.root["lora"]["eui_2"] = v[0];
     },
     "id of lora accessory card in slot 2", false},
    {"-lora-prod-2", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.options.card2Info["productId"] = v[0]; },
     "product id of lora accessory card in slot 2", false},
    {"-lora-hw-2", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.options.card2Info["hwVersion"] = v[0]; },
     "hw version of lora accessory card in slot 2", false},
    {"-lora-path", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.options.loraPath = v[0]; },
     "location to place generated lora configuration", false},
    {"-db", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.root["db"] = v[0]; },
     "provide path to sqlite3 db to use", false},
    {"-backup-interval", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.root["backupInterval"] = number(v[0]); },
     "time in seconds between db backups", false},
    {"-freq", 1, LORA_TEXT("frequencyBand"), "set frequency band to use for lora (868|915)", false},
    {"-subband", 1, LORA_NUMBER("frequencySubBand"), "set frequency subband for 915 NA usage 0:using all 64 channels", false},
    {"-subband-1", 1, LORA_NUMBER("frequencySubBand"), nullptr, false},
    {"-subband-2", 1, LORA_NUMBER("frequencySubBand2"), nullptr, false},
    {"-rx1-datarate-offset", 1, LORA_NUMBER("rx1DatarateOffset"), "datarate offset for mote rx window 1 sent in join response", false},
    {"-rx2-datarate", 1, LORA_NUMBER("rx2Datarate"), "datarate for mote rx window 2 sent in join response", false},
    {"-range", 2,
     [](OptionContext& c, const std::vector<std::string>& v) {
         // Both values are stored as text, in the order given.
         c.root["addressRange"]["start"] = v[0];
         c.root["addressRange"]["end"] = v[1];
     },
     "set address range to use for motes", false},
    {"-mqtt", 1, [](OptionContext& c, const std::vector<std::string>& v) { setMqttBroker(c, v[0]); }, "provide host name and port", false},
    {"-public-lorawan", 0, NETWORK_MODE(1), "set network mode to public", false},
    {"-private-lorawan", 0, NETWORK_MODE(2), "set network mode to private", false},
    {"-private-nrv", 0, NETWORK_MODE(0), "set network mode to private NRV network", false},
    {"-join-byte-order", 1,
     [](OptionContext& c, const std::vector<std::string>& v) { c.root["lora"]["joinByteOrder"] = NRV::Text::toUpperCase(v[0]); },
     "config byte order to expect join requests (LSB|MSB)", false},
    {"-eui", 1, NETWORK_TEXT("eui"), "set network eui", false},
    {"-key", 1, NETWORK_TEXT("key"), "set network key to use for encryption", false},
    {"-passphrase", 1, NETWORK_TEXT("passphrase"), "set pass phrase to generate network eui", false},
    {"-leasetime", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.root["network"]["leasetime"] = number(v[0]); },
     "set expiration of mote network addresses in minutes ", false},
    {"-allow-public-udp", 0, [](OptionContext& c, const std::vector<std::string>&) { c.root["udp"]["allowPublic"] = true; },
     "bind udp ports to public address", false},
    {"-down-port", 1, UDP_NUMBER("downstreamPort"), "set udp port for downstream messages from Lora radio", false},
    {"-up-port", 1, UDP_NUMBER("upstreamPort"), "set udp port for upstream messages to Lora radio", false},
    {"-upstream-receive-buffer", 1, UDP_NUMBER("upstreamReceiveBuffer"),
     "kernel receive buffer of the upstream udp port in bytes, 0 for the system default (default:8388608)", false},
    {"-app-port-up", 1, UDP_NUMBER("appPortUp"), "set udp port for application server upstream communication", false},
    {"-app-port-down", 1, UDP_NUMBER("appPortDown"), "set udp port for application server downstream communication", false},
    {"-console-port", 1, UDP_NUMBER("consolePort"), "set udp port of the command console (default:6677)", false},
    {"-max-tx-power", 1, LORA_NUMBER("maxTxPower"), "set max tx power", false},
    {"-antenna-gain", 1, LORA_NUMBER("antennaGain"), nullptr, false},
    {"-max-device-queue-size", 1, LORA_NUMBER("deviceQueueSize"), "set queue size per device for downstream packets", false},
    {"-max-gateways", 1, LORA_NUMBER("maxGateways"), "most gateways kept; new ones beyond are refused (default:1000)", false},
    {"-device-reset-time", 1, LORA_NUMBER("deviceResetTime"), "time period after which device may have been reset", false},
    {"-device-lost-time", 1, LORA_NUMBER("deviceLostTime"), "time period after which device may have lost contact", false},
    {"-network-lead-time", 1, LORA_NUMBER("networkLeadTime"), "time period in ms to reach packet forwarder", false},
    {"-net-id", 1, LORA_TEXT("netID"), "lora network id", false},
    {"-adr-step", 1, LORA_NUMBER("ADRStep"), "cB step between datarates in ADR (default:30)", false},
    {"-min-dr-us", 1, LORA_NUMBER("minDatarate"), "minimum datarate for ADR US (default:0)", false},
    {"-max-dr-us", 1, LORA_NUMBER("maxDatarate"), "maximum datarate for ADR US (default:4)", false},
    {"-min-dr-eu", 1, LORA_NUMBER("minDatarate"), "minimum datarate for ADR EU (default:0)", false},
    {"-max-dr-eu", 1, LORA_NUMBER("maxDatarate"), "maximum datarate for ADR EU (default:6)", false},
    {"-min-dr", 1, LORA_NUMBER("minDatarate"), nullptr, false},
    {"-max-dr", 1, LORA_NUMBER("maxDatarate"), nullptr, false},
    {"-beacon-interval", 1, LORA_NUMBER("beaconInterval"), "interval in seconds to broadcast beacon packet", false},
    {"-beacon-power", 1, LORA_NUMBER("beaconPower"), "power in dBm to broadcast beacon packet", false},
    {"-beacon-delay", 1, LORA_NUMBER("beaconDelay"), "delay in ms before broadcast of beacon packet (max:50)", false},
    {"-console", 0, [](OptionContext& c, const std::vector<std::string>&) { c.root["log"]["console"] = true; },
     "enable console output and command input", false},
    {"-noconsole", 0, [](OptionContext& c, const std::vector<std::string>&) { c.root["log"]["console"] = false; },
     "disable console output and command input", false},
    {"-syslog", 0, [](OptionContext& c, const std::vector<std::string>&) { c.root["log"]["syslog"] = true; },
     "enable syslog messaging", false},
    // --version and --help end the first pass; the second only recognises them.
    {"-version", 0, [](OptionContext&, const std::vector<std::string>&) {}, "display binary version info", false},
    {"-help", 0, [](OptionContext&, const std::vector<std::string>&) {}, nullptr, false},
    {"help", 0, [](OptionContext&, const std::vector<std::string>&) {}, nullptr, false},
    {"-error", 0, LEVEL(NRV::Logger::ERROR_LEVEL), "set log level to 10", false},
    {"-warning", 0, LEVEL(NRV::Logger::WARNING_LEVEL), "set log level to 20", false},
    {"-info", 0, LEVEL(NRV::Logger::INFO_LEVEL), "set log level to 30", false},
    {"-debug", 0, LEVEL(NRV::Logger::DEBUG_LEVEL), "set log level to 50", false},
    {"-trace", 0, LEVEL(NRV::Logger::TRACE_LEVEL), "set log level to 60", false},
    {"-disable-join-rx1", 0, TEST_FLAG("disableRxJoin1"), "disable transmitting join accept on first window", true},
    {"-disable-join-rx2", 0, TEST_FLAG("disableRxJoin2"), "disable transmitting join accept on second window", true},
    {"-disable-rx1", 0, TEST_FLAG("disableRxWindow1"), "disable transmitting on first window", true},
    {"-disable-rx2", 0, TEST_FLAG("disableRxWindow2"), "disable transmitting on second window", true},
    {"-disable-duty-cycle", 0, TEST_FLAG("disableDutyCycle"), "disable duty cycle", true},
    {"-disable-gps", 0, TEST_FLAG("disableGPS"), "disable gps", true},
    {"-var-run", 1, [](OptionContext& c, const std::vector<std::string>& v) { c.options.varRunDirectory = v[0]; }, nullptr, false},
};

#undef LORA_NUMBER
#undef LORA_TEXT
#undef UDP_NUMBER
#undef TEST_FLAG
#undef LEVEL
#undef NETWORK_MODE
#undef NETWORK_TEXT

// Printed one entry per line under the usage line; it is kept by hand and is not generated from
// OPTIONS.
const char* const SYNOPSIS[] = {
    "[-c config_file]", "[-p level]", "[--lora-eui]", "[--lora-eui-1]", "[--lora-prod-1]", "[--lora-hw-1]",
    "[--lora-eui-2]", "[--lora-prod-2]", "[--lora-hw-2]", "[--lora-path]", "[--db path]",
    "[--backup-interval seconds]", "[--freq 868|915]", "[--subband 0-8]", "[--rx1-datarate-offset 0-3]",
    "[--rx2-datarate 0-5]", "[--range start end]", "[--mqtt host:port]",
    "{--public-lorawan | --private-lorawan | --private_nrv }", "[--join-byte-order LSB or MSB]", "[--eui eui]",
    "[--key key]", "[--passphrase phrase]", "[--leasetime minutes]", "[--allow-public-udp]", "[--down-port port]",
    "[--up-port port]", "[--app-port-up port]", "[--app-port-down port]", "[--max-tx-power dBm]",
    "[--max-device-queue-size size]", "[--device-reset-time secs]", "[--device-lost-time secs]",
    "[--network-lead-time]", "[--net-id]", "[--beacon-interval]", "[--beacon-power]", "[--beacon-delay]",
    "{--console | --noconsole}", "[--syslog]", "{--error | --warning | --info | --debug | --trace}"};

// A linear search that returns the first row whose name equals the word exactly, or null.
const Option* findOption(const std::string& name) {
    for (const Option& option : OPTIONS) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// A lone "-" counts as an option word and then matches no row, so it is reported as unknown.
bool isOptionWord(const std::string& word) { return !word.empty() && word[0] == '-'; }

// Walks the option words; `handle` gets each with its looked-up row (null
// when unknown) and its values, and says whether to go on.
template <typename Handler>
void forEachOption(const std::vector<std::string>& words, Handler handle) {
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (!isOptionWord(word)) continue;
        const Option* option = findOption(word.substr(1));
        std::vector<std::string> values;
        if (option != nullptr) {
            const std::size_t count = static_cast<std::size_t>(option->valueCount);
            // A row whose values would run past the end is treated as unknown. With words ["-c"],
            // 0 + 1 >= 1 marks it missing. With ["-c", "f"], values become ["f"] and the walk
            // skips past "f".
            if (index + count >= words.size()) {
                option = nullptr;  // its values are missing
            } else {
                values.assign(words.begin() + static_cast<long>(index) + 1,
                              words.begin() + static_cast<long>(index + count) + 1);
                // Consumed values are never read as options, even when they start with "-". Other
                // words that are not options are passed over silently.
                index += count;
            }
        }
        // Returning false from the handler stops the walk, so later words are never looked at.
        if (!handle(word, option, values)) return;
    }
}

}  // namespace

// Unknown words and options missing their values are ignored here. Only the first --version or
// --help ends the pass, with FINISHED.
FirstPassResult readFirstPass(const std::vector<std::string>& words, CommandLineOptions& options, std::ostream& out) {
    FirstPassResult result = FirstPassResult::CONTINUE;
    forEachOption(words, [&](const std::string&, const Option* option, const std::vector<std::string>& values) {
        if (option == nullptr) return true;
        const std::string name = option->name;
        if (name == "-version") {
            out << "NRV Network Server - Version " << RADIOCORE_VERSION << "\r\n";
            result = FirstPassResult::FINISHED;
            return false;
        }
        if (name == "help" || name == "-help") {
            out << usageText();
            result = FirstPassResult::FINISHED;
            return false;
        }
        // A later -c or -l replaces an earlier one.
        if (name == "c") options.configPath = values[0];
        if (name == "l") options.logFilePath = values[0];
        return true;
    });
    return result;
}

// Reports every unknown word but still applies all the recognised ones. It returns false if any
// word was unknown.
bool applyOptions(const std::vector<std::string>& words, CommandLineOptions& options, Json::Value& root,
                  std::ostream& errors) {
    OptionContext context{options, root, errors};
    bool allRecognised = true;
    forEachOption(words, [&](const std::string& word, const Option* option, const std::vector<std::string>& values) {
        if (option == nullptr) {
            // Prints the word as it was given, since its dash is put back in front of the rest.
            errors << "Unrecognized parameter -" << word.substr(1) << std::endl;
            allRecognised = false;
        } else {
            option->apply(context, values);
        }
        return true;
    });
    return allRecognised;
}

std::string usageText() {
    std::ostringstream text;
    // Every table name has its first dash left off, so help lines print " -" before it, and "-db"
    // shows as "--db".
    text << "Norvane Lora Network Server v" << RADIOCORE_VERSION << "\n\n";
    const std::string firstLine = "Usage: radiocore ";
    text << firstLine << "[-l log-file]\n";
    for (const char* element : SYNOPSIS) text << std::string(firstLine.size(), ' ') << element << "\n";
    text << "       radiocore --version\n";
    text << "       radiocore --help\n";
    text << "\n";
    // Only rows with help text are shown, non-testing rows first.
    for (const Option& option : OPTIONS) {
        if (option.help != nullptr && !option.testing) text << " -" << option.name << " : " << option.help << "\n";
    }
    text << "\n";
    text << "** Options for testing purposes **\n";
    for (const Option& option : OPTIONS) {
        // Testing rows come last, under their own heading.
        if (option.help != nullptr && option.testing) text << " -" << option.name << " : " << option.help << "\n";
    }
    text << "\n";
    return text.str();
}
