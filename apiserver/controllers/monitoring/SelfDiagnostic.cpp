/*
 * Validates the self-diagnostic settings: three sections (resource overuse, security violation and
 * flash-memory violation) must each be an object whose members have the right types. The checks
 * run in that order and stop at the first failing member, whose message names the section and the
 * member. The controller serves the entry point with the base Controller's steps.
 */
#include "controllers/monitoring/SelfDiagnostic.h"

#include <string>

namespace NRV {
namespace GWX {

namespace {

const char* const RESOURCE_OVERUSE = "resourceOveruse";
const char* const SECURITY_VIOLATION = "securityViolation";
const char* const FLASH_MEMORY_VIOLATION = "flashMemoryViolation";

}  // namespace

SelfDiagnostic::SelfDiagnostic() : Model(Builder("selfDiagnostic", "selfDiagnostic").resolveDefaults()) {}

// The given data is set as defaults and then resolved.
SelfDiagnostic::SelfDiagnostic(const Json::Value& data)
    : Model(Builder("selfDiagnostic", "selfDiagnostic").setDefaults(data).resolveDefaults()) {}

SelfDiagnostic::~SelfDiagnostic() = default;

bool SelfDiagnostic::doValidate() {
    // Each section is checked to be an object before it is indexed, and && stops at the first
    // failure, so a bad resource overuse section hides any later error.
    return validateObject(RESOURCE_OVERUSE) && validateResourceOveruse((*this)[RESOURCE_OVERUSE]) &&
           validateObject(SECURITY_VIOLATION) && validateSecurityViolation((*this)[SECURITY_VIOLATION]) &&
           validateObject(FLASH_MEMORY_VIOLATION) && validateFlashMemoryViolation((*this)[FLASH_MEMORY_VIOLATION]);
}

// Each section reports its first bad member in its own words (the trailing
// blank belongs to the text the clients know).
bool SelfDiagnostic::validateResourceOveruse(const Json::Value& section) {
    const std::string prefix = "Self-Diagnostic Resource Overuse settings ";
    for (const char* member : {"enabled", "rebootDevice"}) {
        // For example, a non-boolean "rebootDevice" fails with "Self-Diagnostic Resource Overuse
        // settings rebootDevice are not valid ".
        if (!validateBoolIn(section, member)) return fail(prefix + member + " are not valid ");
    }
    return true;
}

bool SelfDiagnostic::validateSecurityViolation(const Json::Value& section) {
    const std::string prefix = "Self-Diagnostic Security Violation settings ";
    for (const char* member : {"enabled", "disableUserFirewallRules", "disableWans"}) {
        if (!validateBoolIn(section, member)) return fail(prefix + member + " are not valid ");
    }
    return true;
}

bool SelfDiagnostic::validateFlashMemoryViolation(const Json::Value& section) {
    const std::string prefix = "Self-Diagnostic Flash Memory Violation settings ";
    if (!validateBoolIn(section, "enabled")) return fail(prefix + "enabled are not valid ");
    // The interval must be an unsigned integer; its range is not checked here.
    if (!validateUIntIn(section, "interval")) return fail(prefix + "interval are not valid ");
    for (const char* member : {"disableUserFirewallRules", "disableWans"}) {
        if (!validateBoolIn(section, member)) return fail(prefix + member + " are not valid ");
    }
    return true;
}

SelfDiagnosticController::SelfDiagnosticController()
    : Controller(Builder("selfDiagnostic", "selfDiagnostic").build()) {}

SelfDiagnosticController::~SelfDiagnosticController() = default;

}  // namespace GWX
}  // namespace NRV
