/*
 * Reads and changes the boot loader's password lock and its debug console by running the board's
 * command-line tools on each call. Only whether the board supports a password is kept between
 * calls. Boot variables go through a write-then-verify pair: writeBootVariable runs setenv, then
 * readBootVariable parses printenv output to confirm the change. The public set, enable and
 * disable operations wrap the apply, store and clear helpers, and turn a false result into a
 * client message and code 400 through fail. doGet gathers the four states into one object and
 * returns the node the request path selects.
 */
#include "controllers/system/BootloaderController.h"

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/JsonPath.h"
#include "core/Notifiers.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "bootloader";
const char* const KEY_LOCK = "lock";
const char* const KEY_SUPPORTED = "supported";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_CONSOLE = "console";
const char* const KEY_SILENT = "silent";
const char* const KEY_ACCESS = "access";

const char* const PASSWORD_TOOL = "nrv-ubpasswd";
const char* const ENVIRONMENT_TOOL = "u-boot";
const char* const PASSWORD_CHECK_TOOL = "change-uboot-password";

const char* const VARIABLE_SILENT = "silent";
const char* const VARIABLE_BOOT_DELAY = "bootdelay";
const char* const SILENT_ON = "1";
// The boot delay that lets the debug console stop the boot on the partner
// edition, and the one that keeps it from doing so on the others.
const char* const PARTNER_ACCESS_DELAY = "0";
const char* const NO_ACCESS_DELAY = "-2";

const std::size_t MIN_PASSWORD_LENGTH = 6;
const std::size_t MAX_PASSWORD_LENGTH = 24;

const char* const NOT_SUPPORTED = "Bootloader authentication is not supported.";
const char* const ENABLE_FAILED = "Failed to enable bootloader authentication.";
const char* const DISABLE_FAILED = "Failed to disable bootloader authentication.";
const char* const BAD_LENGTH =
    "Invalid Bootloader Password. Bootloader Password must be between 6 and 24 characters long.";
const char* const ILLEGAL_SYMBOL = "Illegal symbol in the Bootloader Password.";

const uint32_t CODE_BAD_REQUEST = 400;

// Sets the client text and the fixed 400 code and returns false, so a caller can end with "return
// fail(...)" in one step.
bool fail(std::string& error, uint32_t& code, const std::string& text) {
    error = text;
    code = CODE_BAD_REQUEST;
    return false;
}

// A single quote or a blank is refused by the board's tool; control
// characters would break the boot loader's environment.
bool hasIllegalSymbol(const std::string& password) {
    // Any byte below 0x20 or equal to 0x7f is refused, so a tab, newline or DEL counts the same as
    // a quote or a blank. Bytes at 0x80 and above pass.
    for (const char c : password) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == ' ' || byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

const char* enabledText(bool enabled) { return enabled ? "enabled" : "disabled"; }

}  // namespace

BootloaderController::BootloaderController() : Controller(Builder(ENTRY_POINT).build()) {}

BootloaderController::~BootloaderController() = default;

// Only exit status 0 of the password tool run with "-f" is taken as support.
bool BootloaderController::probeAuthenticationSupport() { return System::execute(PASSWORD_TOOL, {"-f"}) == 0; }

bool BootloaderController::isAuthenticationSupported() {
    // A function-local static, so the probe runs once per process on the first call, and every
    // later call returns that first answer.
    static const bool supported = probeAuthenticationSupport();
    return supported;
}

bool BootloaderController::isPartnerEdition() { return Notifiers::instance().getPlatform() == Notifiers::TVK; }

// ---- Boot variables ---------------------------------------------------------------

bool BootloaderController::readBootVariable(const std::string& name, std::string& value) {
    // The value is cleared first, so a failed read never hands the caller an earlier value.
    value.clear();
    std::string output;
    if (System::execute(ENVIRONMENT_TOOL, {"printenv", name}, output) != 0) return false;
    // Everything from "name=" up to the next newline, or to the end, is the value. For example,
    // output "bootdelay=3" read for "bootdelay" gives a prefix of 10 characters, start 10, no
    // newline, and the value "3".
    output = Text::trim(output);
    const std::string prefix = name + "=";
    const std::size_t found = output.find(prefix);
    if (found == std::string::npos) return false;
    const std::size_t start = found + prefix.size();
    const std::size_t end = output.find('\n', start);
    value = Text::trim(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // An empty value counts as unset, so "name=" is treated the same as a missing variable.
    return !value.empty();
}

bool BootloaderController::writeBootVariable(const std::string& name, const std::string& value) {
    std::vector<std::string> arguments = {"setenv", name};
    // For the empty value only "setenv name" runs, which the read-back below expects to leave the
    // variable unset.
    if (!value.empty()) arguments.push_back(value);
    if (System::execute(ENVIRONMENT_TOOL, arguments) != 0) {
        NRV_LOG_ERROR("[BOOTL] Failed to write variable [%s]", name.c_str());
        return false;
    }
    std::string stored;
    const bool isSet = readBootVariable(name, stored);
    // A non-empty value must read back exactly, and an empty one must read back as unset. A tool
    // that exits 0 without keeping the change is still a failure.
    if (!value.empty() && (!isSet || stored != value)) {
        NRV_LOG_ERROR("[BOOTL] Variable is not set properly [%s]", name.c_str());
        return false;
    }
    if (value.empty() && isSet) {
        NRV_LOG_ERROR("[BOOTL] Variable is not reset properly [%s]", name.c_str());
        return false;
    }
    return true;
}

// ---- Console ------------------------------------------------------------------

bool BootloaderController::applySilentMode(bool silent) {
    // Silent mode is the variable set to "1". Turning it off removes the variable rather than
    // writing another value.
    if (!writeBootVariable(VARIABLE_SILENT, silent ? SILENT_ON : "")) return false;
    NRV_LOG_WARNING("[BOOTLOADER] Silent console %s", enabledText(silent));
    return true;
}

bool BootloaderController::setSilentConsole(bool silent, std::string& error, uint32_t& code) {
    if (applySilentMode(silent)) return true;
    if (silent) {
        NRV_LOG_WARNING("[BOOTLOADER] Failed to enable silent mode on the debug port.");
        return fail(error, code, "Failed to enable the debug console.");
    }
    NRV_LOG_WARNING("[BOOTLOADER] Failed to disable silent mode on the debug port.");
    return fail(error, code, "Failed to disable the debug console.");
}

bool BootloaderController::applyConsoleAccess(bool allow) {
    std::string delay;
    // The editions are opposite. On the partner edition, access writes PARTNER_ACCESS_DELAY and no
    // access removes the variable. Elsewhere, no access writes NO_ACCESS_DELAY and access removes
    // it.
    if (isPartnerEdition()) delay = allow ? PARTNER_ACCESS_DELAY : "";
    else delay = allow ? "" : NO_ACCESS_DELAY;
    if (!writeBootVariable(VARIABLE_BOOT_DELAY, delay)) return false;
    NRV_LOG_WARNING("[BOOTLOADER] Access console %s", enabledText(allow));
    return true;
}

bool BootloaderController::setConsoleAccess(bool allow, std::string& error, uint32_t& code) {
    if (applyConsoleAccess(allow)) return true;
    if (allow) {
        NRV_LOG_WARNING("[BOOTLOADER] Failed to enable access from the debug port.");
        return fail(error, code, "Failed to enable access from the debug console.");
    }
    NRV_LOG_WARNING("[BOOTLOADER] Failed to disable access from the debug port.");
    return fail(error, code, "Failed to disable access from the debug console.");
}

bool BootloaderController::isConsoleAccessEnabled() {
    std::string delay;
    // An unset variable is read as the edition's default from applyConsoleAccess: closed on the
    // partner edition, open elsewhere. Any set value other than NO_ACCESS_DELAY counts as open.
    if (!readBootVariable(VARIABLE_BOOT_DELAY, delay)) return !isPartnerEdition();
    return delay != NO_ACCESS_DELAY;
}

bool BootloaderController::isSilentConsole() {
    std::string value;
    // Only presence matters, so any non-empty value of the silent variable reports silent, not
    // just "1".
    return readBootVariable(VARIABLE_SILENT, value);
}

// ---- Password -----------------------------------------------------------------

bool BootloaderController::isAuthenticationEnabled() {
    // The short-circuit keeps the "-r" query from running on a board without support. Only exit
    // status 0 of that query counts as enabled.
    return isAuthenticationSupported() && System::execute(PASSWORD_TOOL, {"-r"}) == 0;
}

bool BootloaderController::clearPassword() { return System::execute(PASSWORD_TOOL, {"-c"}) == 0; }

// The password goes to the tool as one argument, never through a shell.
bool BootloaderController::storePassword(const std::string& password) {
    return System::execute(PASSWORD_TOOL, {"-u", password}) == 0;
}

bool BootloaderController::disableAuthentication(std::string& error, uint32_t& code) {
    if (isAuthenticationSupported()) {
        if (clearPassword()) {
            NRV_LOG_WARNING("[BOOTLOADER] Bootloader authentication disabled.");
            return true;
        }
        NRV_LOG_ERROR("[BOOTLOADER] %s", DISABLE_FAILED);
        NRV_LOG_WARNING("[BOOTLOADER] %s", DISABLE_FAILED);
    }
    return fail(error, code, NOT_SUPPORTED);
}

bool BootloaderController::enableAuthentication(const std::string& password, std::string& error, uint32_t& code) {
    // The checks run in order: support, minimum length, maximum length, symbols, then the PAM
    // checker. The first failure decides the message. Length counts bytes, so 6 bytes pass and 25
    // bytes fail with the same BAD_LENGTH text.
    if (!isAuthenticationSupported()) return fail(error, code, NOT_SUPPORTED);
    if (password.size() < MIN_PASSWORD_LENGTH) {
        NRV_LOG_WARNING("[BOOTLOADER] Bootloader password must be at least 6 characters long.");
        return fail(error, code, BAD_LENGTH);
    }
    if (password.size() > MAX_PASSWORD_LENGTH) {
        NRV_LOG_WARNING("[BOOTLOADER] Bootloader password is too long.");
        return fail(error, code, BAD_LENGTH);
    }
    if (hasIllegalSymbol(password)) {
        NRV_LOG_WARNING("[BOOTLOADER] %s", ILLEGAL_SYMBOL);
        return fail(error, code, ILLEGAL_SYMBOL);
    }

    std::string verdict;
    // The password is the checker's only argument and its output is captured. Only exit status 0
    // accepts the password.
    if (System::execute(PASSWORD_CHECK_TOOL, {password}, verdict) != 0) {
        // The checker's first line is its verdict, even an empty one; only a
        // checker that printed nothing at all gave no answer.
        if (verdict.empty()) {
            NRV_LOG_WARNING("[BOOTLOADER] PAM module has return nothing");
            return fail(error, code, "No answer from PAM module");
        }
        // For example, output "too short\nmore" gives the client the text "too short".
        const std::string firstLine = Text::split(verdict, '\n').front();
        NRV_LOG_WARNING("[BOOTLOADER] PAM validate failed: [%s]", NRV::Text::forLog(firstLine).c_str());
        return fail(error, code, firstLine);
    }

    // The board is given the password only after every check above has passed.
    if (storePassword(password)) {
        NRV_LOG_WARNING("[BOOTLOADER] Bootloader authentication enabled.");
        return true;
    }
    NRV_LOG_ERROR("[BOOTLOADER] %s", ENABLE_FAILED);
    // No half-set password may stay behind.
    clearPassword();
    NRV_LOG_WARNING("[BOOTLOADER] %s", ENABLE_FAILED);
    return fail(error, code, ENABLE_FAILED);
}

// ---- GET ----------------------------------------------------------------------

bool BootloaderController::doGet(const std::string& path, const Json::Value&) {
    Json::Value state(Json::objectValue);
    // Each field is read live from the tools when the request comes in. Without support, enabled
    // is false and the "-r" query never runs.
    const bool supported = isAuthenticationSupported();
    state[KEY_LOCK][KEY_SUPPORTED] = supported;
    state[KEY_LOCK][KEY_ENABLED] = supported && isAuthenticationEnabled();
    state[KEY_CONSOLE][KEY_SILENT] = isSilentConsole();
    state[KEY_CONSOLE][KEY_ACCESS] = isConsoleAccessEnabled();

    const std::vector<std::string> elements = NRV::API::splitJsonPath(path);
    Json::Value document(Json::objectValue);
    // The state is placed under the path's first element, or the entry point for an empty path, so
    // the whole request path can be looked up in document.
    document[elements.empty() ? std::string(ENTRY_POINT) : elements.front()] = state;
    const Json::Value* selected = NRV::API::findJsonNode(document, Json::Value::nullSingleton(), path);
    response.setSuccess();
    // A path that selects nothing still succeeds, with a null result.
    response.setResult(selected != nullptr ? *selected : Json::Value());
    return true;
}

}  // namespace GWX
}  // namespace NRV
