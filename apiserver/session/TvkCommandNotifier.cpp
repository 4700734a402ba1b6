// The partner edition's command notifier: exactly one security event per
// operation. Logins carry the transport word "web" as their detail.
#include "session/SecurityEventPosting.h"
#include "session/Session.h"
#include "session/TvkNotifiers.h"

using namespace NRV::API;
namespace UserEvent = NRV::UserEvent;
namespace SystemEvent = NRV::SystemEvent;

namespace {

// The detail attached to login success, login failure and logout events.
const char* const TRANSPORT_WEB = "web";

}  // namespace

// The class has no members of its own, so nothing needs tearing down.
TvkCommandNotifier::~TvkCommandNotifier() = default;

// Callbacks that carry a session post a UserEvent naming that session as the actor. Callbacks that
// carry no session post a SystemEvent.
void TvkCommandNotifier::notifyCommissioned(const Session& session) {
    postUserEvent(UserEvent::DEVICE_COMMISSIONED, session);
}
void TvkCommandNotifier::notifyRestart(const Session& session) { postUserEvent(UserEvent::RESTART_REQUESTED, session); }
void TvkCommandNotifier::notifyLoginSuccess(const Session& session) {
    // The detail is the fixed transport word, not anything read from the session.
    postUserEvent(UserEvent::LOGIN_SUCCEEDED, session, TRANSPORT_WEB);
}
void TvkCommandNotifier::notifyLoginFailure(const Session& session) {
    postUserEvent(UserEvent::LOGIN_REFUSED, session, TRANSPORT_WEB);
}
void TvkCommandNotifier::notifyLogout(const Session& session) {
    postUserEvent(UserEvent::LOGOUT, session, TRANSPORT_WEB);
}
// No acting session exists here, so the affected user name is the only detail of the system event.
void TvkCommandNotifier::notifySessionExpired(const std::string& userName) {
    postSystemEvent(SystemEvent::SESSION_EXPIRED, userName);
}
void TvkCommandNotifier::notifyUserBanned(const std::string& userName) {
    postSystemEvent(SystemEvent::USER_BANNED, userName);
}
void TvkCommandNotifier::notifyPasswordChanged(const Session& session, const std::string& userName) {
    // The session is the caller, and `userName` is the account acted on, posted as the detail. The
    // two account callbacks below follow the same pattern.
    postUserEvent(UserEvent::USER_PASSWORD_CHANGED, session, userName);
}
void TvkCommandNotifier::notifyAccountDisabled(const Session& session, const std::string& userName) {
    postUserEvent(UserEvent::USER_DISABLED, session, userName);
}
void TvkCommandNotifier::notifyAccountEnabled(const Session& session, const std::string& userName) {
    postUserEvent(UserEvent::USER_ENABLED, session, userName);
}
void TvkCommandNotifier::notifyConfigUploadStarted(const Session& session) {
    postUserEvent(UserEvent::CONFIG_UPLOAD_REQUESTED, session);
}
// Upload and download outcomes post without any detail.
void TvkCommandNotifier::notifyConfigUploadFailed() { postSystemEvent(SystemEvent::CONFIG_UPLOAD_FAILED); }
void TvkCommandNotifier::notifyConfigUploadSucceeded() { postSystemEvent(SystemEvent::CONFIG_UPLOAD_SUCCEEDED); }
void TvkCommandNotifier::notifyConfigDownloadStarted(const Session& session) {
    postUserEvent(UserEvent::CONFIG_DOWNLOAD_REQUESTED, session);
}
void TvkCommandNotifier::notifyConfigDownloadSucceeded() { postSystemEvent(SystemEvent::CONFIG_DOWNLOAD_SUCCEEDED); }
void TvkCommandNotifier::notifyConfigDownloadFailed() { postSystemEvent(SystemEvent::CONFIG_DOWNLOAD_FAILED); }
void TvkCommandNotifier::notifyCertificateUploadStarted(const Session& session) {
    postUserEvent(UserEvent::CERTIFICATE_UPLOAD_REQUESTED, session);
}
// The transport string becomes the detail of the outcome, while the start event carries the
// session instead.
void TvkCommandNotifier::notifyCertificateUploadSucceeded(const std::string& transport) {
    postSystemEvent(SystemEvent::CERTIFICATE_UPLOAD_SUCCEEDED, transport);
}
void TvkCommandNotifier::notifyCertificateUploadFailed(const std::string& transport) {
    postSystemEvent(SystemEvent::CERTIFICATE_UPLOAD_FAILED, transport);
}
void TvkCommandNotifier::notifyCertificateGenerateStarted(const Session& session) {
    postUserEvent(UserEvent::CERTIFICATE_GENERATION_REQUESTED, session);
}
void TvkCommandNotifier::notifyCertificateGenerateSucceeded() {
    postSystemEvent(SystemEvent::CERTIFICATE_GENERATION_SUCCEEDED);
}
void TvkCommandNotifier::notifyCertificateGenerateFailed() {
    postSystemEvent(SystemEvent::CERTIFICATE_GENERATION_FAILED);
}
void TvkCommandNotifier::notifyFirmwareUpgradeStarted(const Session& session) {
    postUserEvent(UserEvent::FIRMWARE_UPGRADE_STARTED, session);
}
// The reason text is posted as the event detail.
void TvkCommandNotifier::notifyFirmwareUpgradeFailed(const std::string& reason) {
    postSystemEvent(SystemEvent::FIRMWARE_UPGRADE_FAILED, reason);
}
void TvkCommandNotifier::notifyFirmwareInvalid() { postSystemEvent(SystemEvent::FIRMWARE_INVALID); }
