#pragma once
// The SMS settings (collection "sms"): whether SMS is on, how many received
// and sent messages are kept, how often a failed message is resent, and the
// remote SMS commands with their password and whitelist.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class SMS : public Model {
public:
    // The stored collection.
    SMS();
    // The given settings instead of the stored ones.
    explicit SMS(const Json::Value& data);
    ~SMS() override;

    // The default layer's settings with the password texts filled in.
    Json::Value getDefaults() override;

    // Fills "smsCommands"."password"."defaultText" from the last six
    // characters of the radio's IMEI ("cellctl --imei"; kept as it is when
    // the tool fails) and "text" with the password in use.
    static void applyPasswordTexts(Json::Value& settings);
    // Whether any of the command switches is on.
    static bool anyCommandEnabled(const Json::Value& commands);
    // A stored unsigned setting ("sentLimit", ...); 0 when unset or not a
    // number.
    static uint32_t storedLimit(const std::string& key);

    // The limits the controller enforces on a PUT.
    static const uint32_t MAX_KEPT = 1000;
    static const uint32_t MAX_RESENDS = 10;

protected:
    // Also keeps "smsCommands"."enabled" in step with the switches, so a
    // change that turns a command on must come with a password or
    // whitelist.
    bool doValidate() override;

private:
    bool validateCommands(Json::Value& commands);
};

// The keys of the collection that other units name.
namespace SmsKeys {
extern const char* const ENABLED;
extern const char* const SENT_LIMIT;
extern const char* const RECEIVED_LIMIT;
extern const char* const RESEND_LIMIT;
extern const char* const SMS_COMMANDS;
extern const char* const PASSWORD;
extern const char* const WHITELIST;
}  // namespace SmsKeys

}  // namespace GWX
}  // namespace NRV
