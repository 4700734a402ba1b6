// The FastCGI listen socket that the server opens itself (option -s), moved
// onto standard input where the request loop accepts from.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcgiapp.h>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"
#include "session/Application.h"

namespace NRV {
namespace GWX {

namespace {

const int LISTEN_BACKLOG = 128;
const mode_t SOCKET_MODE = 0760;
// The web server runs as this user; its group may use the socket.
const char* const WEB_SERVER_USER = "www";

// "host:port" (or ":port") with a non-zero port names a TCP socket.
bool isTcpAddress(const std::string& path) {
    const std::size_t colon = path.find(':');
    if (colon == std::string::npos) return false;
    uint32_t port = 0;
    return Text::parse(port, path.substr(colon + 1)) && port != 0;
}

}  // namespace

bool Application::openSocket() {
    const std::string socketPath = Paths::map(m_listenPath);
    const int descriptor = FCGX_OpenSocket(socketPath.c_str(), LISTEN_BACKLOG);
    if (descriptor < 0) {
        NRV_LOG_ERROR("[APPLICATION][initialize] Error opensocket(%s)", m_listenPath.c_str());
        return false;
    }
    if (descriptor != 0) {
        if (::dup2(descriptor, 0) < 0) {
            NRV_LOG_ERROR("[APPLICATION][initialize] Error STDIN replace");
            ::close(descriptor);
            return false;
        }
        ::close(descriptor);
    }
    if (isTcpAddress(m_listenPath)) return true;

    if (::chmod(socketPath.c_str(), SOCKET_MODE) != 0) {
        NRV_LOG_WARNING("[APPLICATION][initialize] Warning chmod for socket failed");
    }
    const struct passwd* user = ::getpwnam(WEB_SERVER_USER);
    if (user == nullptr) {
        NRV_LOG_ERROR("[APPLICATION][initialize] System user 'www' isn't found for control socket");
    } else if (::chown(socketPath.c_str(), static_cast<uid_t>(-1), user->pw_gid) != 0) {
        NRV_LOG_ERROR("[APPLICATION][initialize] Cannot change owner of control socket to 'www'");
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
