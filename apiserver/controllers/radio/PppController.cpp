/*
 * Serves the "ppp" entry point over the "ppp" model through the generic Controller and adds three
 * rules to it. isSupported reports support only on devices with the cellular capability. doEdit
 * refuses, with a 400 and before the generic edit runs, a "protocol" of PPP or WWAN that the
 * device lacks. doGet rewrites a successful read in PPP pass-through mode so that dial-on-demand
 * reads as false, which matches what doGenerateLegacyConfigs writes in that mode.
 */
#include "controllers/radio/PppController.h"

#include "controllers/radio/PppKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using namespace PppKeys;

// The entry point and the model name both come from PppKeys, and both are "ppp".
PppController::PppController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

PppController::~PppController() = default;

bool PppController::doGet(const std::string& path, const Json::Value& request) {
    // The generic read runs first. Its return value is passed back unchanged on every path, and
    // only its stored result is rewritten.
    const bool done = Controller::doGet(path, request);
    if (!response.isSuccess() || response.getResult().isNull()) return done;
    if (System().getMode() != System::PPP_PASSTHROUGH) return done;
    Json::Value result = response.getResult();
    // A result object that findMember shows to hold dialOnDemand gets it forced to false. A bare
    // boolean is treated as that member only when the path text contains "dialOnDemand", so a read
    // of that member answering true is answered false.
    if (result.isObject() && NRV::API::findMember(result, KEY_DIAL_ON_DEMAND) != nullptr) {
        result[KEY_DIAL_ON_DEMAND] = false;
    } else if (result.isBool() && path.find(KEY_DIAL_ON_DEMAND) != std::string::npos) {
        result = false;
    }
    response.setResult(result);
    return done;
}

bool PppController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    const System system;
    // The protocol is taken only from an object body with a string "protocol". Any other body
    // leaves it empty, so neither refusal matches and the generic edit decides.
    const Json::Value* protocol = data.isObject() ? NRV::API::findMember(data, KEY_PROTOCOL) : nullptr;
    const std::string requested = protocol != nullptr && protocol->isString() ? protocol->asString() : std::string();
    // For example, "WWAN" on a device without CAPABILITY_CELL_WWAN passes this check, fails the
    // next one, gets a 400, and the model is never edited.
    if (!system.hasCapability(SystemRecord::CAPABILITY_CELL_PPP) && requested == PROTOCOL_PPP) {
        response.setError("Protocol PPP not supported by this modem model", 400);
        return false;
    }
    if (!system.hasCapability(SystemRecord::CAPABILITY_CELL_WWAN) && requested == PROTOCOL_WWAN) {
        response.setError("Protocol WWAN not supported by this modem model", 400);
        return false;
    }
    return Controller::doEdit(path, data, request);
}

bool PppController::isSupported(const std::string&, const Json::Value&) {
    return System().hasCapability(SystemRecord::CAPABILITY_CELL);
}

}  // namespace GWX
}  // namespace NRV
