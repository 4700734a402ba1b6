/*
 * Runs the LoRa programs and board tools and turns what they report into API responses. Restarts
 * go through the radiocore init script with a trailing " &", so the shell returns once the script
 * is launched. Status and versions come from pidof, opkg and the programs' own --version output.
 * The FPGA upgrade stops the services, flashes an image with the IO tool, has the tool read the
 * device information again and reloads the database. A failed run is logged with its exit status
 * and output before the response gets its error.
 */
#include "controllers/lora/LoraMaintenance.h"

#include <cstdlib>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/SystemSettings.h"
#include "session/Application.h"

namespace NRV {
namespace GWX {
namespace LoraMaintenance {

namespace {

const char* const INIT_SCRIPT = "/etc/init.d/radiocore";
const char* const IO_TOOL = "nrv-io-sysfs";
const char* const FLASH_FOLDER = "/usr/lib/nrv-flash-binaries/";

// With background set, a zero status only means the script was launched, not that the action
// itself ended well.
std::string initLine(const char* action, bool background) {
    return NRV::System::shellCommand(INIT_SCRIPT, {action}) + (background ? " &" : "");
}

void logRunFailure(const char* tag, int status, const std::string& command, const std::string& output) {
    NRV_LOG_ERROR("%s Error Code [%d] while running cmd: %s", tag, status, NRV::Text::forLog(command).c_str());
    NRV_LOG_ERROR("%s Error String [%s]", tag, NRV::Text::forLog(output).c_str());
}

// The first process id of a program, 0 when it does not run.
Json::Value firstProcessId(const std::string& program) {
    std::string output;
    if (NRV::System::execute("pidof", {program}, output) != 0) return 0;
    // strtoll stops at the first space, so for "1234 987" only 1234 is kept.
    return static_cast<Json::Int64>(std::strtoll(Text::trim(output).c_str(), nullptr, 10));
}

Json::Value allProcessIds(const std::string& program) {
    std::string output;
    // When the program is not running the member is the number 0, not an empty array; otherwise it
    // lists every id pidof prints, e.g. "812 640" gives [812, 640].
    if (NRV::System::execute("pidof", {program}, output) != 0) return 0;
    Json::Value ids(Json::arrayValue);
    // Empty parts from repeated spaces are skipped.
    for (const std::string& part : Text::split(Text::trim(output), ' ')) {
        if (!part.empty()) ids.append(static_cast<Json::Int64>(std::strtoll(part.c_str(), nullptr, 10)));
    }
    return ids;
}

void addProgramVersion(const std::string& program, const char* member, Json::Value& versions) {
    std::string output;
    const int status = NRV::System::execute(program, {"--version"}, output);
    // A failing program is only logged and its member left out, so the other versions are still
    // answered.
    if (status != 0) {
        logRunFailure("[LORA-VERSION]", status, program + " --version", output);
        return;
    }
    const std::string version = reportedVersion(output);
    // An output without " - Version" adds nothing.
    if (!version.empty()) versions[member] = version;
}

// The request's "version" as text: a string or a whole number.
std::string versionText(const Json::Value& data) {
    if (!data.isObject() || !data.isMember("version")) return std::string();
    const Json::Value& version = data["version"];
    if (version.isString()) return version.asString();
    // A whole number such as 3 becomes "3"; negatives, fractions and other types give "", which
    // isFpgaVersion rejects.
    if (version.isUInt64()) return std::to_string(version.asUInt64());
    return std::string();
}

bool asksForSecondCard(const Json::Value& data) {
    // Only an "ap" numerically equal to 2 selects the second card; a missing "ap" or any other
    // value flashes the first card.
    return data.isObject() && data.isMember("ap") && data["ap"].isNumeric() && data["ap"].asDouble() == 2.0;
}

void startAgain() {
    // Brings the services back after a failed flash or init; its own failure is only logged,
    // because the caller's error is what gets answered.
    if (NRV::System::runShell(initLine("start", true)) != 0) NRV_LOG_ERROR("[LORA] Failed to start LoRa Services");
}

}  // namespace

void restart(API::Response& response) {
    if (NRV::System::runShell(initLine("restart", true)) != 0) {
        response.setError("Failed to restart LoRa Services", 500);
        return;
    }
    response.setSuccess();
}

bool restartIfServed() {
    // A device without the network-server capability has nothing to restart, and this counts as
    // success.
    if (!System().hasCapability(SystemRecord::CAPABILITY_LORA_NETWORK_SERVER)) return true;
    return NRV::System::runShell(initLine("restart", true)) == 0;
}

void answerStatus(API::Response& response) {
    Json::Value result(Json::objectValue);
    // The packet forwarder may run more than once and gets all its ids; the other programs get one
    // id or 0.
    result["radiocore"] = firstProcessId("radiocore");
    result["lora-packet-forwarder"] = allProcessIds("lora_pkt_fwd");
    result["kelpcore"] = firstProcessId("kelpcore");
    result["lora-basic-station"] = firstProcessId("station");
    response.setSuccess();
    response.setResult(result);
}

void answerVersions(API::Response& response) {
    std::string listing;
    const int status = NRV::System::execute("opkg", {"list-installed"}, listing);
    if (status != 0) {
        logRunFailure("[LORA-VERSION]", status, "opkg list-installed", listing);
        // Without the package listing nothing is answered, not even the program versions.
        response.setError("Failed to retrieve version info", 400);
        return;
    }
    Json::Value result(Json::objectValue);
    result["versions"] = packageVersions(listing);
    // result["versions"] is passed by reference, so the programs' versions join the package map.
    addProgramVersion("/opt/lora/radiocore", "radiocore-bin", result["versions"]);
    addProgramVersion("/opt/lora/kelpcore", "kelpcore-bin", result["versions"]);
    response.setSuccess();
    response.setResult(result);
}

void upgradeFpga(const Json::Value& data, API::Response& response) {
    const std::string version = versionText(data);
    // The character check also keeps "/" and spaces out, so the version can only name a file
    // inside FLASH_FOLDER.
    if (!isFpgaVersion(version)) {
        response.setError("[version] must be an FPGA version (letters, digits, \".\", \"_\" or \"-\")", 400);
        return;
    }
    const System system;
    // An access-point board is one whose hardware version text contains "BRSAP"; a missing or
    // non-text value counts as a gateway.
    const bool accessPoint = system.isMember(SystemRecord::KEY_HARDWARE_VERSION) &&
                             system[SystemRecord::KEY_HARDWARE_VERSION].isString() &&
                             system[SystemRecord::KEY_HARDWARE_VERSION].asString().find("BRSAP") != std::string::npos;
    // For version "1.2" on a gateway the image is FLASH_FOLDER + "brsgw-fpga-v1.2.hex".
    std::vector<std::string> flash = {"-l", "-i",
                                      FLASH_FOLDER + std::string(accessPoint ? "brsap" : "brsgw") + "-fpga-v" +
                                          version + ".hex"};
    // "-p 2" is appended to target the second card.
    if (asksForSecondCard(data)) flash.insert(flash.end(), {"-p", "2"});

    // The stop runs to its end: the card is not flashed under a running server.
    if (NRV::System::runShell(initLine("stop", false)) != 0) {
        response.setError("Failed to stop LoRa Services", 500);
        return;
    }
    std::string output;
    const int flashed = NRV::System::execute(IO_TOOL, flash, output);
    if (flashed != 0) {
        logRunFailure("[LORA]", flashed, std::string(IO_TOOL) + " " + Text::join(flash, " "), output);
        // The services are started again before answering, so a failed flash does not leave the
        // network server stopped.
        startAgain();
        response.setError("Failed to upgrade FPGA, error code: " + std::to_string(flashed), 500);
        return;
    }
    // Runs only after a good flash, to read the card's device information again.
    const int initialised = NRV::System::execute(IO_TOOL, {"init"}, output);
    if (initialised != 0) {
        logRunFailure("[LORA]", initialised, std::string(IO_TOOL) + " init", output);
        startAgain();
        response.setError("Failed initialize device info", 500);
        return;
    }
    Json::Value result(Json::objectValue);
    result["message"] = "Successfully upgraded FPGA";
    // Reached only when flash and init both succeeded; the services are not started again on this
    // path.
    Application::instance().loadDatabase();
    response.setSuccess();
    response.setResult(result);
}

bool isFpgaVersion(const std::string& version) {
    // An empty version is rejected; every character must be an ASCII letter or digit, ".", "_" or
    // "-".
    if (version.empty()) return false;
    for (const char c : version) {
        const bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letterOrDigit && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

Json::Value packageVersions(const std::string& listing) {
    Json::Value versions(Json::objectValue);
    for (const std::string& line : Text::split(listing, '\n')) {
        // Any line mentioning "lora" anywhere counts, and a later line of the same name overwrites
        // an earlier one.
        if (line.find("lora") == std::string::npos) continue;
        const std::vector<std::string> parts = Text::split(line, " - ");
        // For "lora-radiocore - 2.3.1" the member "lora-radiocore" gets "2.3.1"; anything after a
        // second " - " is dropped, and lines without the separator are skipped.
        if (parts.size() >= 2) versions[parts[0]] = parts[1];
    }
    return versions;
}

std::string reportedVersion(const std::string& output) {
    const std::string marker = " - Version";
    const std::size_t at = output.find(marker);
    if (at == std::string::npos) return std::string();
    // For "radiocore - Version 2.3.1\n" the text after the first marker, " 2.3.1\n", trims to
    // "2.3.1".
    return Text::trim(output.substr(at + marker.size()));
}

}  // namespace LoraMaintenance
}  // namespace GWX
}  // namespace NRV
