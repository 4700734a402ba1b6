#pragma once
// The maintenance settings: automatic reboot, remote management through the
// maker's device-management service, what the reset button does, what a
// configuration export holds, and calling home. Each is one object
// collection with its own checks; the defaults live in the default layer.
#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// "autoReboot": mode DISABLED, TIME (at hour:minute each day) or TIMER
// (every `hour` hours).
class AutoReboot : public Model {
public:
    // The legacy file of the board's reboot timer and its key.
    static const char* const LEGACY_FILE;
    static const char* const LEGACY_KEY;

    AutoReboot();
    ~AutoReboot() override;

protected:
    bool doValidate() override;
    // Writes "soft-reboot=<hours>" (0 unless the mode is TIMER) into the
    // legacy file, keeping its other keys; answers true whatever happened.
    bool doGenerateLegacyConfigs() override;
};

class RemoteManagement : public Model {
public:
    // Intervals that the statistics use when the stored value is unusable.
    static const unsigned DEFAULT_INTERVAL = 10;
    // The members that are never written to a log line.
    static const char* const SECRET_KEYS[3];

    RemoteManagement();
    ~RemoteManagement() override;

    // The stored interval in seconds; DEFAULT_INTERVAL when it is no
    // unsigned integer (the failed check's text stays in the error).
    unsigned getGpsDataInterval();
    unsigned getQueryServerInterval();

    // A copy of `data` with the secret members masked, for log lines.
    static Json::Value masked(const Json::Value& data);

protected:
    bool doValidate() override;

private:
    unsigned interval(const char* key);
    bool validateSchedule(const Json::Value& schedule);
};

class ResetButton : public Model {
public:
    ResetButton();
    ~ResetButton() override;

protected:
    bool doValidate() override;
};

class SaveAndRestore : public Model {
public:
    SaveAndRestore();
    ~SaveAndRestore() override;

protected:
    bool doValidate() override;
};

class CallHome : public Model {
public:
    CallHome();
    ~CallHome() override;

protected:
    bool doValidate() override;
};

class AutoRebootController : public Controller {
public:
    AutoRebootController();
    ~AutoRebootController() override;

    // A request that sets the hour alone sets the minute to 0 with it.
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

class RemoteManagementController : public Controller {
public:
    RemoteManagementController();
    ~RemoteManagementController() override;

protected:
    // The default migration, with the secrets masked in its log lines.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
};

class ResetButtonController : public Controller {
public:
    ResetButtonController();
    ~ResetButtonController() override;
};

class SaveAndRestoreController : public Controller {
public:
    SaveAndRestoreController();
    ~SaveAndRestoreController() override;
};

class CallHomeController : public Controller {
public:
    CallHomeController();
    ~CallHomeController() override;
};

}  // namespace GWX
}  // namespace NRV
