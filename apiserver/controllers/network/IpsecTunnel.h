#pragma once
// One IPsec site-to-site tunnel (an element of the array collection
// "ipsecTunnels", keyed by "name"): types and ranges, the local and remote
// subnet lists (remote subnets may not overlap) and, for certificate
// authentication, the CA certificate, local certificate and private key as
// `nrv-cert-rsa` judges them.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class IpsecTunnel : public Model {
public:
    IpsecTunnel();
    explicit IpsecTunnel(const Json::Value& data);
    using Model::operator=;

    // Checks one {"ip", "mask"} object. With an index of 0 or more the error
    // text is first replaced by "[<arrayKey>][<index>] " so that the
    // complaint follows that prefix.
    bool validateSubnet(const Json::Value& subnet, int index, const std::string& arrayKey);
    // True when two entries of the array overlap (duplicates and nested
    // subnets included).
    static bool hasOverlappingSubnets(const Json::Value& subnets);
    // The authentication method and, under "rsasig", the three PEM texts;
    // with checkFiles the texts are also checked by `nrv-cert-rsa` through
    // work files, which are removed in every case.
    bool checkCertificates(const Json::Value& element, bool checkFiles);
    // "psk" and "authMethod" are texts of at most 250 characters.
    bool validatePskFields(const Json::Value& element);
    // Writes a work file owner-only (0600); true when it could be written.
    static bool writeTextFile(const std::string& path, const std::string& text);
    // The address as a 32-bit number in host order; 0 when it does not parse.
    static uint32_t ipv4ToHostOrder(const std::string& text);

protected:
    bool doValidate() override;

private:
    bool validateSubnetList(const std::string& key, const char* emptyMessage, bool checkOverlap);
    bool validateIdentity(const std::string& key, const char* complaint);
    bool runCertificateChecks();
};

}  // namespace GWX
}  // namespace NRV
