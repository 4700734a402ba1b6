// Pings: "ping" hands a ping with notification to ping_notify in the
// background; the continuous ping is its service script's business. runPing
// runs the ping program and waits for it (the SMS ping uses it).
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/PingOutput.h"
#include "controllers/monitoring/StatisticsController.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

// Started in the background with its output thrown away; it takes five positional arguments:
// address, count, size, interface and the don't-fragment flag.
const char* const PING_NOTIFY_TOOL = "ping_notify";
// Called with "start" followed by four values, or with "stop" alone.
const char* const CONTINUOUS_PING_SCRIPT = "/etc/init.d/continuous-ping";
// Statistics path whose "enabled" member isPingRunning reads to decide whether a ping is already
// going.
const char* const PING_STATUS_PATH = "stats/service/ping";
const char* const NOT_AN_OBJECT = "Data must be an object";

// The range texts below write these limits out again by hand, so a change here must also be made
// there.
const unsigned MAX_PING_COUNT = 120;
const unsigned MAX_PING_SIZE = 65507;
// The most of the stop script's answer that is passed on.
const std::size_t STOP_SUMMARY_LIMIT = 511;

// Used for "count" only; the 1 - 120 in the text is MAX_PING_COUNT written out.
std::string countRangeText(const std::string& member) {
    return "[" + member + "] is not valid. Range is 1 - 120.";
}

// Used for both "size" and "packetSize"; 65507 is MAX_PING_SIZE written out.
std::string sizeRangeText(const std::string& member) {
    return "[" + member + "] is not valid. Range is 0 - 65507.";
}

// A checked member's text: numbers in decimal, booleans "true"/"false",
// "" when absent.
std::string memberText(const Json::Value& data, const char* key) {
    // A number is cut to a whole value through uint64_t, so 3.7 gives "3"; arrays and objects give
    // "".
    const Json::Value* member = API::findMember(data, key);
    if (member == nullptr || member->isNull()) return std::string();
    if (member->isBool()) return member->asBool() ? "true" : "false";
    if (member->isNumeric()) return Text::format(static_cast<uint64_t>(member->asDouble()));
    return member->isString() ? member->asString() : std::string();
}

// The address checker lets the empty text through; a ping needs a host.
bool checkPingAddress(const Json::Value& data, int32_t& code, std::string& error) {
    // The shared checker runs first so that, when it fails, its own code and text are the ones
    // reported.
    if (!API::checkIpOrDomain(data, "ip", code, error)) return false;
    if (!memberText(data, "ip").empty()) return true;
    code = 400;
    // Appended rather than assigned, the same way the shared checkers add to `error`.
    error += "[ip] is not a valid ip address or domain name";
    return false;
}

// Up to `limit` bytes of what a background program prints.
std::string readOutput(int fd, std::size_t limit) {
    std::string output;
    char buffer[512];
    // Stops at end of file or on a read error (count 0 or below) as well as at the limit.
    while (output.size() < limit) {
        // Each read asks for at most the space left, so the result never goes past `limit`: with
        // 511 the first read asks for 511 bytes, not the full 512 of the buffer.
        const ssize_t count = ::read(fd, buffer, std::min(sizeof(buffer), limit - output.size()));
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return output;
}

bool isPingRunning() {
    // Asks as the admin role with an empty object; only a boolean true in "enabled" counts, so a
    // missing or non-boolean member means not running.
    StatisticsController statistics;
    const NRV::API::Response& status =
        statistics.get(NRV::API::UserRole::admin(), PING_STATUS_PATH, Json::Value(Json::objectValue));
    const Json::Value& enabled = status.getResult()["enabled"];
    return enabled.isBool() && enabled.asBool();
}

}  // namespace

// Checks run in this order: already running, then object, address, interface, count, size,
// doNotFragment; the first failure sets the error and returns. On success no result is set here.
void CommandController::pingHost(const Json::Value& data, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Ping");
    // This comes before any check of the data, so a running ping turns away even a malformed
    // request.
    if (isPingRunning()) {
        response.setError("Ping is already running", 400);
        return;
    }
    if (!data.isObject()) {
        response.setError(NOT_AN_OBJECT, 400);
        return;
    }
    int32_t code = 200;
    std::string error;
    if (!checkPingAddress(data, code, error) || !API::checkInterfaceName(data, "interface", code, error)) {
        response.setError(error, static_cast<uint32_t>(code));
        return;
    }
    if (!API::checkUInt(data, "count", code, error)) {
        response.setError(error, static_cast<uint32_t>(code));
        return;
    }
    const unsigned count = data["count"].asUInt();
    // Both ends are inclusive: 0 and 121 are refused, 1 and 120 pass.
    if (count < 1 || count > MAX_PING_COUNT) {
        response.setError(countRangeText("count"), 400);
        return;
    }
    if (!API::checkUInt(data, "size", code, error)) {
        response.setError(error, static_cast<uint32_t>(code));
        return;
    }
    const unsigned size = data["size"].asUInt();
    // There is no lower bound beyond the unsigned type, so a size of 0 passes.
    if (size > MAX_PING_SIZE) {
        response.setError(sizeRangeText("size"), 400);
        return;
    }
    if (!API::checkBool(data, "doNotFragment", code, error)) {
        response.setError(error, static_cast<uint32_t>(code));
        return;
    }
    // Word to Linux name to bridge: "ANY" gives "", and bridgeInterfaceName hands "" back
    // unchanged.
    const std::string interfaceName = bridgeInterfaceName(pingInterfaceName(data["interface"].asString()));
    // Every value is quoted: an empty interface becomes '', so that the tool
    // still gets its five arguments.
    const std::string line =
        System::shellCommand(PING_NOTIFY_TOOL, {data["ip"].asString(), Text::format(count), Text::format(size),
                                                interfaceName, data["doNotFragment"].asBool() ? "true" : "false"}) +
        " > /dev/null 2>&1 &";
    NRV_LOG_INFO("[CMDCTRLR] CmdPing: COMMAND: %s", NRV::Text::forLog(line).c_str());
    // The trailing "&" puts the tool in the background, so the call comes back at once; its status
    // is not read, and the answer does not depend on how the ping goes.
    System::runShell(line);
}

// Unlike pingHost, this does no already-running check, and packetSize and doNotFragment are
// optional; an absent one reaches the script as "" through memberText.
void CommandController::startContinuousPing(const Json::Value& data, const Json::Value&, const std::string&) {
    if (!data.isObject()) {
        response.setError(NOT_AN_OBJECT, 400);
        return;
    }
    int32_t code = 200;
    std::string error;
    if (!checkPingAddress(data, code, error) || !API::checkInterfaceName(data, "interface", code, error)) {
        response.setError(error, static_cast<uint32_t>(code));
        return;
    }
    // Only checked when present; with no lower bound here, 0 passes.
    if (data.isMember("packetSize")) {
        if (!API::checkUInt(data, "packetSize", code, error)) {
            response.setError(error, static_cast<uint32_t>(code));
            return;
        }
        if (data["packetSize"].asUInt() > MAX_PING_SIZE) {
            response.setError(sizeRangeText("packetSize"), 400);
            return;
        }
    }
    if (data.isMember("doNotFragment") && !API::checkBool(data, "doNotFragment", code, error)) {
        response.setError(error, static_cast<uint32_t>(code));
        return;
    }
    // memberText is used because "interface" may be absent: "" is not in the word table, so it
    // stays "" through both mappings.
    const std::string interfaceName = bridgeInterfaceName(pingInterfaceName(memberText(data, "interface")));
    System::BackgroundProcess script;
    const bool started = System::executeBackground(
        CONTINUOUS_PING_SCRIPT,
        {"start", memberText(data, "ip"), interfaceName, memberText(data, "packetSize"), memberText(data, "doNotFragment")},
        script);
    // Both conditions are needed: the script must start, and closing it must give status 0.
    if (!started || System::closeBackground(script) != 0) {
        NRV_LOG_ERROR("[CMDCTRLR] Failed to start continuous ping");
        response.setError("Failed to start continuous ping", 400);
    }
}

// The script's output is read before closeBackground is called, so the summary is collected while
// the output descriptor is still open.
void CommandController::stopContinuousPing(const Json::Value&, const Json::Value&, const std::string&) {
    System::BackgroundProcess script;
    if (!System::executeBackground(CONTINUOUS_PING_SCRIPT, {"stop"}, script)) {
        response.setError("Failed to stop continuous ping", 400);
        return;
    }
    Json::Value result(Json::objectValue);
    result["summary"] = readOutput(script.outputFd, STOP_SUMMARY_LIMIT);
    // The summary is set first; when the close then gives a non-zero status, the error is set on
    // top of the same response.
    response.setResult(result);
    if (System::closeBackground(script) != 0) response.setError("Failed to stop continuous ping", 400);
}

// Builds one shell line with the interface and address quoted, for example size 56, timeout 2,
// count 3 and no don't-fragment giving "ping -v -s 56 -W 2 -c 3" plus the quoted address and "
// 2>&1". "-I" is added only for a non-empty interface, and "-M do" only when doNotFragment is set.
Json::Value CommandController::runPing(const std::string& address, const std::string& interfaceName, unsigned size,
                                       unsigned count, unsigned timeoutSeconds, bool doNotFragment) {
    std::string line = "ping -v";
    if (!interfaceName.empty()) line += " -I " + System::shellQuote(interfaceName);
    if (doNotFragment) line += " -M do";
    line += " -s " + Text::format(size) + " -W " + Text::format(timeoutSeconds) + " -c " + Text::format(count) + " " +
            System::shellQuote(address) + " 2>&1";
    NRV_LOG_INFO("[CMDCTRLR] Ping: COMMAND: %s", NRV::Text::forLog(line).c_str());
    std::string output;
    // The exit status is only logged; what comes back depends on the output alone.
    const int status = System::runShell(line, output);
    NRV_LOG_DEBUG("[CMDCTRLR] Ping: PING RESULT[%d]:\n%s", status, NRV::Text::forLog(output).c_str());
    // Only output that is completely empty gets this error with the command line in it; anything
    // else is parsed, error text included.
    if (output.empty()) {
        Json::Value failed(Json::objectValue);
        failed["error"] = "ping command [" + line + "] failed";
        return failed;
    }
    Json::Value result = parsePingOutput(fromPingHeader(output));
    // The bridged interface name actually used is reported back, not the word the caller sent.
    if (!interfaceName.empty()) result["interface"] = interfaceName;
    return result;
}

}  // namespace GWX
}  // namespace NRV
