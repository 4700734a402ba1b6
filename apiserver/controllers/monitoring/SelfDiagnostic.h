#pragma once
// Model and entry point "selfDiagnostic": how the device reacts to resource
// overuse, security violations and flash-memory violations. The alert daemon
// reads these settings over the local API and acts on them.
#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class SelfDiagnostic : public Model {
public:
    // Over the stored collection.
    SelfDiagnostic();
    // Over the given data.
    explicit SelfDiagnostic(const Json::Value& data);
    ~SelfDiagnostic() override;

protected:
    bool doValidate() override;

private:
    bool validateResourceOveruse(const Json::Value& section);
    bool validateSecurityViolation(const Json::Value& section);
    bool validateFlashMemoryViolation(const Json::Value& section);
};

// Served by the default steps on every device.
class SelfDiagnosticController : public Controller {
public:
    SelfDiagnosticController();
    ~SelfDiagnosticController() override;
};

}  // namespace GWX
}  // namespace NRV
