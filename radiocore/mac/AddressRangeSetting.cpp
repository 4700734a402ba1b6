/*
 * Reads the configured DevAddr range from the top-level "addressRange" object. Each of "start" and
 * "end" is parsed from hex text when present; otherwise the full-range default from
 * NetworkAddressRange is kept.
 */
#include "AddressRangeSetting.h"

#include "ConfigValues.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

constexpr std::size_t DEVADDR_BYTES = 4;

// A bound when the member is a text; other types count as missing.
bool readBound(const Json::Value& range, const char* key, uint32_t& bound) {
    const Json::Value* value = range.find(key, key + std::char_traits<char>::length(key));
    if (value == nullptr || !value->isString()) return false;
    // The text is read as a four-byte hex value. contains() masks only the device address, not
    // these bounds.
    bound = static_cast<uint32_t>(hexToUint64(value->asString(), DEVADDR_BYTES));
    return true;
}

}  // namespace

NetworkAddressRange configuredAddressRange() {
    NetworkAddressRange range;
    const Json::Value* setting = ConfigValues::topMember("addressRange");
    // A missing or non-object setting returns the default full range, marked valid.
    if (setting == nullptr || !setting->isObject()) return range;
    readBound(*setting, "start", range.start);
    readBound(*setting, "end", range.end);
    // Equal bounds are accepted and give a one-address range. Reversed bounds are only logged and
    // flagged.
    if (range.start > range.end) {
        NRV_LOG_WARNING("Address range start %08x is above its end %08x", range.start, range.end);
        range.valid = false;
    }
    return range;
}
