// The strict JSON reader on arbitrary text: it must never crash or throw,
// and whatever it accepts must read back the same once written out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/json.h>

#include "nrv/StrictJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    Json::Value value;
    std::string errors;
    if (!NRV::parseStrictJson(begin, begin + size, value, errors)) return 0;

    const std::string written = value.toStyledString();
    Json::Value again;
    if (!NRV::parseStrictJson(written, again, errors) || again != value) std::abort();
    return 0;
}
