#pragma once
// The device command controller (entry point "command", no model). A POST of
// command/<word>[/<argument>] runs the command of that word; a GET of command
// lists the words a client may offer, and a GET of command/<word> answers the
// few commands that have a read side. PUT and DELETE are refused.
//
// Every known word has a row in the command tables; the listings name the
// words clients build their menus from.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/ApplyRules.h"
#include "core/GatewayController.h"
#include "session/Response.h"

namespace NRV {
namespace GWX {

class CommandController : public Controller {
public:
    // Runs one command: (data, request parameters, rest of the path).
    typedef void (CommandController::*PostHandler)(const Json::Value& data, const Json::Value& request,
                                                    const std::string& argument);
    // Answers the read side of a command into `result`: (result, argument).
    typedef void (CommandController::*GetHandler)(Json::Value& result, const std::string& argument);
    typedef std::map<std::string, PostHandler> CommandTable;
    typedef std::map<std::string, GetHandler> CommandList;

    CommandController();
    ~CommandController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The path the role files are asked about: the two cellular pass-through
    // aliases are granted or refused as command/radio/cmd.
    static std::string normalizePermissionPath(const std::string& path);

    const CommandTable& getCommandTable() const { return m_commands; }
    const CommandList& getCommandList() const { return m_commandList; }
    const CommandTable& getRadioCommandTable() const { return m_radioCommands; }
    const CommandList& getRadioCommandList() const { return m_radioCommandList; }

    // The services that the changes since the last save ask to restart, as
    // the named controllers' apply rules walk them ("_system": only a reboot
    // applies them). Reads the saved file and diffs it against memory.
    ApplyRules::ServiceList pendingServices(const std::vector<std::string>& controllerNames);

    // ---- Service helpers of the command families -------------------------------
    // The free bytes of the file system holding a board path; false (with
    // the error logged, `bytes` untouched) when it cannot be read.
    static bool getFreeSpace(const std::string& path, uint64_t& bytes);
    // Starts or stops the LoRa network server through its init script, in
    // the background; nothing on a board without it.
    static void setNetworkServerRunning(bool start);
    // The same for Node-RED, on a device with the "nodeRed" capability.
    static void setNodeRedRunning(bool start);

protected:
    bool isPermitted(uint8_t operation, const NRV::API::UserRole& role, const std::string& path,
                     const Json::Value& request) override;

private:
    void fillCommandTable();
    void fillCommandList();
    void fillRadioCommandTable();
    void fillRadioCommandList();

    // "Unknown command" for a word that has no runnable handler.
    void answerUnknownCommand(const std::string& word);

    // ---- Read sides --------------------------------------------------------
    // Tells the client to send the command as an upload.
    void getUploadType(Json::Value& result, const std::string& argument);
    // The radio sub-command's read side, or the list of radio words.
    void getRadio(Json::Value& result, const std::string& argument);

    // ---- Configuration commands ------------------------------------------------
    void saveConfiguration(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void saveAndRestart(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void restartSystem(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void revertSystem(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void legacySync(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // ---- Applying saved changes ------------------------------------------------
    void saveAndApply(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void applyFinished(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // ---- Small device actions --------------------------------------------------
    void updateDynamicDns(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void resetWifi(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void resetBluetooth(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void restoreDefaults(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void restoreFactoryDefaults(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setLogLevelWarning(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setLogLevelInfo(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setLogLevelDebug(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setLogLevelTrace(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // ---- Configuration transfer and OEM defaults --------------------------------
    void uploadConfiguration(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void downloadConfiguration(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void checkDatabaseVersion(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void saveOemDefaults(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void cleanOemDefaults(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // ---- Passwords ---------------------------------------------------------------
    void changePassword(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void changePasswordUnattended(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void syncPasswords(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // Writes the configuration database to its file, with the watchdog held
    // off while it runs; false when the file could not be written.
    bool persistDatabase();
    // Rewrites the legacy key=value files and lets every model write its
    // legacy configuration; false when a model reported failure.
    bool syncLegacyConfigs();
    // persistDatabase, answering 500 when it failed.
    bool persistOrFail();
    void scheduleReboot();

    // ---- Radio commands: AT, SIM, MDN, radio firmware, class 3 APN ---------------
    // (RadioCommands.cpp, RadioFirmwareCommands.cpp, Class3ApnCommands.cpp)
    // command/radio/<word>[/<argument>]: the row of the radio command table.
    void runRadioCommand(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // One AT command (data "at", optional "timeout" in ms) through `cellcmd`.
    void sendRadioAtCommand(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void unlockSimCard(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void checkSimStatus(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setRadioMdn(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void getSupportedCellularModes(Json::Value& result, const std::string& argument);

    // Radio firmware: the direct flash of an upload with its MD5, and the
    // checked job (announce, check, start, cancel) run by the radio interface.
    void flashRadioFirmware(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void radioFirmwarePreUpgrade(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void radioFirmwareCheck(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void radioFirmwareUpgrade(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void radioFirmwareUpgradeCancel(const Json::Value& data, const Json::Value& request,
                                    const std::string& argument);

    // Class 3 APN of radios on the Verizon network.
    void resetClass3Apn(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // Forces the class 3 APN to data "newApn"; answers through this command's response.
    void forceClass3Apn(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // ---- Services, remote management, boot loader, sensor-vendor console ---------
    // (ServiceCommands.cpp, RemoteManagementCommands.cpp, VendorConsoleCommands.cpp)
public:
    // Where the local Node-RED listens on 127.0.0.1 (1881).
    static void setNodeRedPort(unsigned port);
    // How long "reset_modem" waits for the radio before it answers (20 s).
    static void setModemResetWaitSeconds(unsigned seconds);
    // The sensor vendor's token check (its HTTPS endpoint by default) and
    // the CA bundle (board path) its server is verified with; empty: curl's
    // own trust store.
    static void setVendorConsoleUrl(const std::string& url);
    static void setVendorConsoleCaBundle(const std::string& boardPath);
    // The PPP init script's shell line for `action` with the link settings
    // `ppp` (only "enabled" and "keepAlive"."enabled" are passed on).
    static std::string pppCommandLine(const Json::Value& ppp, const std::string& action);
    // The process id a pid file's text names: decimal digits around which
    // only white space may stand, above 0. False for anything else.
    static bool parsePidText(const std::string& text, int& pid);

private:
    void restartNodeRed(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void checkNodeRedStatus(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void startPpp(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void stopPpp(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void togglePpp(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void resetModem(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void disableWans(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void disableUserFirewallRules(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void allowCustomApps(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // The PPP init script's line for `action` with the stored link settings.
    std::string buildPppCommand(const std::string& action);

    void enableCallHome(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void disableCallHome(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setCallHome(bool on);
    void checkInToFleetora(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void checkInToFleetoraBySms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // Signals the device-management client to check in; answers through
    // this command's response and hands back the SMS reply text.
    std::string checkIn();
    void lockBootloader(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setBootloaderConsole(const Json::Value& data, const Json::Value& request, const std::string& argument);

    void setupPellmarConsole(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // ---- Pings and SMS actions ----------------------------------------------------
    // (PingCommands.cpp, SmsActionCommands.cpp; the output and interface
    // names in PingOutput.h)
    void pingHost(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void startContinuousPing(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void stopContinuousPing(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // Runs the ping program and waits for it: the parsed output, with
    // "interface" when one was named, or {"error"} when it printed nothing.
    Json::Value runPing(const std::string& address, const std::string& interfaceName, unsigned size, unsigned count,
                        unsigned timeoutSeconds, bool doNotFragment);

    void sendSmsFromBody(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void restartThroughSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void restartNetworkServerThroughSms(const Json::Value& data, const Json::Value& request,
                                        const std::string& argument);
    void setCellularThroughSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void setRemoteManagementThroughSms(const Json::Value& data, const Json::Value& request,
                                       const std::string& argument);
    void pingThroughSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // Whether an SMS ping may go out through the interface word
    // (filterInterfaceName form): the Wi-Fi switches, else the WAN list.
    bool interfaceIsAvailable(const std::string& interfaceWord);

    // ---- SMS status replies -------------------------------------------------------
    // (SmsCellularReplies.cpp, SmsNetworkReplies.cpp)
    // Each takes no argument: with "args" in the body it sends nothing.
    void sendApnSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void sendRadioStatusSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void sendCellularStatusSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void sendGeopositionSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // The Wi-Fi reply sends one SMS per enabled side, the Ethernet reply one
    // per available port.
    void sendWifiStatusSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void sendEthernetStatusSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void sendWanIpsSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void sendWanStatusSms(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void sendSerialStatusSms(const Json::Value& data, const Json::Value& request, const std::string& argument);

    // ---- Replies to SMS commands ---------------------------------------------------
    // The reply step of every SMS command: a copy of the body whose "message"
    // is the lines and the time stamp, posted to the SMS outbox as admin.
    void sendSmsReply(const Json::Value& data, const Json::Value& request, const std::vector<std::string>& lines);
    // Posts `message` (addressed by its "recipients") to the SMS outbox as admin.
    void postToSmsOutbox(const Json::Value& message, const Json::Value& request);

    // ---- Uploads, LoRa files, branding, firmware and custom apps -------------
    // (UploadCommands.cpp, LoraFileCommands.cpp, BrandingCommands.cpp,
    // FirmwareCommands.cpp, CustomAppCommands.cpp)
public:
    // How long an upload callback waits before it looks at the stored file
    // (5 s by default, as the web interface expects).
    static void setUploadPauseSeconds(unsigned seconds);
    static unsigned getUploadPauseSeconds();

private:
    // Upload command frame: takes the first stored upload of `data` and
    // makes the callback's answer this command's answer. Answers 400
    // `missingText` without "files", 500 `uploadErrorText` when no stored file
    // was handled. "type" becomes "upload" once the files are there, and also
    // on a missing-file answer when `typeWhenMissing`.
    enum UploadOutcome { UPLOAD_MISSING, UPLOAD_NOT_HANDLED, UPLOAD_HANDLED };
    typedef std::function<NRV::API::Response(const std::string& fileName, const std::string& storedPath,
                                             const Json::Value& context)>
        UploadCallback;
    UploadOutcome runUpload(const Json::Value& data, const Json::Value& context, const char* missingText,
                   const char* uploadErrorText, bool typeWhenMissing, const UploadCallback& callback);

    void uploadLoraFotaFile(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void uploadLoraMulticast(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void uploadGroup(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void downloadGroups(const Json::Value& data, const Json::Value& request, const std::string& argument);

    void uploadLogo(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void uploadIcon(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void uploadImage(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void removeLogo(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void removeIcon(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void removeImage(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void uploadPicture(const std::string& kind, const Json::Value& data, const Json::Value& request);
    void removePicture(const std::string& kind);

    void firmwarePreUpgrade(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void firmwareCheck(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void firmwareUpgrade(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // The announcement of a firmware package (the system's or the radio's):
    // the board's pre-upgrade tool and the free-space test, then the
    // services stopped. `notify`: failures go to the command notifier.
    void preUpgradeFirmware(const Json::Value& data, bool notify);
    // Node-RED (when the device has it) and the network server, stopped
    // around an upgrade and started again after it.
    void stopServices();
    void startServices();

    void appPreUpload(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void appUpload(const Json::Value& data, const Json::Value& request, const std::string& argument);
    void appInstall(const Json::Value& data, const Json::Value& request, const std::string& argument);
    // The saved configuration; an empty document when the file cannot be read.
    Json::Value loadSavedConfiguration();
    // The apply rules, read from their file on first use only.
    const Json::Value& getApplyRules();
    ApplyRules::ServiceList collectServicesToRestart(const std::vector<std::string>& controllerNames,
                                                     const Json::Value& current, const Json::Value& changes,
                                                     const Json::Value& rules);
    void notifySaveApply();
    // Starts the board's apply script for the services in the background and
    // holds off remote changes until it reports back.
    void applyChanges(const ApplyRules::ServiceList& services);
    static void blockWriteMethods(bool block);

    CommandTable m_commands;
    CommandList m_commandList;
    CommandTable m_radioCommands;
    CommandList m_radioCommandList;
    std::unique_ptr<Json::Value> m_applyRules;
};

}  // namespace GWX
}  // namespace NRV
