// The serial-to-IP service's files: the serial line (inet_s2_config) and the
// pipe as a client (client_config) or as a server (server_config). They are
// written from nothing each time, so each holds exactly the keys set here.
#include <cctype>
#include <cstdint>
#include <string>

#include <nrv/Logger.h>

#include "controllers/radio/Serial.h"
#include "controllers/radio/SerialKeys.h"
#include "core/ConfigFile.h"
#include "core/JsonNumbers.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using NRV::API::isTrueMember;
using NRV::API::memberOrNull;

using namespace SerialKeys;

namespace {

// Bare file names; runtimePath prefixes them with the runtime configuration directory by plain
// concatenation.
const char* const LINE_FILE = "inet_s2_config";
const char* const CLIENT_FILE = "client_config";
const char* const SERVER_FILE = "server_config";

// The IP pipes and the secure protocols that carry the port.
const char* const IP_PIPES = "ipPipes";
const char* const SECURE_PROTOCOLS = "secureProtocols";
// Pipe names, matched against each ipPipes element's name member.
const char* const SERIAL_PIPE = "SERIAL2IP";
const char* const BLUETOOTH_PIPE = "BLUETOOTH2IP";
// Names of the secureProtocols elements that belong to the serial and Bluetooth pipes.
const char* const SERIAL_TLS = "ser-cli-serial";
const char* const BLUETOOTH_TLS = "ser-cli-bluetooth";

const char* const PIPE_NAME = "name";
const char* const PIPE_ENABLED = "enabled";
const char* const PIPE_MODE = "mode";
const char* const PIPE_PROTOCOL = "protocol";
const char* const PIPE_IP = "ip";
const char* const PIPE_PORT = "port";
const char* const PIPE_SECONDARY_IP = "secondaryIp";
const char* const PIPE_SECONDARY_PORT = "secondaryPort";
const char* const PIPE_ACTIVATION = "activation";
const char* const PIPE_TERMINATION = "termination";
const char* const PIPE_TIMEOUT_SECONDS = "timeoutSeconds";
const char* const PIPE_SEQUENCE = "sequence";
const char* const PIPE_READ_BUFFER = "serialReadBufSize";
const char* const PIPE_BUFFER_TIMEOUT = "bufferTimeoutMs";
const char* const MODE_SERVER = "SERVER";

const char* const TLS_TYPE = "type";
const char* const TLS_OPENSSL = "openssl";
const char* const TLS_CIPHER_SUITE = "cipherSuite";
const char* const TLS_CIPHER_SUITE_13 = "cipherSuiteTls13";
const char* const TLS_PROTOCOL = "protocol";

// Values of each file's status key.
const char* const ENABLE = "enable";
const char* const DISABLE = "disable";

// A legacy value is one line: line breaks in a setting become blanks.
std::string oneLine(const std::string& text) {
    // For example, "a\r\nb" becomes "a  b": each break character turns into its own blank.
    std::string line = text;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}

// A text member as it stands, an integral number in decimal; "" otherwise.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value& value = memberOrNull(node, key);
    if (value.isString()) return oneLine(value.asString());
    int64_t number = 0;
    // A number becomes text only when integralValueIn accepts it across the whole int64 range. Any
    // other kind, such as an object or null, gives "".
    if (NRV::API::integralValueIn(value, INT64_MIN, INT64_MAX, number)) return std::to_string(number);
    return std::string();
}

// An unsigned member; 0 when missing or of another kind.
Json::UInt64 unsignedOf(const Json::Value& node, const std::string& key) {
    int64_t number = 0;
    const Json::Value& value = memberOrNull(node, key);
    // The lower bound of 0 makes a negative number come out as 0, like a missing one.
    return NRV::API::integralValueIn(value, 0, INT64_MAX, number) ? static_cast<Json::UInt64>(number) : 0;
}

// First letter upper case, the rest lower case ("EVEN" -> "Even").
std::string capitalized(const std::string& text) {
    std::string result = text;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto c = static_cast<unsigned char>(result[i]);
        // Casting to unsigned char first keeps toupper and tolower defined for bytes above 127; an
        // empty text stays empty.
        result[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return result;
}

const char* trueOrFalse(bool on) { return on ? "true" : "false"; }

std::string runtimePath(const char* name) { return Model::getRuntimeConfigDir() + name; }

void writeDisabled(const char* name) {
    // A disabled file holds the single key status=disable, since each file is written from
    // nothing.
    ConfigFile file(runtimePath(name), ConfigFile::KEY_VALUE);
    file["status"] = DISABLE;
    file.save();
}

// How the connection ends; the server also learns whether it stays up.
void addTermination(ConfigFile& file, const Json::Value& pipe, bool server) {
    const std::string termination = textOf(pipe, PIPE_TERMINATION);
    // For example, TIMEOUT with timeoutSeconds 30 writes conn_terminate_by=inactivity-timeout and
    // inactivity_timeout=30.
    if (termination == "TIMEOUT") {
        file["conn_terminate_by"] = "inactivity-timeout";
        file["inactivity_timeout"] = unsignedOf(pipe, PIPE_TIMEOUT_SECONDS);
    } else if (termination == "SEQUENCE") {
        file["conn_terminate_by"] = "escape_seq";
        file["escape_sequences"] = textOf(pipe, PIPE_SEQUENCE);
    } else {
        // Any other value, including an empty one, is passed through under "others". For a server,
        // DTR-TOGGLE sets always-on to "no" and every other value sets it to "yes".
        file["conn_terminate_by"] = "others";
        file["others"] = termination;
        if (server) file["always-on"] = termination == "DTR-TOGGLE" ? "no" : "yes";
    }
}

}  // namespace

bool Serial::addSecureProtocolSettings(ConfigFile& file, const Json::Value& secureProtocol) {
    if (textOf(secureProtocol, TLS_TYPE) != TLS_OPENSSL) return false;
    // The lengths written below are the byte counts of these one-line texts.
    const std::string suite = textOf(secureProtocol, TLS_CIPHER_SUITE);
    const std::string suite13 = textOf(secureProtocol, TLS_CIPHER_SUITE_13);
    const Json::Value& protocol = memberOrNull(secureProtocol, TLS_PROTOCOL);
    file["cipher-suite"] = suite;
    file["cipher-suite-length"] = static_cast<Json::UInt64>(suite.size());
    file["cipher-suites-tls13"] = suite13;
    file["cipher-suites-tls13-length"] = static_cast<Json::UInt64>(suite13.size());
    // SSLv3 and TLS 1.0 are never offered.
    file["sslv3-enabled"] = trueOrFalse(false);
    file["tlsv10-enabled"] = trueOrFalse(false);
    file["tlsv11-enabled"] = trueOrFalse(isTrueMember(protocol, "tls1_1"));
    file["tlsv12-enabled"] = trueOrFalse(isTrueMember(protocol, "tls1_2"));
    file["tlsv13-enabled"] = trueOrFalse(isTrueMember(protocol, "tls1_3"));
    return true;
}

bool Serial::doGenerateLegacyConfigs() {
    NRV_LOG_INFO("SERIAL doGenerateLegacyConfigs");
    NRV::API::JsonDatabase& database = getReadDatabase();
    const auto byName = [](const char* name) {
        Json::Value query(Json::objectValue);
        query[PIPE_NAME] = name;
        return query;
    };
    // When the query finds no object, the result is not an object; the isObject checks below
    // depend on this.
    const Json::Value serialPipe = database.query(IP_PIPES, byName(SERIAL_PIPE));
    const Json::Value bluetoothPipe = database.query(IP_PIPES, byName(BLUETOOTH_PIPE));

    // An enabled Bluetooth link takes the port's place.
    const bool bluetooth = bluetoothPipe.isObject() && isTrueMember(bluetoothPipe, PIPE_ENABLED);
    // With Bluetooth off, the serial pipe is used whether or not it is enabled; its enabled flag
    // only sets the file's status below.
    const Json::Value& pipe = bluetooth ? bluetoothPipe : serialPipe;
    // The TLS element follows the chosen pipe, so Bluetooth uses its own cipher settings.
    const Json::Value secureProtocol =
        database.query(SECURE_PROTOCOLS, byName(bluetooth ? BLUETOOTH_TLS : SERIAL_TLS));

    const Json::Value& data = *this;
    // The line file is written even when no pipe exists. The pipe-derived buffer values then come
    // out as whatever textOf gives for a member that is not there.
    ConfigFile line(runtimePath(LINE_FILE), ConfigFile::KEY_VALUE);
    line["baud-rate"] = textOf(data, KEY_BAUD_RATE);
    line["stop-bits"] = textOf(data, KEY_STOP_BITS);
    line["databits"] = textOf(data, KEY_DATA_BITS);
    line["parity"] = capitalized(textOf(data, KEY_PARITY));
    line["type"] = bluetooth ? "bluetooth" : "rs232";
    // Any flow control other than exactly "NONE", including a missing one, becomes RTS-CTS.
    line["flow-control"] = textOf(data, KEY_FLOW_CONTROL) == "NONE" ? "None" : "RTS-CTS";
    line["ser-rd-buf-size"] = textOf(pipe, PIPE_READ_BUFFER);
    line["timeout"] = "1";
    line["net-wr-timeout"] = textOf(pipe, PIPE_BUFFER_TIMEOUT);
    line.save();

    // With no pipe found, both pipe files are written disabled so that neither keeps settings from
    // an earlier write.
    if (!pipe.isObject()) {
        writeDisabled(SERVER_FILE);
        writeDisabled(CLIENT_FILE);
        return true;
    }

    const bool server = textOf(pipe, PIPE_MODE) == MODE_SERVER;
    // The file for the role not in use is written disabled, so only one role can be enabled at a
    // time.
    writeDisabled(server ? CLIENT_FILE : SERVER_FILE);
    ConfigFile file(runtimePath(server ? SERVER_FILE : CLIENT_FILE), ConfigFile::KEY_VALUE);
    file["status"] = isTrueMember(pipe, PIPE_ENABLED) ? ENABLE : DISABLE;
    if (server) {
        file["port-no"] = unsignedOf(pipe, PIPE_PORT);
        file["server_type"] = textOf(pipe, PIPE_PROTOCOL);
    } else {
        // A secondary server is written only when both secondary members exist; otherwise the
        // address is empty and the port is 0.
        const bool secondary = NRV::API::findMember(pipe, PIPE_SECONDARY_IP) != nullptr &&
                               NRV::API::findMember(pipe, PIPE_SECONDARY_PORT) != nullptr;
        file["client_type"] = textOf(pipe, PIPE_PROTOCOL);
        file["pri-server-addr"] = textOf(pipe, PIPE_IP);
        file["pri-server-port"] = unsignedOf(pipe, PIPE_PORT);
        file["sec-server-addr"] = secondary ? textOf(pipe, PIPE_SECONDARY_IP) : std::string();
        file["sec-server-port"] = secondary ? unsignedOf(pipe, PIPE_SECONDARY_PORT) : 0;
        file["conn_start_sequences"] = textOf(pipe, PIPE_ACTIVATION);
    }
    addTermination(file, pipe, server);
    // The return value is ignored: a non-openssl or missing element just adds no TLS keys.
    addSecureProtocolSettings(file, secureProtocol);
    file.save();
    return true;
}

}  // namespace GWX
}  // namespace NRV
