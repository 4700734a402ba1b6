#pragma once
// The recipients of an outgoing SMS: phone numbers as people write them,
// reduced to the digits and "+" the radio dials.
#include <cstddef>
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {
namespace SmsRecipients {

const std::size_t MAX_RECIPIENTS = 100;
const std::size_t MAX_LENGTH = 25;

// The number without blanks, line breaks, "-", "." and parentheses.
std::string normalise(const std::string& given);

// Checks a request's "recipients" and gives their normalised numbers in
// order. False with the refusal text (answered with 403) at the first
// problem; nothing is given then.
bool check(const Json::Value& recipients, std::vector<std::string>& numbers, std::string& error);

}  // namespace SmsRecipients
}  // namespace GWX
}  // namespace NRV
