#pragma once
// The MQTT broker's settings (collection "mqttBroker"). Only the "bridge"
// object is checked: remote servers, client identity, protocol and TLS
// versions, the credentials of the chosen authentication method (a client
// certificate and key through `nrv-cert-rsa`) and the bridged topics. Other
// members are kept as they are.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class MqttBroker : public Model {
public:
    // The stored collection.
    MqttBroker();
    // The given settings instead of the stored ones.
    explicit MqttBroker(const Json::Value& data);
    ~MqttBroker() override;

    bool validateBridge(const Json::Value& bridge);
    bool validateBridgeTopic(const Json::Value& topic);
    // The "userCert" pair: both PEM texts present, each sound, and the key
    // belonging to the certificate.
    bool validateBridgeCertificate(const Json::Value& bridge);

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
