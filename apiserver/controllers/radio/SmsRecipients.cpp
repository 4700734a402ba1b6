/*
 * Turns a request's "recipients" into dialable numbers. normalise strips the characters in
 * IGNORED. check refuses a null, empty, non-array or oversized list, a non-string entry, and an
 * entry that after stripping is empty, holds anything but digits and "+", or is longer than
 * MAX_LENGTH.
 */
#include "controllers/radio/SmsRecipients.h"

#include <nrv/JsonText.h>

namespace NRV {
namespace GWX {
namespace SmsRecipients {

namespace {

const char* const IGNORED = " \n\r-.()";
const char* const DIALLED = "0123456789+";

}  // namespace

std::string normalise(const std::string& given) {
    std::string number;
    for (char c : given) {
        // For example, "+1 (555) 010-9999" becomes "+15550109999".
        if (std::string(IGNORED).find(c) == std::string::npos) number.push_back(c);
    }
    return number;
}

bool check(const Json::Value& recipients, std::vector<std::string>& numbers, std::string& error) {
    numbers.clear();
    // An empty array gets the same answer as null.
    if (recipients.isNull() || (recipients.isArray() && recipients.empty())) {
        error = "No recipients specified. SMS cannot be sent.";
        return false;
    }
    if (!recipients.isArray()) {
        error = "SMS cannot be sent. Invalid recipient " + NRV::compactJson(recipients);
        return false;
    }
    // The count is checked before any entry is looked at.
    if (recipients.size() > MAX_RECIPIENTS) {
        error = "SMS cannot be sent. The maximum number of recipients allowed is " + std::to_string(MAX_RECIPIENTS);
        return false;
    }
    std::vector<std::string> checked;
    for (const Json::Value& recipient : recipients) {
        if (!recipient.isString()) {
            error = "SMS cannot be sent. Invalid recipient " + NRV::compactJson(recipient);
            return false;
        }
        const std::string given = recipient.asString();
        const std::string number = normalise(given);
        // Refusal messages quote the entry as given, not as stripped; " - " strips to empty and is
        // refused.
        if (number.empty() || number.find_first_not_of(DIALLED) != std::string::npos) {
            error = "SMS cannot be sent. Invalid recipient " + given;
            return false;
        }
        if (number.size() > MAX_LENGTH) {
            error = "SMS cannot be sent. The recipient number " + given +
                    "is too long. The maximum length of recipient allowed is " + std::to_string(MAX_LENGTH);
            return false;
        }
        checked.push_back(number);
    }
    // The swap happens only after every entry passed, so numbers stays empty on any refusal.
    numbers.swap(checked);
    return true;
}

}  // namespace SmsRecipients
}  // namespace GWX
}  // namespace NRV
