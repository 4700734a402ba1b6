// The whitelist and the join-server settings of the configuration.
#include <unistd.h>

#include "Process/ConfigJson.h"
#include "Process/ConfigurationCompletion.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

using ConfigJson::has;
using ConfigJson::member;

namespace {

const char* const DEFAULT_CERT_FILE = "/etc/ssl/certs/DigiCert_Global_Root_CA.pem";
const char* const CERT_FILE = "/var/tmp/lns-js.crt";
const char* const CLIENT_CERT_FILE = "/var/tmp/lns-js.pem";
const char* const CLIENT_KEY_FILE = "/var/tmp/lns-js.key";
const char* const JOIN_REQUEST_PATH = "/api/m1/joinreq";
const unsigned WHITELIST_MAXIMUM = 2000;

// The private key is for this process alone.
const unsigned PUBLIC_FILE_MODE = 0644;
const unsigned PRIVATE_FILE_MODE = 0600;

bool isFalse(const Json::Value& value) { return !((value.isBool() || value.isNumeric()) && value.asBool()); }

void writePemFile(const char* boardPath, const std::string& text, unsigned mode) {
    const std::string path = NRV::Paths::map(boardPath);
    NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
    if (!NRV::System::writeFileAtomic(path, text + "\n", mode)) NRV_LOG_ERROR("Could not write %s", boardPath);
}

}  // namespace

void completeWhitelist(Json::Value& root) {
    if (!member(member(root, "whitelist"), "devices").isArray()) {
        Json::Value whitelist(Json::objectValue);
        whitelist["devices"] = Json::Value(Json::arrayValue);
        whitelist["enabled"] = true;
        root["whitelist"] = whitelist;
    }
    root["whitelist"]["maxSize"] = WHITELIST_MAXIMUM;
}

bool applyManagementJoinServer(Json::Value& root) {
    if (!isFalse(member(member(root, "whitelist"), "enabled"))) return false;
    Json::Value& network = ConfigJson::section(root, "network");
    const std::string host = ConfigJson::text(member(network, "deviceManagementHost"));
    const std::string joinServer = ConfigJson::text(member(network, "joinServer"));
    if (host.empty() || joinServer.find(host + JOIN_REQUEST_PATH) == std::string::npos) return false;
    network["joinServerCheck"] = true;
    network["joinServerCert"] = "";
    network["joinServerClientCert"] = "";
    network["joinServerClientKey"] = "";
    network["joinServerCertFile"] = DEFAULT_CERT_FILE;
    return true;
}

void completeJoinServerKeys(Json::Value& root) {
    if (!has(root, "trafficManager")) {
        Json::Value trafficManager(Json::objectValue);
        trafficManager["enabled"] = false;
        trafficManager["join_eui_filters"] = Json::Value(Json::arrayValue);
        trafficManager["dev_eui_filters"] = Json::Value(Json::arrayValue);
        root["trafficManager"] = trafficManager;
    }

    Json::Value& network = ConfigJson::section(root, "network");
    const Json::Value& certFile = member(network, "joinServerCertFile");
    if (!certFile.isString()) {
        network["joinServerCertFile"] = DEFAULT_CERT_FILE;
    } else if (::access(NRV::Paths::map(certFile.asString()).c_str(), F_OK) != 0) {
        NRV_LOG_WARNING("Could not load Join Server cert '%s', using default cert", certFile.asString().c_str());
        network["joinServerCertFile"] = DEFAULT_CERT_FILE;
    }

    const Json::Value& cert = member(network, "joinServerCert");
    if (ConfigJson::isNonEmptyString(cert)) writePemFile(CERT_FILE, cert.asString(), PUBLIC_FILE_MODE);
    else network["joinServerCert"] = "";

    if (!member(network, "joinServerCheck").isBool()) network["joinServerCheck"] = true;

    const Json::Value& clientCert = member(network, "joinServerClientCert");
    if (ConfigJson::isNonEmptyString(clientCert)) {
        writePemFile(CLIENT_CERT_FILE, clientCert.asString(), PUBLIC_FILE_MODE);
        writePemFile(CLIENT_KEY_FILE, ConfigJson::text(member(network, "joinServerClientKey")), PRIVATE_FILE_MODE);
    }
}
