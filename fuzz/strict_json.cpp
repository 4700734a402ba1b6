// The strict JSON reader on arbitrary text: it must never crash or throw,
// and what it accepts, once written out, must read again.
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

    // Answers and saved files are written this way; they must stay readable.
    Json::Value again;
    if (!NRV::parseStrictJson(value.toStyledString(), again, errors)) std::abort();
    return 0;
}
