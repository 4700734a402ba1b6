/*
 * Declares the two notifiers that turn configuration changes and commands into security events.
 * TvkChangeNotifier keeps three maps from controller name to a plain function pointer, one map
 * each for added, removed and edited changes. Removal and edit handlers share one signature that
 * carries the old and new values, while added handlers receive only the change. TvkCommandNotifier
 * has one override per command or session callback and holds no members of its own.
 */
#pragma once
// The partner edition's audit hooks: every configuration change of the
// controllers they know and every command and session event is posted as a
// security event for the alert daemon. Posting never changes the answer of
// the request that caused it.
#include <map>
#include <string>

#include <json/json.h>

#include "core/ChangeNotifier.h"
#include "core/CommandNotifier.h"

namespace NRV {
namespace GWX {

class TvkChangeNotifier : public ChangeNotifier {
public:
    // Added handlers receive only the change, and the handlers shown read the added value from
    // change.data.
    typedef void (*AddedHandler)(const ConfigChange& change);
    // (change, old value, new value)
    typedef void (*ChangedHandler)(const ConfigChange& change, const Json::Value& oldValue,
                                   const Json::Value& newValue);

    TvkChangeNotifier();
    ~TvkChangeNotifier() override;

    void notifyAdded(const std::string& controllerName, const ConfigChange& change) override;
    void notifyRemoved(const std::string& controllerName, const ConfigChange& change, const Json::Value& oldValue,
                       const Json::Value& newValue) override;
    void notifyEdited(const std::string& controllerName, const ConfigChange& change, const Json::Value& oldValue,
                      const Json::Value& newValue) override;

private:
    // Filled by the constructor, never changed after.
    std::map<std::string, AddedHandler> m_addedHandlers;
    // Removal handlers get the same old and new pair as edits. The handlers shown here read at
    // most the old value.
    std::map<std::string, ChangedHandler> m_removedHandlers;
    std::map<std::string, ChangedHandler> m_editedHandlers;
};

}  // namespace GWX
}  // namespace NRV

// Holds no members of its own, so a single instance can serve every call.
class TvkCommandNotifier : public CommandNotifier {
public:
    ~TvkCommandNotifier() override;

    void notifyCommissioned(const Session& session) override;
    void notifyRestart(const Session& session) override;
    void notifyLoginSuccess(const Session& session) override;
    void notifyLoginFailure(const Session& session) override;
    void notifyLogout(const Session& session) override;
    // These two callbacks have no acting session, only the affected user name.
    void notifySessionExpired(const std::string& userName) override;
    void notifyUserBanned(const std::string& userName) override;
    void notifyPasswordChanged(const Session& session, const std::string& userName) override;
    void notifyAccountDisabled(const Session& session, const std::string& userName) override;
    void notifyAccountEnabled(const Session& session, const std::string& userName) override;
    void notifyConfigUploadStarted(const Session& session) override;
    // Outcome callbacks without a session are posted as system events.
    void notifyConfigUploadFailed() override;
    void notifyConfigUploadSucceeded() override;
    void notifyConfigDownloadStarted(const Session& session) override;
    void notifyConfigDownloadSucceeded() override;
    void notifyConfigDownloadFailed() override;
    void notifyCertificateUploadStarted(const Session& session) override;
    void notifyCertificateUploadSucceeded(const std::string& transport) override;
    void notifyCertificateUploadFailed(const std::string& transport) override;
    void notifyCertificateGenerateStarted(const Session& session) override;
    void notifyCertificateGenerateSucceeded() override;
    void notifyCertificateGenerateFailed() override;
    void notifyFirmwareUpgradeStarted(const Session& session) override;
    void notifyFirmwareUpgradeFailed(const std::string& reason) override;
    void notifyFirmwareInvalid() override;
};
