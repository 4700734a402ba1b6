/*
 * The policy model accepts only a "policy" string within 60000 characters. Its controller lets
 * operation 0 through for any role and hands every other operation to the base controller's check.
 */
#include "controllers/network/Policy.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "policy";
const char* const KEY_POLICY = "policy";
const uint32_t MAX_POLICY_LENGTH = 60000;
const uint8_t OPERATION_READ = 0;

}  // namespace

Policy::Policy() : Model(Builder(NAME, NAME).resolveDefaults()) {}

// Unlike the default constructor, the given data becomes the defaults with no resolveDefaults
// step.
Policy::Policy(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

Policy::~Policy() = default;

bool Policy::doValidate() { return validateString(KEY_POLICY, MAX_POLICY_LENGTH); }

PolicyController::PolicyController() : Controller(Builder(NAME, NAME).build()) {}

PolicyController::~PolicyController() = default;

bool PolicyController::isPermitted(uint8_t operation, const NRV::API::UserRole& role, const std::string& path,
                                   const Json::Value& request) {
    if (operation == OPERATION_READ) return true;
    return Controller::isPermitted(operation, role, path, request);
}

}  // namespace GWX
}  // namespace NRV
