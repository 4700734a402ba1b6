#pragma once
// Range tests on JSON numbers that do not depend on how jsoncpp happened to
// store them (signed, unsigned or real): 5, 5u and 5.0 are the same integer.
#include <cstdint>

#include <json/json.h>

namespace NRV {
namespace API {

// A signed, unsigned or real number (bools are not numbers here).
bool isJsonNumber(const Json::Value& node);

// True when `node` is a number whose value is an integer from `low` to
// `high`; the value goes to `value`.
bool integralValueIn(const Json::Value& node, int64_t low, int64_t high, int64_t& value);

}  // namespace API
}  // namespace NRV
