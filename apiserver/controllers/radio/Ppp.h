#pragma once
// The cellular data-link settings (collection "ppp"): whether the link is
// up and over which protocol, dialling and authentication, keep-alive,
// network registration, wake-up by call or SMS and the advanced carrier
// configuration. The legacy synchronisation turns them into the files the
// link scripts read (inet_ppp0_config, inet_s0_config, ringid, callerid,
// smsid in the runtime configuration directory).
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Ppp : public Model {
public:
    // The stored collection.
    Ppp();
    // The given settings instead of the stored ones.
    explicit Ppp(const Json::Value& data);
    ~Ppp() override;

    // Element helpers: each checks the value first (no location in the
    // refusal) and appends it; the removes answer false for an index out of
    // range.
    bool addWakeUpOnCallInitString(const Json::Value& value);
    bool addModemInitString(const Json::Value& value);
    bool addModemCommand(const Json::Value& value);
    bool addCallerId(const Json::Value& value);
    bool removeWakeUpOnCallInitString(Json::ArrayIndex index);
    bool removeModemInitString(Json::ArrayIndex index);
    bool removeModemCommand(Json::ArrayIndex index);
    bool removeCallerId(Json::ArrayIndex index);
    void clearWakeUpOnCallInitStrings();
    void clearModemInitStrings();
    void clearModemCommands();
    void clearCallerIds();

    // Element checks; an index of 0 or more puts the element's location
    // ("[modem][commands][2] ") in front of the refusal.
    bool validateWakeUpOnCallInitString(const Json::Value& element, int index = -1);
    bool validateModemInitString(const Json::Value& element, int index = -1);
    bool validateModemCommand(const Json::Value& element, int index = -1);
    bool validateCallerId(const Json::Value& element, int index = -1);

    // The default layer's settings adapted to the radio (its type and model
    // from "cellctl") and to the device (WWAN in router mode when it can).
    Json::Value getDefaults() override;

protected:
    bool doValidate() override;
    bool doGenerateLegacyConfigs() override;

private:
    bool validateWakeUpOnCall(const Json::Value& node);
    bool validateAuthentication(const Json::Value& node);
    bool validateModem(const Json::Value& node);
    bool validateKeepAlive(const Json::Value& node);
    bool validateNetreg(const Json::Value& node);
    bool validateAdvancedCarrierConfig(const Json::Value& node);

    bool validateStringElement(const Json::Value& element, const std::string& section, const std::string& array,
                               int index);
    bool addElement(const std::string& section, const std::string& array, const Json::Value& value, bool valid);
    bool removeElement(const std::string& section, const std::string& array, Json::ArrayIndex index);
    void clearElements(const std::string& section, const std::string& array);
    // A member range check with its own refusal text.
    bool checkRange(const Json::Value& node, const std::string& key, unsigned low, unsigned high,
                    const std::string& refusal);
};

// "bad [key] property, out of range (low-high)."
std::string pppRangeRefusal(const std::string& key, unsigned low, unsigned high);

}  // namespace GWX
}  // namespace NRV
