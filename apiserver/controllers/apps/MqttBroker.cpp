/*
 * Validates the MQTT broker model by checking its "bridge" object step by step, stopping at the
 * first failure with fail or a validator's own error. A disabled bridge is accepted once "enabled"
 * is checked. An enabled bridge has its addresses, ports, client id, flags, protocol and TLS
 * versions, method credentials and every topic checked, in that order. The certificate pair goes
 * to checkBridgeCredentials, whose non-empty result is the refusal.
 */
#include "controllers/apps/MqttBroker.h"

#include <string>

#include "controllers/apps/MqttBrokerCredentials.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "mqttBroker";
const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;
// The PEM certificate and key are each limited to 3000 characters instead of the general string
// limit.
const uint32_t MAX_PEM = 3000;

Model::Builder builder(const Json::Value* data) {
    Model::Builder result(MODEL_NAME, MODEL_NAME);
    if (data != nullptr) return result.setDefaults(*data);
    return result.resolveDefaults();
}

// Called only after the member was validated as a string, so asString never meets an object or
// array.
std::string textOf(const Json::Value& node, const char* key) { return node[key].asString(); }

// Only the space character counts; tabs and other whitespace are not checked.
bool hasSpace(const std::string& text) { return text.find(' ') != std::string::npos; }

bool isHexadecimal(const std::string& text) {
    // An empty text passes, since no character lies outside the hex digits; "0x1f" fails because
    // of the x.
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

MqttBroker::MqttBroker() : Model(builder(nullptr)) {}

MqttBroker::MqttBroker(const Json::Value& data) : Model(builder(&data)) {}

MqttBroker::~MqttBroker() = default;

bool MqttBroker::doValidate() {
    // The bridge must be an object before its members are read.
    if (!validateObject("bridge")) return false;
    return validateBridge((*this)["bridge"]);
}

bool MqttBroker::validateBridge(const Json::Value& bridge) {
    if (!validateBoolIn(bridge, "enabled")) return false;
    // A disabled bridge skips all other checks, so its other members may hold anything.
    if (!bridge["enabled"].asBool()) return true;

    if (!validateIpOrDomainIn(bridge, "serverAddress") || !validatePortIn(bridge, "serverPort")) return false;
    if (!validateStringIn(bridge, "secondaryAddress", MAX_TEXT)) return false;
    // The secondary address may be empty, and only a non-empty one must be an IP or domain; its
    // port is checked either way.
    if (!textOf(bridge, "secondaryAddress").empty() && !validateIpOrDomainIn(bridge, "secondaryAddress")) return false;
    if (!validatePortIn(bridge, "secondaryPort")) return false;

    if (!validateStringIn(bridge, "clientId", MAX_TEXT)) return false;
    if (textOf(bridge, "clientId").empty()) return fail("[clientId] This field cannot be empty");

    if (!validateBoolIn(bridge, "tlsEnabled") || !validateBoolIn(bridge, "verifyHostname") ||
        !validateStringIn(bridge, "authMethod", MAX_TEXT) || !validateBoolIn(bridge, "cleanSession") ||
        !validateBoolIn(bridge, "notifications") || !validateBoolIn(bridge, "tryPrivate")) {
        return false;
    }

    if (!validateStringIn(bridge, "protocolVersion", MAX_TEXT)) return false;
    const std::string protocol = textOf(bridge, "protocolVersion");
    if (protocol != "mqttv31" && protocol != "mqttv311") return fail("[protocolVersion] must be mqttv31, mqttv311");

    if (!validateStringIn(bridge, "tlsVersion", MAX_TEXT)) return false;
    const std::string tls = textOf(bridge, "tlsVersion");
    if (tls != "tlsv1.3" && tls != "tlsv1.2" && tls != "tlsv1.1") {
        return fail("[tlsVersion] must be tlsv1.3, tlsv1.2, tlsv1.1");
    }

    // authMethod was validated as a string above; values other than the three below need no
    // credentials.
    const std::string method = textOf(bridge, "authMethod");
    if (method == "userPass") {
        if (!validateStringIn(bridge, "username", MAX_TEXT) || !validateStringIn(bridge, "password", MAX_TEXT)) {
            return false;
        }
        const std::string username = textOf(bridge, "username");
        if (username.empty()) return fail("[username] This field cannot be empty");
        // For example, "my user" is refused.
        if (hasSpace(username)) return fail("[username] The field cannot contain Space character");
    } else if (method == "psk") {
        if (!validateStringIn(bridge, "identity", MAX_TEXT) || !validateStringIn(bridge, "psk", MAX_TEXT)) return false;
        // For example, "0a1B2c" passes and "0x0a" fails; an empty psk also passes this check.
        if (!isHexadecimal(textOf(bridge, "psk"))) {
            return fail("[psk] This field can be in hexadecimal format with no \"0x\"");
        }
    } else if (method == "userCert") {
        if (!validateBridgeCertificate(bridge)) return false;
    }

    if (!validateArrayIn(bridge, "topics")) return false;
    const Json::Value& topics = bridge["topics"];
    // At least one topic is required.
    if (topics.empty()) return fail("[topics] Missing bridge topic info");
    // The first bad topic ends validation with its error.
    for (const Json::Value& topic : topics) {
        if (!validateBridgeTopic(topic)) return false;
    }
    return true;
}

bool MqttBroker::validateBridgeTopic(const Json::Value& topic) {
    const struct {
        const char* key;
        const char* refusal;
    } texts[] = {
        {"pattern", "[pattern] Invalid pattern."},
        {"localPrefix", "[localPrefix] Invalid local prefix."},
        {"remotePrefix", "[remotePrefix] Invalid remote prefix."},
    };
    // Each of the three members must be a string without spaces, and each has its own refusal
    // text.
    for (const auto& text : texts) {
        if (!validateStringIn(topic, text.key, MAX_TEXT)) return false;
        if (hasSpace(textOf(topic, text.key))) return fail(text.refusal);
    }
    if (!validateStringIn(topic, "direction", MAX_TEXT) || !validateUIntIn(topic, "qosLevel")) return false;

    // An empty pattern only stands for a pure remapping of one prefix to another.
    if (textOf(topic, "pattern").empty() &&
        (textOf(topic, "localPrefix").empty() || textOf(topic, "remotePrefix").empty())) {
        // Example: pattern "" with localPrefix "a/" and remotePrefix "b/" passes, but it fails if
        // either prefix is empty.
        return fail("Invalid bridge remapping");
    }
    const std::string direction = textOf(topic, "direction");
    if (direction != "in" && direction != "out" && direction != "both") {
        return fail("[direction] must be in, out, both");
    }
    // Valid levels are 0, 1 and 2.
    if (topic["qosLevel"].asUInt() >= 3) return fail("[qosLevel] QoS level is not valid");
    return true;
}

bool MqttBroker::validateBridgeCertificate(const Json::Value& bridge) {
    if (!validateStringIn(bridge, "certificate", MAX_PEM) || !validateStringIn(bridge, "privateKey", MAX_PEM)) {
        return false;
    }
    const std::string certificate = textOf(bridge, "certificate");
    const std::string privateKey = textOf(bridge, "privateKey");
    // Emptiness is checked before the pair is handed to checkBridgeCredentials.
    if (certificate.empty()) return fail("Local RSA Certificate must contain valid certificate in PEM format.");
    if (privateKey.empty()) return fail("Local RSA Private Key must contain valid private key in PEM format.");
    const std::string refusal = checkBridgeCredentials(certificate, privateKey);
    // An empty refusal means the pair was accepted.
    return refusal.empty() ? true : fail(refusal);
}

}  // namespace GWX
}  // namespace NRV
