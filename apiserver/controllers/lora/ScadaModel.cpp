/*
 * Checks the stored SCADA settings before they are accepted. "sensors" must be an object with an
 * unsigned "defaultTtl", and "bacnetOut" must describe the BACnet device object and its IP data
 * link. The first failed rule stops the check with code 400. The BACnet identity values are
 * checked only while the IP link is enabled.
 */
#include "controllers/lora/ScadaModel.h"

#include <nrv/Logger.h>

namespace NRV {
namespace GWX {

namespace {

const char* const SENSORS = "sensors";
const char* const BACNET_OUT = "bacnetOut";

}  // namespace

Scada::Scada() : Model(Builder("scada", "scada").resolveDefaults()) {}

bool Scada::complain(const std::string& member, const std::string& complaint) {
    // Each complaint starts with "]", so member "apduRetries" yields "[apduRetries] must be a
    // positive integer.".
    const std::string text = "[" + member + complaint;
    NRV_LOG_ERROR("[Scada] %s", text.c_str());
    return fail(text, 400);
}

bool Scada::doValidate() {
    if (!validateObject(SENSORS) || !validateUIntIn((*this)[SENSORS], "defaultTtl")) return false;
    if (!validateObject(BACNET_OUT)) return false;
    return checkBacnetOut((*this)[BACNET_OUT]);
}

bool Scada::checkBacnetOut(const Json::Value& bacnet) {
    if (!validateUIntIn(bacnet, "apduRetries")) return false;
    // The retry count and the timeout must be non-zero even when the IP link is disabled.
    if (bacnet["apduRetries"].asUInt() == 0) return complain("apduRetries", "] must be a positive integer.");
    if (!validateUIntIn(bacnet, "apduTimeout")) return false;
    if (bacnet["apduTimeout"].asUInt() == 0) return complain("apduTimeout", "] must be at least 1 second.");
    if (!validateStringIn(bacnet, "description", 64) || !validateStringIn(bacnet, "location", 64) ||
        !validateStringIn(bacnet, "modelName", 32) || !validateUIntIn(bacnet, "objectIdentifier") ||
        !validateStringIn(bacnet, "objectName", 250) || !validateUIntIn(bacnet, "vendorIdentifier") ||
        !validateStringIn(bacnet, "vendorName", 64))
        return false;
    if (!validateObjectIn(bacnet, "datalink")) return false;
    const Json::Value& datalink = bacnet["datalink"];
    if (!validateObjectIn(datalink, "ip")) return false;
    const Json::Value& ip = datalink["ip"];
    if (!validateBoolIn(ip, "enabled") || !validatePortIn(ip, "port") || !validateInterfaceNameIn(ip, "interface"))
        return false;
    // With the link disabled the identity values below are not checked, so an objectIdentifier of
    // 0 or an empty objectName then passes.
    if (!ip["enabled"].asBool()) return true;

    const uint32_t objectIdentifier = bacnet["objectIdentifier"].asUInt();
    // Example: 1 and 4194302 pass; 0 and 4194303 fail.
    if (objectIdentifier < 1 || objectIdentifier > MAX_OBJECT_IDENTIFIER)
        return complain("objectIdentifier", "] is not valid. This field can be set to a value between 1 and " +
                                                std::to_string(MAX_OBJECT_IDENTIFIER));
    if (bacnet["vendorIdentifier"].asUInt() == 0) return complain("vendorIdentifier", "] is not valid.");
    if (bacnet["objectName"].asString().empty()) return complain("objectName", "] must not be empty.");
    if (bacnet["vendorName"].asString().empty()) return complain("vendorName", "] must not be empty.");
    return true;
}

}  // namespace GWX
}  // namespace NRV
