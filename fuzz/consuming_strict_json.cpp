// The strict JSON reader that decodes long strings in the text's own buffer,
// on arbitrary text, with every string counted as long: it must answer as
// the plain strict reader does, value and error text alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/json.h>

#include "nrv/StrictJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value expected;
    std::string expectedErrors;
    const bool accepted = NRV::parseStrictJson(text, expected, expectedErrors);

    Json::Value value;
    std::string errors;
    if (NRV::parseStrictJsonConsuming(std::move(text), value, errors, 0) != accepted) std::abort();
    if (errors != expectedErrors || !text.empty()) std::abort();
    if (accepted && !(value == expected)) std::abort();
    return 0;
}
