/*
 * Maps a request path to one of two fixed record families by its leading "lora/<word>", and gives
 * the 404 answer used when a path addresses nothing.
 */
#include "controllers/lora/LoraPaths.h"

#include <nrv/Text.h>

namespace NRV {
namespace GWX {
namespace LoraPaths {

namespace {

const Records DEVICES = {"devices", "device", "[LORA-DEVICES]"};
const Records SESSIONS = {"sessions", "session", "[LORA-SESSIONS]"};

bool isFamily(const std::string& path, const Records& records) {
    const std::string base = std::string("lora/") + records.pathWord;
    // The trailing "/" keeps "lora/devicesX" out of the devices family, while
    // "lora/devices/page/2" still belongs to it.
    return path == base || Text::startsWith(path, base + "/");
}

}  // namespace

const Records* recordsOf(const std::string& path) {
    if (isFamily(path, DEVICES)) return &DEVICES;
    if (isFamily(path, SESSIONS)) return &SESSIONS;
    return nullptr;
}

void notFound(const std::string& path, API::Response& response) {
    response.setError("path not found [" + path + "]", 404);
}

}  // namespace LoraPaths
}  // namespace GWX
}  // namespace NRV
