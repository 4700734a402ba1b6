// The whitelist and the join-server settings of the configuration.
#include <sys/stat.h>
#include <unistd.h>

#include "Process/ConfigJson.h"
#include "Process/ConfigurationCompletion.h"
#include "Util/JoinServerFiles.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

using ConfigJson::has;
using ConfigJson::member;

namespace {

const char* const DEFAULT_CERT_FILE = "/etc/ssl/certs/DigiCert_Global_Root_CA.pem";
const char* const JOIN_REQUEST_PATH = "/api/m1/joinreq";
// Written into the whitelist as maxSize on every completion.
const unsigned WHITELIST_MAXIMUM = 2000;


// Only a boolean or a number that converts to true counts as not false. Example: 1 is not false,
// but 0, null, a missing value and the string "true" all count as false.
bool isFalse(const Json::Value& value) { return !((value.isBool() || value.isNumeric()) && value.asBool()); }

// The certificates and the private key are for this process alone: a
// folder only its user may enter, files only it may read.
void writePemFile(const char* boardPath, const std::string& text) {
    const std::string folder = NRV::Paths::map(JoinServerFiles::FOLDER);
    // The mode is applied even when the folder already exists, so a looser mode is tightened. If
    // this fails, no file is written.
    if (!NRV::Paths::makeDirectories(folder) || ::chmod(folder.c_str(), JoinServerFiles::FOLDER_MODE) != 0) {
        NRV_LOG_ERROR("Could not make the private folder %s", JoinServerFiles::FOLDER);
        return;
    }
    // A newline is appended to the text; a failed write is only logged.
    if (!NRV::System::writeFileAtomic(NRV::Paths::map(boardPath), text + "\n", JoinServerFiles::FILE_MODE))
        NRV_LOG_ERROR("Could not write %s", boardPath);
}

}  // namespace

void completeWhitelist(Json::Value& root) {
    // A whitelist without a devices array is replaced whole by an enabled, empty one, and any
    // other whitelist settings are dropped.
    if (!member(member(root, "whitelist"), "devices").isArray()) {
        Json::Value whitelist(Json::objectValue);
        whitelist["devices"] = Json::Value(Json::arrayValue);
        whitelist["enabled"] = true;
        root["whitelist"] = whitelist;
    }
    root["whitelist"]["maxSize"] = WHITELIST_MAXIMUM;
}

bool applyManagementJoinServer(Json::Value& root) {
    // Applies only when the whitelist is disabled and the join server contains the device
    // management host followed by the join request path. It then forces certificate checking
    // against the default CA file and clears the configured certificates and key. Returns whether
    // it changed the configuration.
    if (!isFalse(member(member(root, "whitelist"), "enabled"))) return false;
    Json::Value& network = ConfigJson::section(root, "network");
    const std::string host = ConfigJson::text(member(network, "deviceManagementHost"));
    const std::string joinServer = ConfigJson::text(member(network, "joinServer"));
    // An empty host is refused; otherwise the bare path alone would match.
    if (host.empty() || joinServer.find(host + JOIN_REQUEST_PATH) == std::string::npos) return false;
    network["joinServerCheck"] = true;
    network["joinServerCert"] = "";
    network["joinServerClientCert"] = "";
    network["joinServerClientKey"] = "";
    network["joinServerCertFile"] = DEFAULT_CERT_FILE;
    return true;
}

void completeJoinServerKeys(Json::Value& root) {
    // A missing trafficManager section gets a disabled one with empty filters; an existing section
    // is left as it is.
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
    // A non-empty server CA is written to its private file; any other value is replaced by an
    // empty string.
    if (ConfigJson::isNonEmptyString(cert)) writePemFile(JoinServerFiles::SERVER_CA, cert.asString());
    else network["joinServerCert"] = "";

    // Only a missing or non-boolean joinServerCheck is set to true; an explicit false is kept.
    if (!member(network, "joinServerCheck").isBool()) network["joinServerCheck"] = true;

    const Json::Value& clientCert = member(network, "joinServerClientCert");
    // The key is written only together with a client certificate, even when the key is empty; with
    // no client certificate, neither file is written.
    if (ConfigJson::isNonEmptyString(clientCert)) {
        writePemFile(JoinServerFiles::CLIENT_CERT, clientCert.asString());
        writePemFile(JoinServerFiles::CLIENT_KEY, ConfigJson::text(member(network, "joinServerClientKey")));
    }
}
