#pragma once
// A configuration of a typical board's size for the configuration
// benchmarks: every collection the models keep, filled with settings, unless
// NRV_CONFIG_FILE names a configuration file to use instead; and the board
// files shipped in apiserver/etc. Needs NRV_SOURCE_DIR.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <json/json.h>

#include <nrv/AutoPtr.h>

#include "core/GatewayModelFactory.h"
#include "core/JsonFile.h"
#include "core/Model.h"

namespace BoardConfiguration {

inline const char* const MODEL_NAMES[] = {
    "PasswordComplexityRules", "alert", "app", "appStore", "autoDialout", "autoReboot", "backOffTimers", "battery",
    "bluetooth", "bluetoothLowEnergy", "brand", "btDevice", "callhome", "cellTimeSync", "customApp",
    "customAppsConfig", "customRole", "ddns", "dhcp", "dns", "docker", "eventlog", "filter", "firewall", "gps",
    "greTunnel", "ipPipe", "ipsecTunnel", "lan", "lldp", "loraNetwork", "mqttBroker", "nat", "ni", "nodeRed",
    "notificationEventGroup", "ovpnTunnel", "policy", "ppp", "radius", "remoteAccess", "remoteManagement",
    "resetButton", "route", "saveAndRestore", "scada", "secureProtocol", "selfDiagnostic", "serial",
    "serialModemPassthrough", "sms", "smtp", "snmp", "sntp", "syslog", "system", "trustedIp", "user", "waninfo",
    "wanmngr", "wifi"};

inline const unsigned OBJECT_MEMBERS = 24;
inline const unsigned ARRAY_ELEMENTS = 20;

inline Json::Value settingsObject(const std::string& prefix, unsigned members) {
    Json::Value object(Json::objectValue);
    for (unsigned i = 0; i < members; ++i) {
        const std::string key = prefix + std::to_string(i);
        switch (i % 4) {
        case 0: object[key] = "value-" + key; break;
        case 1: object[key] = i * 37; break;
        case 2: object[key] = i % 3 == 0; break;
        default: object[key] = "192.168." + std::to_string(i) + ".1"; break;
        }
    }
    return object;
}

// A collection as a board keeps it: an object of settings with a nested
// object and a short list, or an array of elements with their own settings.
inline Json::Value boardCollection(bool isArray, const std::string& guidKey) {
    if (isArray) {
        Json::Value elements(Json::arrayValue);
        for (unsigned i = 0; i < ARRAY_ELEMENTS; ++i) {
            Json::Value element = settingsObject("field", 12);
            element[guidKey] = "element" + std::to_string(i);
            element["__v"] = 1;
            elements.append(element);
        }
        return elements;
    }
    Json::Value object = settingsObject("setting", OBJECT_MEMBERS);
    object["advanced"] = settingsObject("option", 8);
    for (unsigned i = 0; i < 4; ++i) object["entries"].append(settingsObject("entry", 4));
    object["mtu"] = 1500;
    object["__v"] = 1;
    return object;
}

inline Json::Value boardConfiguration() {
    const char* file = std::getenv("NRV_CONFIG_FILE");
    Json::Value document;
    if (file != nullptr) {
        if (!NRV::API::readJsonFile(file, document, "")) std::cerr << "cannot read " << file << "\n";
        return document;
    }
    document = Json::Value(Json::objectValue);
    for (const char* name : MODEL_NAMES) {
        NRV::AutoPtr<NRV::API::Model> model(NRV::GWX::ModelFactory::instance().create(name));
        document[model->getCollection()] = boardCollection(model->isArrayCollection(), model->getGuidKey());
    }
    document["databaseInfo"]["default"]["version"] = "1.0.0";
    return document;
}

// A board file shipped in apiserver/etc.
inline Json::Value shippedFile(const std::string& name) {
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/apiserver/etc/" + name);
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    if (!Json::parseFromStream(builder, file, &value, &errors)) std::cerr << "cannot read " << name << ": " << errors;
    return value;
}

}  // namespace BoardConfiguration
