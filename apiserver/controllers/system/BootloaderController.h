#pragma once
// Entry point "bootloader": the boot loader's password lock and its serial
// debug console. GET reports them; the device commands change them through
// the operations below. Everything is read from and written through the
// board's tools at the time of the call.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class BootloaderController : public Controller {
public:
    BootloaderController();
    ~BootloaderController() override;

    // Each operation answers true, or false with a text for the client in
    // `error` and its HTTP code in `code`.
    // Checks `password` (length, symbols, the PAM password rules) and makes
    // it the boot loader's password.
    bool enableAuthentication(const std::string& password, std::string& error, uint32_t& code);
    bool disableAuthentication(std::string& error, uint32_t& code);
    // True silences the boot loader's console output.
    bool setSilentConsole(bool silent, std::string& error, uint32_t& code);
    // True lets the debug console stop the automatic boot.
    bool setConsoleAccess(bool allow, std::string& error, uint32_t& code);

    bool doGet(const std::string& path, const Json::Value& request) override;

    // Asks the board whether its boot loader takes a password (every call).
    static bool probeAuthenticationSupport();

protected:
    // The board's answer to probeAuthenticationSupport, asked once per
    // process, on first use.
    virtual bool isAuthenticationSupported();
    // The partner edition keeps the console closed unless it is opened.
    virtual bool isPartnerEdition();

    // A boot variable; true when it is set to a non-empty value.
    bool readBootVariable(const std::string& name, std::string& value);
    // Sets a boot variable (removes it for the empty value) and reads it
    // back: a write the tool accepted but did not keep is a failure.
    bool writeBootVariable(const std::string& name, const std::string& value);
    bool applySilentMode(bool silent);
    bool applyConsoleAccess(bool allow);
    bool isSilentConsole();
    bool isConsoleAccessEnabled();
    bool isAuthenticationEnabled();
    bool clearPassword();
    bool storePassword(const std::string& password);
};

}  // namespace GWX
}  // namespace NRV
