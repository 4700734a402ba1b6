// The do-nothing bodies of the audit hooks.
#include "core/ChangeNotifier.h"
#include "core/CommandNotifier.h"

namespace NRV {
namespace GWX {

// Notifiers builds a plain ChangeNotifier on every platform except TVK, so on those platforms
// these empty bodies drop every addition, removal and edit.
void ChangeNotifier::notifyAdded(const std::string&, const ConfigChange&) {}
void ChangeNotifier::notifyRemoved(const std::string&, const ConfigChange&, const Json::Value&, const Json::Value&) {}
void ChangeNotifier::notifyEdited(const std::string&, const ConfigChange&, const Json::Value&, const Json::Value&) {}

}  // namespace GWX
}  // namespace NRV

// In the same way, the plain CommandNotifier built for every platform except TVK drops each
// session, account, upload, certificate and firmware event.
void CommandNotifier::notifyCommissioned(const Session&) {}
void CommandNotifier::notifyRestart(const Session&) {}
void CommandNotifier::notifyLoginSuccess(const Session&) {}
void CommandNotifier::notifyLoginFailure(const Session&) {}
void CommandNotifier::notifyLogout(const Session&) {}
// Events without a session carry only a text, and this body ignores it as well.
void CommandNotifier::notifySessionExpired(const std::string&) {}
void CommandNotifier::notifyUserBanned(const std::string&) {}
void CommandNotifier::notifyPasswordChanged(const Session&, const std::string&) {}
void CommandNotifier::notifyAccountDisabled(const Session&, const std::string&) {}
void CommandNotifier::notifyAccountEnabled(const Session&, const std::string&) {}
void CommandNotifier::notifyConfigUploadStarted(const Session&) {}
void CommandNotifier::notifyConfigUploadFailed() {}
void CommandNotifier::notifyConfigUploadSucceeded() {}
void CommandNotifier::notifyConfigDownloadStarted(const Session&) {}
void CommandNotifier::notifyConfigDownloadSucceeded() {}
void CommandNotifier::notifyConfigDownloadFailed() {}
void CommandNotifier::notifyCertificateUploadStarted(const Session&) {}
void CommandNotifier::notifyCertificateUploadSucceeded(const std::string&) {}
void CommandNotifier::notifyCertificateUploadFailed(const std::string&) {}
void CommandNotifier::notifyCertificateGenerateStarted(const Session&) {}
void CommandNotifier::notifyCertificateGenerateSucceeded() {}
void CommandNotifier::notifyCertificateGenerateFailed() {}
void CommandNotifier::notifyFirmwareUpgradeStarted(const Session&) {}
void CommandNotifier::notifyFirmwareUpgradeFailed(const std::string&) {}
void CommandNotifier::notifyFirmwareInvalid() {}
