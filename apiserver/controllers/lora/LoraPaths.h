#pragma once
// Request paths of the LoRa controller that carry a value (an EUI, a page,
// a profile id): which object they address, and the 404 of a path that
// addresses nothing.
#include <string>

#include "session/Response.h"

namespace NRV {
namespace GWX {
namespace LoraPaths {

// The two record families read and removed by path: "lora/devices" and
// "lora/sessions", each followed by nothing or "/" and more.
struct Records {
    const char* pathWord;     // "devices", "sessions"
    const char* consoleWord;  // "device", "session"
    const char* tag;          // log tag of the reads
};
// The family of a path whose second word is exactly its path word; null for
// any other path ("lora/devicesX" included).
const Records* recordsOf(const std::string& path);

// 404 "path not found [<path>]".
void notFound(const std::string& path, API::Response& response);

}  // namespace LoraPaths
}  // namespace GWX
}  // namespace NRV
