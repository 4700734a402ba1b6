/*
 * Classifies jsoncpp values as numbers and extracts a whole number as a 64-bit integer within
 * bounds, whichever of the three numeric types holds it.
 */
#include "core/JsonNumbers.h"

#include <cmath>

namespace NRV {
namespace API {

bool isJsonNumber(const Json::Value& node) {
    const Json::ValueType type = node.type();
    return type == Json::intValue || type == Json::uintValue || type == Json::realValue;
}

bool integralValueIn(const Json::Value& node, int64_t low, int64_t high, int64_t& value) {
    switch (node.type()) {
    case Json::intValue: {
        const int64_t number = node.asInt64();
        if (number < low || number > high) return false;
        value = number;
        return true;
    }
    case Json::uintValue: {
        const uint64_t number = node.asUInt64();
        // Compared as unsigned to avoid sign conversion: a negative `high` admits no unsigned
        // value, and `low` matters only when positive.
        if (high < 0 || number > static_cast<uint64_t>(high) || (low > 0 && number < static_cast<uint64_t>(low)))
            return false;
        value = static_cast<int64_t>(number);
        return true;
    }
    case Json::realValue: {
        const double number = node.asDouble();
        // NaN, infinities and fractions fail: 5.0 gives 5, while 5.5 is rejected.
        if (!std::isfinite(number) || std::trunc(number) != number) return false;
        if (number < static_cast<double>(low) || number > static_cast<double>(high)) return false;
        value = static_cast<int64_t>(number);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace API
}  // namespace NRV
