#include "session/PamAas.h"

namespace NRV {
namespace GWX {

// First cut: the interface only; every operation fails until the PAM
// conversation lands.
PamAAS::PamAAS(const std::string& user, bool forceChange)
    : m_user(user), m_stack(STACK_SIZE), m_forceChange(forceChange), m_role(NRV::API::UserRole::none()) {}

PamAAS::~PamAAS() = default;

bool PamAAS::authenticate(const std::string&, bool& done, std::string& message, std::string& messageType) {
    done = true;
    message = "Authentication failed!";
    messageType = "error";
    return false;
}

bool PamAAS::changePassword(const std::string&, bool& done, std::string& message, std::string& messageType) {
    done = true;
    message = "Change password failed!";
    messageType = "error";
    return false;
}

NRV::API::UserRole PamAAS::getRole() const { return m_role; }
bool PamAAS::isRemoteUser() const { return m_remoteUser; }
bool PamAAS::openSession() { return false; }
bool PamAAS::isPasswordChangeAllowed(const std::string&) { return true; }
bool PamAAS::isPasswordTooLong(const std::string&) { return false; }
bool PamAAS::hasForbiddenCharacters(const std::string&) { return false; }
void PamAAS::restart(bool) {}
bool PamAAS::closeSession() { return false; }
int PamAAS::pamConv(int, const struct pam_message**, struct pam_response**, void*) { return PAM_CONV_ERR; }
void PamAAS::conversationMain(PamAAS*) {}

}  // namespace GWX
}  // namespace NRV
