#include "Database/ColumnText.h"

#include <memory>
#include "nrv/DefaultJson.h"

namespace ColumnText {

int32_t rowId(const std::string& text) { return static_cast<int32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

int64_t integer(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

bool boolean(const std::string& text) { return integer(text) != 0; }

Json::Value json(const std::string& text) {
    Json::Value value;
    if (text.empty()) return value;
    // A parse error is not reported: the value keeps what was read before it.
    NRV::parseJson(text, value);
    return value;
}

void readNullable(Nullable<float>& field, const std::string& text) {
    if (!text.empty()) field.setValue(std::strtof(text.c_str(), nullptr));
}

}  // namespace ColumnText
