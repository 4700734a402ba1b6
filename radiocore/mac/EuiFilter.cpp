/*
 * Tells whether an EUI matches a JSON filter list of single EUI strings or two-string [first,
 * last] ranges with both ends included; a non-array list matches nothing.
 */
#include "Lora/Provisioning.h"

namespace Lora {
namespace {

bool readEui(const Json::Value& value, uint64_t& eui) {
    if (!value.isString()) return false;
    eui = EUI(value.asString()).value();
    return true;
}

}  // namespace

bool matchesFilterList(const EUI& eui, const Json::Value& list) {
    if (!list.isArray()) return false;
    for (const Json::Value& entry : list) {
        uint64_t first = 0;
        uint64_t last = 0;
        if (entry.isArray() && entry.size() == 2) {
            // A range with a non-string end is skipped rather than failing the whole list.
            if (!readEui(entry[0u], first) || !readEui(entry[1u], last)) continue;
            if (eui.value() >= first && eui.value() <= last) return true;
        } else if (readEui(entry, first) && eui.value() == first) {
            return true;
        }
    }
    return false;
}

}  // namespace Lora
