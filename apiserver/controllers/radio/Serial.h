#pragma once
// The serial port's line settings (collection "serial"): baud rate, data and
// stop bits, parity, flow control, the electrical standard the board allows,
// and the Modbus and RS-4xx termination switches. The legacy synchronisation
// writes the serial-to-IP service's files from them together with the
// serial or Bluetooth IP pipe and its TLS settings (inet_s2_config,
// client_config, server_config in the runtime configuration directory).
#include <json/json.h>

#include "core/ConfigFile.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Serial : public Model {
public:
    // The stored collection.
    Serial();
    // The given settings instead of the stored ones.
    explicit Serial(const Json::Value& data);
    ~Serial() override;

    // Adds the TLS keys of a secure-protocol element of type "openssl" to
    // `file`; false (and nothing added) for any other element.
    static bool addSecureProtocolSettings(ConfigFile& file, const Json::Value& secureProtocol);

protected:
    bool doValidate() override;
    bool doGenerateLegacyConfigs() override;
};

}  // namespace GWX
}  // namespace NRV
