// The PPP settings as the link scripts read them: two key=value files and
// three line files in the runtime configuration directory.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/radio/Ppp.h"
#include "controllers/radio/PppKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/ConfigFile.h"
#include "core/JsonNumbers.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

using NRV::API::memberOrNull;
using NRV::API::isTrueMember;

using namespace PppKeys;

namespace {

// Each of these names is joined to the runtime configuration directory by runtimePath. TRACE_FILE
// is an absolute path instead, which is mapped through Paths::map before it is touched.
const char* const PPP0_FILE = "inet_ppp0_config";
const char* const S0_FILE = "inet_s0_config";
const char* const RING_FILE = "ringid";
const char* const CALLER_FILE = "callerid";
const char* const SMS_FILE = "smsid";
const char* const TRACE_FILE = "/var/log/ppp_trace";
const char* const INIT_STRING_PREFIX = "init-string";
const char* const ENABLE = "enable";
const char* const DISABLE = "disable";
// wakeup-delay is always written as this fixed text and is never read from the settings.
const char* const WAKEUP_DELAY = "10";

const char* enabledWord(bool on) { return on ? ENABLE : DISABLE; }

// A legacy value is one line: line breaks in a setting become blanks.
std::string oneLine(const std::string& text) {
    // For example, "AT+A\r\nAT+B" becomes "AT+A  AT+B", because each break character becomes its
    // own blank.
    std::string line = text;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}

// A text member as it stands, a number in decimal; "" otherwise.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value& value = memberOrNull(node, key);
    if (value.isString()) return oneLine(value.asString());
    int64_t number = 0;
    // A value that integralValueIn accepts in the int64 range is written in decimal, so 30 becomes
    // "30". Booleans, objects, arrays and null all give an empty text.
    if (NRV::API::integralValueIn(value, INT64_MIN, INT64_MAX, number)) return std::to_string(number);
    return std::string();
}

std::string runtimePath(const char* name) { return Model::getRuntimeConfigDir() + name; }

void writeLineFile(const char* name, bool present, const std::vector<std::string>& lines) {
    const std::string path = runtimePath(name);
    // A switched-off file is removed rather than emptied. A file that is already absent (ENOENT)
    // is not a failure, and any other unlink error is only logged.
    if (!present) {
        if (::unlink(NRV::Paths::map(path).c_str()) != 0 && errno != ENOENT)
            NRV_LOG_WARNING("PPP| Cannot remove [%s]", path.c_str());
        return;
    }
    // Written anew, not added to.
    ConfigFile file(path, ConfigFile::LINES);
    for (const std::string& line : lines) file.appendLine(oneLine(line));
    file.save();
}

// The texts of the caller entries of one kind, in order.
std::vector<std::string> callerTexts(const Json::Value& callerIds, const std::string& kind, bool digitsAlone) {
    // CALLER texts go through digitsOnly, while SMS texts are kept as written, apart from the
    // line-break replacement done in writeLineFile.
    std::vector<std::string> texts;
    // A missing or non-array callerIds gives no lines, so a file that is switched on is still
    // written, only empty.
    if (!callerIds.isArray()) return texts;
    for (const Json::Value& entry : callerIds) {
        // Entries of another shape are left out.
        if (!memberOrNull(entry, KEY_TYPE).isString() || memberOrNull(entry, KEY_TYPE).asString() != kind) continue;
        if (!memberOrNull(entry, KEY_TEXT).isString()) continue;
        const std::string text = memberOrNull(entry, KEY_TEXT).asString();
        texts.push_back(digitsAlone ? NRV::API::digitsOnly(text) : text);
    }
    return texts;
}

}  // namespace

bool Ppp::doGenerateLegacyConfigs() {
    NRV_LOG_INFO("PPP doGenerateLegacyConfigs");
    // The model reads itself as JSON. A missing section comes back as null from memberOrNull, so
    // every key under it is written empty, "disable" or "0". This method returns true on every
    // path.
    const Json::Value& data = *this;
    const Json::Value& keepAlive = memberOrNull(data, KEY_KEEP_ALIVE);
    const Json::Value& dataRecv = memberOrNull(keepAlive, KEY_DATA_RECV);
    const Json::Value& wakeUpOnCall = memberOrNull(data, KEY_WAKE_UP_ON_CALL);
    const Json::Value& modem = memberOrNull(data, KEY_MODEM);

    bool dialOnDemand = isTrueMember(data, KEY_DIAL_ON_DEMAND);
    // Dial-on-demand is turned off in pass-through mode, as it is in PppController::doGet.
    if (System().getMode() == System::PPP_PASSTHROUGH) dialOnDemand = false;

    ConfigFile ppp0;
    // The file is loaded before it is changed, so keys this code does not set keep their values
    // between generations.
    ppp0.load(runtimePath(PPP0_FILE), ConfigFile::KEY_VALUE);
    ppp0["connect-timeout"] = textOf(data, KEY_CONNECT_TIMEOUT);
    ppp0["dial-on-demand"] = enabledWord(dialOnDemand);
    ppp0["host"] = textOf(keepAlive, KEY_HOSTNAME);
    ppp0["interval"] = textOf(keepAlive, KEY_PING_INTERVAL);
    ppp0["modem-protocol"] = Text::toLowerCase(textOf(data, KEY_PROTOCOL));
    ppp0["no-of-packet"] = textOf(keepAlive, KEY_ICMP_COUNT);
    ppp0["packet-size"] = textOf(keepAlive, KEY_PACKET_SIZE);
    ppp0["ping-type"] = Text::toLowerCase(textOf(keepAlive, KEY_TYPE));
    ppp0["ppp-apps"] = enabledWord(isTrueMember(data, KEY_ENABLED));
    ppp0["radio-reboot"] = enabledWord(isTrueMember(memberOrNull(keepAlive, KEY_RADIO_REBOOT), KEY_ENABLED));
    // For example, dataRecv {enabled:true, window:10} gives "10", and enabled:false gives "0"
    // whatever the window is.
    ppp0["recv-monitor"] = isTrueMember(dataRecv, KEY_ENABLED) ? textOf(dataRecv, KEY_WINDOW) : std::string("0");
    const std::string tcpPort = textOf(keepAlive, KEY_TCP_PORT);
    ppp0["tcp-port"] = tcpPort == "0" ? std::string() : tcpPort;
    ppp0["wakeup-call"] = enabledWord(isTrueMember(wakeUpOnCall, KEY_ENABLED));
    ppp0["wakeup-control"] = enabledWord(isTrueMember(wakeUpOnCall, KEY_FROM_LAN));
    ppp0["wakeup-delay"] = WAKEUP_DELAY;
    ppp0.save();

    ConfigFile s0;
    s0.load(runtimePath(S0_FILE), ConfigFile::KEY_VALUE);
    s0["baud-rate"] = textOf(modem, KEY_BAUD_RATE);
    // The list is written whole: numbers of a longer earlier list must not
    // outlive it.
    for (const std::string& key : s0.getMemberNames()) {
        if (key.rfind(INIT_STRING_PREFIX, 0) == 0) s0.removeMember(key);
    }
    const Json::Value& initStrings = memberOrNull(modem, KEY_INIT_STRINGS);
    if (initStrings.isArray()) {
        for (Json::ArrayIndex i = 0; i < initStrings.size(); ++i) {
            const Json::Value& element = initStrings[i];
            // Numbering starts at 1, so ["ATZ","ATE0"] gives init-string1=ATZ and
            // init-string2=ATE0. A non-string element becomes an empty value, which keeps the
            // later numbers in place.
            s0[INIT_STRING_PREFIX + std::to_string(i + 1)] = element.isString() ? oneLine(element.asString()) : "";
        }
    }
    s0["caller-acknowledge-string"] = textOf(wakeUpOnCall, KEY_ACK_STRING);
    s0.save();

    // The trace log is created before the line files are written.
    NRV::System::execute("touch", {NRV::Paths::map(TRACE_FILE)});

    const Json::Value& callerIds = memberOrNull(wakeUpOnCall, KEY_CALLER_IDS);
    // ringid exists, holding the single line "RING", only while onRing is true.
    writeLineFile(RING_FILE, isTrueMember(wakeUpOnCall, KEY_ON_RING), {RING});
    // Each of these files exists only while its switch is on, and then lists the texts of the
    // matching entries in callerIds order.
    writeLineFile(CALLER_FILE, isTrueMember(wakeUpOnCall, KEY_ON_CALLER_ID), callerTexts(callerIds, CALLER, true));
    writeLineFile(SMS_FILE, isTrueMember(wakeUpOnCall, KEY_ON_SMS), callerTexts(callerIds, SMS, false));
    return true;
}

}  // namespace GWX
}  // namespace NRV
