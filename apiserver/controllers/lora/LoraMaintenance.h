#pragma once
// The LoRa controller's work on the network-server processes and packages
// rather than its data: restart, process status, installed versions and the
// FPGA upgrade of the LoRa accessory card.
#include <string>

#include <json/json.h>

#include "session/Response.h"

namespace NRV {
namespace GWX {
namespace LoraMaintenance {

// POST lora/restart: restarts the network server in the background.
void restart(API::Response& response);
// The same for "apply": "now", on devices with a network server; true when
// nothing had to run or the restart was started.
bool restartIfServed();
// GET lora/status: the process ids of the LoRa programs, 0 when one does
// not run.
void answerStatus(API::Response& response);
// GET lora/versions: the installed LoRa packages and the versions the
// network-server and cloud-relay programs report.
void answerVersions(API::Response& response);
// POST lora/upgradeFpga {"version", "ap"}: stops the network server and
// flashes the image of that version; the server is started again when the
// flash or the device information read after it fails.
void upgradeFpga(const Json::Value& data, API::Response& response);

// Whether an FPGA version names an image file: letters, digits, ".", "_"
// and "-" only.
bool isFpgaVersion(const std::string& version);
// The versions of `opkg list-installed` lines ("name - version") that
// mention "lora"; a later line of the same name wins.
Json::Value packageVersions(const std::string& listing);
// The text after " - Version" of a program's --version output, trimmed; ""
// when it has none.
std::string reportedVersion(const std::string& output);

}  // namespace LoraMaintenance
}  // namespace GWX
}  // namespace NRV
