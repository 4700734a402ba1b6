#pragma once
// The serial line used while the cellular modem is passed through to the
// serial port (collection "serialModemPassthrough"), under
// /api/serialModemPassthrough on devices whose radio runs PPP.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class SerialModemPassthrough : public Model {
public:
    // The stored collection.
    SerialModemPassthrough();
    // The given settings instead of the stored ones.
    explicit SerialModemPassthrough(const Json::Value& data);
    ~SerialModemPassthrough() override;

protected:
    bool doValidate() override;
};

class SerialModemPassthroughController : public Controller {
public:
    SerialModemPassthroughController();
    ~SerialModemPassthroughController() override;

protected:
    // Only a cellular radio that runs PPP can be passed through.
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
