/*
 * Route model over the array collection "routes" keyed by "name", and the controller for entry
 * point "routes" built on that model.
 */
#include "controllers/network/Routes.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "route";
const char* const COLLECTION = "routes";
const char* const ENTRY_POINT = "routes";
const char* const KEY_NAME = "name";
const char* const KEY_IP = "ip";
const char* const KEY_MASK = "mask";
const char* const KEY_GATEWAY = "gateway";

}  // namespace

Route::Route() : Model(Builder(MODEL_NAME, COLLECTION).setArrayCollection(KEY_NAME).resolveDefaults()) {}

Route::Route(const Json::Value& data)
    : Model(Builder(MODEL_NAME, COLLECTION).setArrayCollection(KEY_NAME).setDefaults(data)) {}

Route::~Route() = default;

bool Route::doValidate() {
    // validateMask also writes the prefix length, which this check never uses.
    uint32_t prefixLength = 0;
    // Checks run as IP, gateway, mask, then name, and the first failure stops the rest.
    return validateIpAddress(KEY_IP) && validateIpAddress(KEY_GATEWAY) && validateMask(KEY_MASK, prefixLength) &&
           validateString(KEY_NAME, MAX_STRING_LENGTH);
}

RoutesController::RoutesController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

RoutesController::~RoutesController() = default;

}  // namespace GWX
}  // namespace NRV
