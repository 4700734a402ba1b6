#pragma once
// The SCADA settings (collection "scada"): the sensor services' default
// time-to-live and the BACnet output service's device object and its
// BACnet/IP data link. While a request runs, the SCADA controller also puts
// definition lists and maps under "sensors" and "bacnetOut"; they are not
// checked here.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Scada : public Model {
public:
    // The highest BACnet device object instance number.
    static const uint32_t MAX_OBJECT_IDENTIFIER = 4194302;

    Scada();

protected:
    bool doValidate() override;

private:
    bool checkBacnetOut(const Json::Value& bacnet);
    // Sets "[<member><complaint>" with code 400 and logs it; false.
    bool complain(const std::string& member, const std::string& complaint);
};

}  // namespace GWX
}  // namespace NRV
