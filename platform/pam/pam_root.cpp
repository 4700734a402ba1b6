// Preloaded into apiserver in a private root (scripts/api-env): every PAM
// transaction reads the services of the root's own /etc/pam.d, never this
// machine's. The folder is looked up at each start, so a process that moves
// to another root (a test) follows it. Without a root, or when the root has
// no service folder (Linux-PAM would then fall back to the machine's
// /etc/pam.conf), the start fails.
#include <sys/stat.h>

#include <security/pam_appl.h>

#include <string>

#include "nrv/Paths.h"

extern "C" __attribute__((visibility("default"))) int pam_start(const char* service, const char* user,
                                                                const struct pam_conv* conversation,
                                                                pam_handle_t** handle) {
    const std::string folder = NRV::Paths::map("/etc/pam.d");
    struct stat info;
    if (NRV::Paths::root().empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *handle = nullptr;
        return PAM_SYSTEM_ERR;
    }
    return pam_start_confdir(service, user, conversation, folder.c_str(), handle);
}
