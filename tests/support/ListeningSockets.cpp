/*
 * Tells whether a given process owns the sockets on a port or unix path by matching socket inodes.
 * The kernel's /proc/net tables give the inodes of the sockets on the port or path, and the
 * process's /proc/<pid>/fd links give the inodes it holds. A check passes only when at least one
 * socket matches and every matching one is held by the process, so a socket of another program
 * makes it fail. The connect-based helpers instead test whether a connection is accepted at all.
 */
#include "ListeningSockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace NRV {
namespace Testing {

namespace {

// Value of the st column in /proc/net/tcp and tcp6 rows for a listening socket; UDP rows are not
// filtered by state.
const char* const TCP_LISTEN = "0A";
// The flag /proc/net/unix shows for a socket that accepts connections.
const unsigned long UNIX_ACCEPTS = 0x10000;

// The inodes of the sockets among the process's open files.
std::set<std::string> socketInodes(pid_t pid) {
    // A folder that cannot be opened, as for a process that has exited, gives an empty set, so the
    // callers' checks then fail.
    std::set<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return inodes;
    while (const dirent* entry = ::readdir(directory)) {
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        // Socket links read as "socket:[12345]". readlink adds no terminator, so the returned
        // length builds the string, and links to other kinds of file fail the prefix check.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(length));
        const std::string prefix = "socket:[";
        if (text.compare(0, prefix.size(), prefix) == 0 && text.back() == ']')
            inodes.insert(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    }
    ::closedir(directory);
    return inodes;
}

// Adds the inodes of the table's sockets on `port` (in state `state` when
// it is not empty). Rows: "sl local_address rem_address st ... inode".
void addInodesOnPort(const std::string& table, int port, const std::string& state, std::set<std::string>& inodes) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, socketState, queues, timer, retransmits, uid, timeout, inode;
        // Rows with fewer than ten fields are skipped.
        if (!(fields >> slot >> local >> remote >> socketState >> queues >> timer >> retransmits >> uid >> timeout >>
              inode))
            continue;
        const std::size_t colon = local.rfind(':');
        // The port is the hex after the last colon of local_address, so "00000000:1F90" gives
        // 8080. rfind also finds it in the IPv6 tables' longer addresses.
        if (colon == std::string::npos || std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        if (!state.empty() && socketState != state) continue;
        inodes.insert(inode);
    }
}

// One blocking connect on a fresh stream socket, which is then closed; failing to make the socket
// counts as not accepting.
bool connects(int family, const sockaddr* address, socklen_t length) {
    const int descriptor = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    const bool connected = ::connect(descriptor, address, length) == 0;
    ::close(descriptor);
    return connected;
}

}  // namespace

// Both the IPv4 and IPv6 tables are read for the transport, and each socket found in them must
// belong to pid.
bool holdsPort(pid_t pid, int port, Transport transport) {
    std::set<std::string> onPort;
    if (transport == Transport::TCP) {
        addInodesOnPort("/proc/net/tcp", port, TCP_LISTEN, onPort);
        addInodesOnPort("/proc/net/tcp6", port, TCP_LISTEN, onPort);
    } else {
        addInodesOnPort("/proc/net/udp", port, "", onPort);
        addInodesOnPort("/proc/net/udp6", port, "", onPort);
    }
    // No socket on the port fails as well, so a pass also means that something listens or is bound
    // there. A pid of 0 or less fails.
    if (onPort.empty() || pid <= 0) return false;
    const std::set<std::string> held = socketInodes(pid);
    for (const std::string& inode : onPort)
        if (held.count(inode) == 0) return false;
    return true;
}

bool listensAt(pid_t pid, const std::string& path) {
    if (pid <= 0) return false;
    // Rows: "Num RefCount Protocol Flags Type St Inode Path".
    std::ifstream file("/proc/net/unix");
    std::string line;
    std::getline(file, line);
    std::set<std::string> listening;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, boundPath;
        // Rows without a bound path have only seven fields and fail this read, so they are
        // skipped.
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> boundPath)) continue;
        if (boundPath == path && (std::strtoul(flags.c_str(), nullptr, 16) & UNIX_ACCEPTS) != 0)
            listening.insert(inode);
    }
    // As with holdsPort, the path needs at least one accepting socket, and each one must be held
    // by pid.
    if (listening.empty()) return false;
    const std::set<std::string> held = socketInodes(pid);
    for (const std::string& inode : listening)
        if (held.count(inode) == 0) return false;
    return true;
}

bool acceptsOnPort(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return connects(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool acceptsAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminator; a longer one returns false
    // rather than being cut.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace Testing
}  // namespace NRV
