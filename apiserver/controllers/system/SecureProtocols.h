#pragma once
// Entry point "secureProtocols": for each encrypted service of the device the
// protocol versions and the ciphers, cipher suites and MACs it may use. Two
// kinds of entry: "openssl" (web server, serial and Bluetooth command lines)
// and "openssh" (the SSH daemon). Every GET adds the lists the system really
// offers: the cipher tool's suites and `ssh -Q` filtered by the allow-lists
// (both cached once per boot), and the deny-list files.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "secureProtocol", array collection "secureProtocols" by "name".
class SecureProtocol : public Model {
public:
    static const unsigned SUPPORTED_VERSION = 2;
    // Cipher and MAC lists may be long; names and types keep the usual limit.
    static const uint32_t MAX_LIST_LENGTH = 60000;
    // OpenSSH's authenticated cipher: the one cipher list that needs no MAC.
    static const char* const CHACHA20_POLY1305;

    SecureProtocol();
    explicit SecureProtocol(const Json::Value& data);
    using Json::Value::operator=;

    // "HTTPs", "SSH", ... by the entry's "name"; "Transport" for others.
    static std::string getDisplayName(const Json::Value& entry);

    unsigned getSupportedVersion() const override;

protected:
    bool doValidate() override;

private:
    bool validateOpenssl(const std::string& displayName);
    bool validateOpenssh(const std::string& displayName);
};

class SecureProtocolsController : public Controller {
public:
    SecureProtocolsController();

    bool doGet(const std::string& path, const Json::Value& request) override;

    // Fills the computed members of one entry; true when every computed
    // member of its type was found and filled.
    static bool fillComputedKeys(Json::Value& entry);

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    const NRV::API::Response& getDefaults(const std::string& path, const Json::Value& request) override;

private:
    // Fills every element of an array, or the value itself.
    static bool fillAll(Json::Value& value);
    static bool fillKey(const std::string& member, Json::Value& entry);
};

}  // namespace GWX
}  // namespace NRV
