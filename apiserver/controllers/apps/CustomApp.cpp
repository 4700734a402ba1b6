/*
 * Validates a custom app request on the "customApp" model and the "customApps" collection, with
 * defaults resolved; the checks run in order, and the first failure ends validation with false.
 */
#include "controllers/apps/CustomApp.h"

#include "controllers/apps/CustomAppKeys.h"

namespace NRV {
namespace GWX {

CustomApp::CustomApp() : Model(Builder(CustomAppKeys::MODEL, CustomAppKeys::COLLECTION).resolveDefaults()) {}

CustomApp::~CustomApp() = default;

bool CustomApp::doValidate() {
    if (!validateString(CustomAppKeys::ID, MAX_STRING_LENGTH)) return false;
    if (!validateString(CustomAppKeys::NAME, MAX_STRING_LENGTH)) return false;
    if (!validateString(CustomAppKeys::VERSION, MAX_STRING_LENGTH)) return false;
    // A request without "config_ids" passes this step.
    if (isMember(CustomAppKeys::CONFIG_IDS) && !validateArray(CustomAppKeys::CONFIG_IDS)) return false;
    return true;
}

}  // namespace GWX
}  // namespace NRV
