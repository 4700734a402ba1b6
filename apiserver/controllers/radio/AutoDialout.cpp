/*
 * Stores the auto dial-out settings as a model with resolved defaults and checks only their types.
 * Legacy generation writes them into three files in the runtime configuration directory: the
 * key-value file, the inetd configuration holding the one telauto line, and the services list
 * carrying the telauto port. The controller adds only the capability check that decides whether
 * the entry point is offered.
 */
#include "controllers/radio/AutoDialout.h"

#include <string>

#include "controllers/system/SystemSettings.h"
#include "core/ConfigFile.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using NRV::API::memberOrNull;
using NRV::API::isTrueMember;

namespace {

const char* const NAME = "autoDialout";

const char* const KEY_ENABLED = "enabled";
const char* const KEY_RAW = "raw";
const char* const KEY_PORT = "port";
const char* const KEY_LOGIN = "login";
const char* const KEY_INACTIVITY = "inactivity";
const char* const KEY_EIA = "eia";
const char* const KEY_TCP_KEEPALIVE_TIME = "tcpKeepaliveTime";
const char* const KEY_TCP_KEEPALIVE_INTERVAL = "tcpKeepaliveInterval";
const char* const KEY_TCP_KEEPALIVE_PROBES = "tcpKeepaliveProbes";

const char* const INET_CONFIG_FILE = "inet_config";
const char* const INETD_CONF_FILE = "inetd.conf";
const char* const SERVICES_FILE = "services";
const char* const TELAUTO = "telauto";
const char* const INETD_LINE = "telauto stream tcp nowait root /sbin/telauto";
const char* const SERVICES_PREFIX = "telauto\t\t\t";
const char* const SERVICES_SUFFIX = "/tcp \t#Added by ZezeDizuze";

enum class Kind { FLAG, NUMBER };

// A setting and its key in "inet_config".
struct LegacyKey {
    const char* key;
    const char* legacyKey;
    Kind kind;
};

// Each setting with its legacy key, written in this order. A flag becomes "enable" or "disable"; a
// number is written through number().
const LegacyKey LEGACY_KEYS[] = {
    {KEY_ENABLED, "auto-dialout", Kind::FLAG},
    {KEY_RAW, "auto-dialout-raw-mode", Kind::FLAG},
    {KEY_PORT, "auto-dialout-port", Kind::NUMBER},
    {KEY_LOGIN, "auto-dialout-login", Kind::FLAG},
    {KEY_INACTIVITY, "auto-dialout-inactivity", Kind::NUMBER},
    {KEY_EIA, "auto-dialout-eia", Kind::FLAG},
    {KEY_TCP_KEEPALIVE_TIME, "auto-dialout-tcp-keepalive-time", Kind::NUMBER},
    {KEY_TCP_KEEPALIVE_INTERVAL, "auto-dialout-tcp-keepalive-interval", Kind::NUMBER},
    {KEY_TCP_KEEPALIVE_PROBES, "auto-dialout-tcp-keepalive-probes", Kind::NUMBER},
};

// Validated data holds unsigned numbers; anything else writes 0 rather than
// a text inetd's scripts cannot read.
Json::UInt number(const Json::Value& node, const std::string& key) {
    const Json::Value& value = memberOrNull(node, key);
    return value.isUInt() ? value.asUInt() : 0;
}

// The file name is appended to the directory as is; no separator is added here.
std::string runtimePath(const char* name) { return Model::getRuntimeConfigDir() + name; }

}  // namespace

AutoDialout::AutoDialout() : Model(Builder(NAME, NAME).resolveDefaults()) {}

AutoDialout::~AutoDialout() = default;

bool AutoDialout::doValidate() {
    // The checks stop at the first failing key.
    return validateUInt(KEY_INACTIVITY) && validateBool(KEY_ENABLED) && validateBool(KEY_EIA) &&
           validateBool(KEY_RAW) && validateBool(KEY_LOGIN) && validateUInt(KEY_PORT) &&
           validateUInt(KEY_TCP_KEEPALIVE_TIME) && validateUInt(KEY_TCP_KEEPALIVE_INTERVAL) &&
           validateUInt(KEY_TCP_KEEPALIVE_PROBES);
}

bool AutoDialout::doGenerateLegacyConfigs() {
    const Json::Value& data = *this;

    // Other services keep their own keys in this file.
    ConfigFile inetConfig;
    // Loading before writing keeps the existing keys, and only the nine auto-dialout keys are set.
    inetConfig.load(runtimePath(INET_CONFIG_FILE), ConfigFile::KEY_VALUE);
    for (const LegacyKey& entry : LEGACY_KEYS) {
        if (entry.kind == Kind::FLAG) {
            // A missing or non-boolean flag counts as false and is written as "disable".
            inetConfig[entry.legacyKey] = isTrueMember(data, entry.key) ? "enable" : "disable";
        } else {
            inetConfig[entry.legacyKey] = number(data, entry.key);
        }
    }
    inetConfig.save();

    // inetd serves nothing else here: the file is written anew.
    ConfigFile inetdConf(runtimePath(INETD_CONF_FILE), ConfigFile::LINES);
    // When auto dial-out is disabled, the line is written commented out with "#", so inetd does
    // not start telauto.
    inetdConf.appendLine(std::string(isTrueMember(data, KEY_ENABLED) ? "" : "#") + INETD_LINE);
    inetdConf.save();

    ConfigFile services;
    services.load(runtimePath(SERVICES_FILE), ConfigFile::LINES);
    // The earlier telauto entry is removed first, so the appended one does not pile up over
    // repeated runs. Example: port 4000 gives "telauto", three tabs, "4000/tcp" and then the fixed
    // suffix.
    services.removeLineContaining(TELAUTO);
    services.appendLine(SERVICES_PREFIX + std::to_string(number(data, KEY_PORT)) + SERVICES_SUFFIX);
    services.save();
    // Returns true in every case.
    return true;
}

AutoDialoutController::AutoDialoutController() : Controller(Builder(NAME, NAME).build()) {}

AutoDialoutController::~AutoDialoutController() = default;

bool AutoDialoutController::isSupported(const std::string&, const Json::Value&) {
    // Both capabilities are required, so a device with a cellular radio but no PPP is refused.
    const System system;
    return system.hasCapability(SystemRecord::CAPABILITY_CELL) &&
           system.hasCapability(SystemRecord::CAPABILITY_CELL_PPP);
}

}  // namespace GWX
}  // namespace NRV
