#pragma once
// IP pipes (array collection "ipPipes" by "name"): the serial port
// ("SERIAL2IP") or a Bluetooth link ("BLUETOOTH2IP") carried over UDP, TCP or
// SSL/TLS, as a client of one or two servers or as a server, with the rules
// for opening and closing the connection. Layout version 2 adds the buffer
// settings.
#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class IpPipe : public Model {
public:
    IpPipe();
    explicit IpPipe(const Json::Value& data);
    ~IpPipe() override;

    unsigned getSupportedVersion() const override;

    // A valid version 1 pipe in the version 2 layout: default buffer settings.
    static Json::Value toCurrentVersion(const Json::Value& pipe);

protected:
    bool doValidate() override;

private:
    bool validateAddress(const char* key);
    bool validateMode();
    bool validateActivation();
    bool validateTermination();
    bool validateProtocol();
    bool validateBuffers();
};

// Entry point "ipPipes": the base operations; older pipes are rewritten when
// configuration layers are merged.
class IpPipesController : public Controller {
public:
    IpPipesController();
    ~IpPipesController() override;

    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
};

}  // namespace GWX
}  // namespace NRV
