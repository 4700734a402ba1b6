/*
 * Validates the "eventlog" model: a severity level from the settable list, and an array of remote
 * syslog targets that validateRemote checks one by one. The first check that refuses ends
 * validation with false, leaving the error as that check set it.
 */
#include "controllers/monitoring/Eventlog.h"

#include <string>
#include <vector>

#include "core/FieldValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const SEVERITY_LEVEL = "severityLevel";
const char* const REMOTE = "remote";
const uint32_t ALIAS_MAXIMUM_LENGTH = 32;
const uint32_t DESCRIPTION_MAXIMUM_LENGTH = 1024;

// DEBUG is shown in the event log but is no level to set.
const std::vector<std::string>& severityOptions() {
    static const std::vector<std::string> options = {"EMERGENCY", "ALERT",  "CRITICAL",     "ERROR",
                                                     "WARNING",   "NOTICE", "INFORMATIONAL"};
    return options;
}

}  // namespace

// The default constructor works on the stored collection, and the other on the given data used as
// defaults. Both resolve defaults before any validation.
Eventlog::Eventlog() : Model(Builder("eventlog", "eventlog").resolveDefaults()) {}

Eventlog::Eventlog(const Json::Value& data)
    : Model(Builder("eventlog", "eventlog").setDefaults(data).resolveDefaults()) {}

bool Eventlog::doValidate() {
    if (!validateString(SEVERITY_LEVEL, MAX_STRING_LENGTH) ||
        !NRV::API::checkOption(*this, SEVERITY_LEVEL, severityOptions(), errorCode, errorText) ||
        !validateArray(REMOTE)) {
        return false;
    }
    const Json::Value& remote = (*this)[REMOTE];
    // Remotes are checked in array order and the first bad one stops the loop. Its index appears
    // in the "is not object" message.
    for (Json::ArrayIndex i = 0; i < remote.size(); ++i) {
        if (!validateRemote(remote[i], i)) return false;
    }
    return true;
}

bool Eventlog::validateRemote(const Json::Value& target, Json::ArrayIndex index) {
    using namespace NRV::API;
    if (!target.isObject()) return fail("remotes : " + std::to_string(index) + " - is not object.");
    // Alias and host are first checked for type and form, then refused when empty. The port
    // follows, then the remote's own severity level from the same list, then a description of up
    // to 1024 characters.
    if (!checkString(target, "alias", ALIAS_MAXIMUM_LENGTH, errorCode, errorText)) return false;
    if (target["alias"].asString().empty()) return fail("alias is empty");
    if (!checkIpOrDomain(target, "host", errorCode, errorText)) return false;
    if (target["host"].asString().empty()) return fail("host is empty");
    return checkPort(target, "port", errorCode, errorText) &&
           checkString(target, SEVERITY_LEVEL, MAX_STRING_LENGTH, errorCode, errorText) &&
           checkOption(target, SEVERITY_LEVEL, severityOptions(), errorCode, errorText) &&
           checkString(target, "description", DESCRIPTION_MAXIMUM_LENGTH, errorCode, errorText);
}

}  // namespace GWX
}  // namespace NRV
