#include "Util/UdpSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t HOST_NAME_SIZE = 256;
constexpr suseconds_t RECEIVE_TIMEOUT_MICROS = 100000;
// The most datagrams one sendmmsg call takes (the kernel's UIO_MAXIOV).
constexpr std::size_t SEND_BATCH_LIMIT = 1024;

// A failing option does not stop the bind: the socket still works, only
// less conveniently, so the reason goes to standard error and we go on.
void setOption(int descriptor, int name, const void* value, socklen_t size) {
    if (setsockopt(descriptor, SOL_SOCKET, name, value, size) != 0) std::perror("Error");
}

}  // namespace

UdpSocket::~UdpSocket() { closeDescriptor(); }

bool UdpSocket::bind(uint16_t port, bool anyAddress, const std::string& address) {
    std::lock_guard<std::mutex> state(m_stateMutex);
    char hostName[HOST_NAME_SIZE];
    int hostResult = gethostname(hostName, sizeof hostName);
    if (hostResult != 0) {
        m_error = Error{"Unable to read host name", hostResult};
        return false;
    }
    closeDescriptor();
    // A socket that cannot be created leaves the last error as it was: the
    // owners that report this case say "Unable to create socket" themselves.
    m_descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) return false;

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (anyAddress) {
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        m_error = Error{"Unable to bind socket", 0};
        return false;
    }

    // No address or port reuse: with it a second server on the same ports
    // starts without error and the kernel splits the datagrams between the
    // two. A port in use must refuse the bind instead.
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // The system's reason (a port in use, an address the host lacks)
        // goes into the start-up failure the caller reports.
        m_error = Error{"Unable to bind socket", errno};
        return false;
    }

    timeval timeout{};
    timeout.tv_sec = 0;
    timeout.tv_usec = RECEIVE_TIMEOUT_MICROS;
    setOption(m_descriptor, SO_RCVTIMEO, &timeout, sizeof timeout);

    m_bound = true;
    return true;
}

ssize_t UdpSocket::receive(sockaddr_in& from, void* buffer, std::size_t size) {
    std::lock_guard<std::mutex> receiving(m_receiveMutex);
    const int descriptor = this->descriptor();
    ssize_t length;
    do {
        socklen_t fromSize = sizeof from;
        length = recvfrom(descriptor, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        // A reset reported for an earlier send says nothing about this
        // receive, so it is simply tried again.
    } while (length < 0 && errno == ECONNRESET);
    if (length < 0) setError("Unable to receive datagram", errno);
    return length;
}

bool UdpSocket::sendTo(const sockaddr_in& to, const void* data, std::size_t count) {
    std::lock_guard<std::mutex> sending(m_sendMutex);
    ssize_t sent = sendto(descriptor(), data, count, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent >= 0 && static_cast<std::size_t>(sent) == count) return true;
    setError("Unable to transmit datagram", sent < 0 ? errno : 0);
    return false;
}

std::size_t UdpSocket::sendEachTo(const sockaddr_in& to, const std::vector<Gathered>& datagrams) {
    std::lock_guard<std::mutex> sending(m_sendMutex);
    const int descriptor = this->descriptor();
    std::vector<mmsghdr> headers(std::min(datagrams.size(), SEND_BATCH_LIMIT));
    std::size_t failed = 0;
    std::size_t next = 0;
    while (next < datagrams.size()) {
        const std::size_t count = std::min(datagrams.size() - next, headers.size());
        for (std::size_t index = 0; index < count; ++index) {
            msghdr& header = headers[index].msg_hdr;
            header = msghdr{};
            header.msg_name = const_cast<sockaddr_in*>(&to);
            header.msg_namelen = sizeof to;
            header.msg_iov = const_cast<iovec*>(datagrams[next + index].parts);
            header.msg_iovlen = datagrams[next + index].count;
        }
        const int sent = sendmmsg(descriptor, headers.data(), static_cast<unsigned>(count), 0);
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            // The first datagram of the call could not go: it is dropped.
            setError("Unable to transmit datagram", sent < 0 ? errno : 0);
            ++failed;
            ++next;
        }
    }
    return failed;
}

std::size_t UdpSocket::setReceiveBufferSize(std::size_t bytes) {
    const int descriptor = this->descriptor();
    if (descriptor < 0) return 0;
    const int asked = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX / 2));
    // The forced size passes the system limit (net.core.rmem_max) but needs
    // the privilege to; the ordinary one is capped at that limit.
    if (setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0)
        setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    int granted = 0;
    socklen_t size = sizeof granted;
    if (getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &granted, &size) != 0 || granted < 0) return 0;
    // The kernel reports twice the size asked for: half is its bookkeeping.
    return static_cast<std::size_t>(granted) / 2;
}

void UdpSocket::close() {
    std::lock_guard<std::mutex> state(m_stateMutex);
    closeDescriptor();
}

bool UdpSocket::isBound() const {
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_bound;
}

int UdpSocket::descriptor() const {
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_descriptor;
}

uint16_t UdpSocket::localPort() const {
    std::lock_guard<std::mutex> state(m_stateMutex);
    if (!m_bound) return 0;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

UdpSocket::Error UdpSocket::lastError() const {
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_error;
}

void UdpSocket::setError(const char* text, int number) {
    std::lock_guard<std::mutex> state(m_stateMutex);
    m_error = Error{text, number};
}

void UdpSocket::closeDescriptor() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
    m_bound = false;
}
