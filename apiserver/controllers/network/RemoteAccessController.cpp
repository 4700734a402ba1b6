/*
 * Controller for entry point "remoteAccess". Its read answers the SSH host public key, read from
 * the mapped file on every request, or else the stored value at the path. Either answer is masked
 * on devices lacking the Node-RED capability, and a null answer becomes a 404.
 */
#include "controllers/network/RemoteAccessController.h"

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "remoteAccess";
const char* const MODEL_NAME = "remoteAccess";
const char* const PUBLIC_KEY_PATH = "remoteAccess/reverseSsh/publicKey";
const char* const KEY_ID_RSA = "idRsa";
const char* const KEY_NODE_RED = "nodeRed";
const char* const HOST_KEY_FILE = "/etc/ssh/ssh_host_rsa_key.pub";

}  // namespace

RemoteAccessController::RemoteAccessController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

RemoteAccessController::~RemoteAccessController() = default;

bool RemoteAccessController::doGet(const std::string& path, const Json::Value&) {
    Json::Value result;
    // Only this exact path reads the key; any other path, even a longer one, goes to the database.
    if (path == PUBLIC_KEY_PATH) {
        std::string key;
        // A device without a host key answers an empty key, not an error.
        if (!NRV::System::readFile(NRV::Paths::map(HOST_KEY_FILE), key)) key.clear();
        result = Json::Value(Json::objectValue);
        result[KEY_ID_RSA] = key;
    } else {
        // A path with nothing stored yields null and so the 404 below.
        result = getReadDatabase().get(path, Json::Value::nullSingleton());
    }
    // Masking applies only when "nodeRed" is a direct member of the answer, such as the whole
    // settings object; a path naming the "nodeRed" section itself is answered as stored.
    if (result.isObject() && result.isMember(KEY_NODE_RED) && !System().hasCapability(KEY_NODE_RED)) {
        result[KEY_NODE_RED]["lan"] = false;
        result[KEY_NODE_RED]["wan"] = false;
    }
    if (result.isNull()) {
        response.setError("Firewall [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(result);
    return true;
}

}  // namespace GWX
}  // namespace NRV
