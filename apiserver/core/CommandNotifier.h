#pragma once
// The audit hook of commands and session events (logins, restarts, uploads,
// upgrades). This class does nothing; the partner edition's notifier posts
// each event as a security event.
#include <string>

namespace NRV {
namespace API {
class Session;
}
}  // namespace NRV

class CommandNotifier {
public:
    typedef NRV::API::Session Session;

    virtual ~CommandNotifier() = default;
    // The first-login commissioning created the initial account.
    virtual void notifyCommissioned(const Session& session);
    // A reboot command was accepted.
    virtual void notifyRestart(const Session& session);
    virtual void notifyLoginSuccess(const Session& session);
    // A login or a token was refused.
    virtual void notifyLoginFailure(const Session& session);
    virtual void notifyLogout(const Session& session);
    // The idle monitor ended a session.
    virtual void notifySessionExpired(const std::string& userName);
    virtual void notifyUserBanned(const std::string& userName);
    virtual void notifyPasswordChanged(const Session& session, const std::string& userName);
    // The account lost, or got, a usable password hash.
    virtual void notifyAccountDisabled(const Session& session, const std::string& userName);
    virtual void notifyAccountEnabled(const Session& session, const std::string& userName);
    virtual void notifyConfigUploadStarted(const Session& session);
    virtual void notifyConfigUploadFailed();
    virtual void notifyConfigUploadSucceeded();
    virtual void notifyConfigDownloadStarted(const Session& session);
    virtual void notifyConfigDownloadSucceeded();
    virtual void notifyConfigDownloadFailed();
    virtual void notifyCertificateUploadStarted(const Session& session);
    // `transport` names what the certificate is for ("web").
    virtual void notifyCertificateUploadSucceeded(const std::string& transport);
    virtual void notifyCertificateUploadFailed(const std::string& transport);
    virtual void notifyCertificateGenerateStarted(const Session& session);
    virtual void notifyCertificateGenerateSucceeded();
    virtual void notifyCertificateGenerateFailed();
    virtual void notifyFirmwareUpgradeStarted(const Session& session);
    // `reason` is the message the API answers with.
    virtual void notifyFirmwareUpgradeFailed(const std::string& reason);
    virtual void notifyFirmwareInvalid();
};
