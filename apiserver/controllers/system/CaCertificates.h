#pragma once
// Entry point "cacertificates": the device's own trusted certificate
// authorities. Lists the store, adds an uploaded CA certificate under the
// name of its SHA-256 fingerprint and removes one by that name. The store and
// the system trust store behind it belong to the board's `nrv-cert-manager`;
// nothing is kept in the configuration.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "session/Response.h"

namespace NRV {
namespace GWX {

class CACertificateController : public Controller {
public:
    // What a request path asks for.
    enum RequestKey { KEY_LIST = 0, KEY_DETAILS = 1, KEY_UPLOAD = 2, KEY_REMOVE = 3, KEY_UNKNOWN = 4 };

    static const char* const STORE_DIRECTORY;

    CACertificateController();

    static RequestKey getRequestKey(const std::string& path);
    // A store file name: 64 upper-case hexadecimal digits and ".crt".
    static bool isStoreFileName(const std::string& name);
    // Removes the staged certificates that an earlier run of the program
    // left (it ended within an upload); at start, before any request.
    static void removeLeftovers();

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

private:
    // The store file name of a certificate file; false when openssl cannot
    // read it as a certificate.
    static bool storeNameOf(const std::string& certificatePath, std::string& name);
    // Stages the upload (a board path), checks for a duplicate and hands it
    // to the tool.
    bool install(const std::string& uploadPath);
};

}  // namespace GWX
}  // namespace NRV
