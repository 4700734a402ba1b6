/*
 * Validates IP pipe entries and migrates stored pipes to layout version 2. doValidate checks the
 * common string and bool fields first, then mode, activation, termination and protocol in that
 * order, because activation and termination depend on mode and name. It then checks the remaining
 * optional fields, and checks the buffer settings only at version 2 or later. On each failure,
 * fail() records a bracketed complaint built by mustBe and choiceText. The controller hands
 * toCurrentVersion to the shared rule migration as the rewrite for version 1 pipes.
 */
#include "controllers/network/IpPipe.h"

#include <string>

#include <nrv/AutoPtr.h>

#include "controllers/network/FirewallRuleMigration.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "ipPipe";
const char* const COLLECTION = "ipPipes";
const char* const ENTRY_POINT = "ipPipes";
const char* const KEY_VERSION = "__v";
const char* const KEY_NAME = "name";
const char* const KEY_DESCRIPTION = "description";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_SOURCE = "source";
const char* const KEY_MODE = "mode";
const char* const KEY_IP = "ip";
const char* const KEY_PORT = "port";
const char* const KEY_SECONDARY_IP = "secondaryIp";
const char* const KEY_SECONDARY_PORT = "secondaryPort";
const char* const KEY_ACTIVATION = "activation";
const char* const KEY_TERMINATION = "termination";
const char* const KEY_TIMEOUT_SECONDS = "timeoutSeconds";
const char* const KEY_SEQUENCE = "sequence";
const char* const KEY_PROTOCOL = "protocol";
const char* const KEY_BUFFER_TIMEOUT_MS = "bufferTimeoutMs";
const char* const KEY_SERIAL_READ_BUF_SIZE = "serialReadBufSize";
const char* const MODE_CLIENT = "CLIENT";
const char* const MODE_SERVER = "SERVER";
const char* const ALWAYS_ON = "ALWAYS-ON";
const char* const ON_DEMAND = "ON-DEMAND";
const char* const DTR_ASSERT = "DTR-ASSERT";
const char* const CR = "CR";
const char* const DTR_TOGGLE = "DTR-TOGGLE";
const char* const TIMEOUT = "TIMEOUT";
const char* const SEQUENCE = "SEQUENCE";
const char* const UDP = "UDP";
const char* const TCP = "TCP";
const char* const SSL_TLS = "SSL/TLS";
const char* const BLUETOOTH_PIPE = "BLUETOOTH2IP";
const unsigned SUPPORTED_VERSION = 2;
const unsigned MAX_BUFFER_TIMEOUT_MS = 1000;
const unsigned MAX_SERIAL_READ_BUF_SIZE = 65536;
const unsigned DEFAULT_SERIAL_READ_BUF_SIZE = 1024;

// Gives "[mode] must be CLIENT or SERVER" for key "mode" and values "CLIENT or SERVER".
std::string mustBe(const char* key, const std::string& values) { return std::string("[") + key + "] must be " + values; }

// "A, B, or C" / "A or B".
std::string choiceText(std::initializer_list<const char*> values) {
    std::string text;
    std::size_t index = 0;
    for (const char* value : values) {
        if (index > 0) text += values.size() == 2 ? " or " : (index + 1 == values.size() ? ", or " : ", ");
        text += value;
        ++index;
    }
    return text;
}

// An exact, case-sensitive comparison.
bool isOneOf(const std::string& value, std::initializer_list<const char*> values) {
    for (const char* allowed : values) {
        if (value == allowed) return true;
    }
    return false;
}

}  // namespace

IpPipe::IpPipe() : Model(Builder(MODEL_NAME, COLLECTION).setArrayCollection(KEY_NAME).resolveDefaults()) {}

IpPipe::IpPipe(const Json::Value& data)
    : Model(Builder(MODEL_NAME, COLLECTION).setArrayCollection(KEY_NAME).setDefaults(data)) {}

IpPipe::~IpPipe() = default;

unsigned IpPipe::getSupportedVersion() const { return SUPPORTED_VERSION; }

Json::Value IpPipe::toCurrentVersion(const Json::Value& pipe) {
    // Any buffer values already in the pipe are overwritten: the timeout with 0 and the read size
    // with 1024.
    Json::Value current = pipe;
    // Plain integers, as a stored layer reads back.
    current[KEY_VERSION] = static_cast<int>(SUPPORTED_VERSION);
    current[KEY_BUFFER_TIMEOUT_MS] = 0;
    current[KEY_SERIAL_READ_BUF_SIZE] = static_cast<int>(DEFAULT_SERIAL_READ_BUF_SIZE);
    return current;
}

// An address is either form; the complaint of the form it is not is
// withdrawn when the other passes.
bool IpPipe::validateAddress(const char* key) {
    // The error state is saved before the two checks and restored when either passes. For example,
    // "example.com" fails the IP check but passes the domain check, so that IP complaint is
    // dropped. When both fail, fail() replaces the state with one combined complaint.
    const std::string text = errorText;
    const int32_t code = errorCode;
    if (!validateIpAddress(key) && !validateDomainName(key)) {
        return fail(std::string("[") + key + "] invalid IP Address or Domain name.");
    }
    errorText = text;
    errorCode = code;
    return true;
}

bool IpPipe::validateMode() {
    if (!validateString(KEY_MODE, MAX_STRING_LENGTH)) return false;
    const std::string mode = (*this)[KEY_MODE].asString();
    if (mode == MODE_CLIENT) {
        if (!validateAddress(KEY_IP) || !validatePort(KEY_PORT)) return false;
        // The secondary server is checked when either secondary key is present. An integral
        // secondaryPort of 0 means no port and skips the port check.
        if (isMember(KEY_SECONDARY_IP) || isMember(KEY_SECONDARY_PORT)) {
            if (!validateAddress(KEY_SECONDARY_IP)) return false;
            const Json::Value& secondaryPort = (*this)[KEY_SECONDARY_PORT];
            const bool noPort = secondaryPort.isIntegral() && secondaryPort.asLargestInt() == 0;
            if (!noPort && !validatePort(KEY_SECONDARY_PORT)) return false;
        }
    } else if (mode == MODE_SERVER) {
        if (!validatePort(KEY_PORT)) return false;
    } else {
        return fail(mustBe(KEY_MODE, choiceText({MODE_CLIENT, MODE_SERVER})));
    }
    // Success resets the error state to empty text and code 200, whatever the checks above left
    // behind.
    errorText.clear();
    errorCode = 200;
    return true;
}

bool IpPipe::validateActivation() {
    // Activation is checked only in client mode; a server pipe passes with any value or with none.
    if ((*this)[KEY_MODE].asString() != MODE_CLIENT) return true;
    if (!validateString(KEY_ACTIVATION, MAX_STRING_LENGTH)) return false;
    if (isOneOf((*this)[KEY_ACTIVATION].asString(), {ALWAYS_ON, ON_DEMAND, DTR_ASSERT, CR})) return true;
    return fail(mustBe(KEY_ACTIVATION, choiceText({ALWAYS_ON, ON_DEMAND, DTR_ASSERT, CR})) + " when in client mode");
}

bool IpPipe::validateTermination() {
    if (!validateString(KEY_TERMINATION, MAX_STRING_LENGTH)) return false;
    const std::string termination = (*this)[KEY_TERMINATION].asString();
    // TIMEOUT also needs an unsigned "timeoutSeconds", and SEQUENCE also needs a string
    // "sequence".
    if (termination == TIMEOUT) return validateUInt(KEY_TIMEOUT_SECONDS);
    if (termination == SEQUENCE) return validateString(KEY_SEQUENCE, MAX_STRING_LENGTH);
    if (termination == ALWAYS_ON) return true;
    // A Bluetooth link has no DTR line to toggle.
    if (termination == DTR_TOGGLE && (*this)[KEY_NAME].asString() != BLUETOOTH_PIPE) return true;
    // For the pipe named "BLUETOOTH2IP", "DTR-TOGGLE" fails with "[termination] must be ALWAYS-ON,
    // TIMEOUT, or SEQUENCE". Any unknown value gets the four-choice message instead.
    if (termination == DTR_TOGGLE) return fail(mustBe(KEY_TERMINATION, choiceText({ALWAYS_ON, TIMEOUT, SEQUENCE})));
    return fail(mustBe(KEY_TERMINATION, choiceText({ALWAYS_ON, DTR_TOGGLE, TIMEOUT, SEQUENCE})));
}

bool IpPipe::validateProtocol() {
    if (!validateString(KEY_PROTOCOL, MAX_STRING_LENGTH)) return false;
    if (isOneOf((*this)[KEY_PROTOCOL].asString(), {UDP, TCP, SSL_TLS})) return true;
    return fail(mustBe(KEY_PROTOCOL, choiceText({UDP, TCP, SSL_TLS})));
}

bool IpPipe::validateBuffers() {
    if (!validateAllSet({KEY_BUFFER_TIMEOUT_MS, KEY_SERIAL_READ_BUF_SIZE}) || !validateUInt(KEY_BUFFER_TIMEOUT_MS) ||
        !validateUInt(KEY_SERIAL_READ_BUF_SIZE)) {
        return false;
    }
    // The limits are inclusive: a timeout of 0 to 1000 and a read size of 1 to 65536. A read size
    // of 0 or 65537 is refused.
    if ((*this)[KEY_BUFFER_TIMEOUT_MS].asUInt() > MAX_BUFFER_TIMEOUT_MS) {
        return fail(std::string("[") + KEY_BUFFER_TIMEOUT_MS + "] must be in range: 0-1000");
    }
    const unsigned size = (*this)[KEY_SERIAL_READ_BUF_SIZE].asUInt();
    if (size == 0 || size > MAX_SERIAL_READ_BUF_SIZE) {
        return fail(std::string("[") + KEY_SERIAL_READ_BUF_SIZE + "] must be in range: 1-65536");
    }
    return true;
}

bool IpPipe::doValidate() {
    if (!validateString(KEY_NAME, MAX_STRING_LENGTH) || !validateString(KEY_DESCRIPTION, MAX_STRING_LENGTH) ||
        !validateBool(KEY_ENABLED) || !validateString(KEY_SOURCE, MAX_STRING_LENGTH)) {
        return false;
    }
    if (!validateMode() || !validateActivation() || !validateTermination() || !validateProtocol()) return false;
    if (!validateAllSet({KEY_SECONDARY_IP, KEY_SECONDARY_PORT, KEY_SEQUENCE, KEY_TIMEOUT_SECONDS})) return false;
    // A pipe below version 2 passes without buffer checks. Its buffer fields are filled in when
    // toCurrentVersion rewrites it.
    if (getVersion() < SUPPORTED_VERSION) return true;
    return validateBuffers();
}

IpPipesController::IpPipesController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

IpPipesController::~IpPipesController() = default;

bool IpPipesController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // The migration is given this controller's names and model, the current version 2, and
    // toCurrentVersion as the rewrite for version 1 pipes. migrateRules does the rest.
    AutoPtr<NRV::API::Model> model(createModel());
    RuleMigration migration;
    migration.tag = "[IPPIPECONTROLLER]";
    migration.controllerName = getName();
    migration.modelName = getModelName();
    migration.model = model.get();
    migration.currentVersion = SUPPORTED_VERSION;
    migration.rewriteVersion1 = &IpPipe::toCurrentVersion;
    return migrateRules(migration, destination, delta);
}

}  // namespace GWX
}  // namespace NRV
