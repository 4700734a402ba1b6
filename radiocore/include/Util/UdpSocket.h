#pragma once
// One IPv4 UDP socket of the network server.
//
// It binds without address or port reuse, so a port another socket holds is
// refused, and with a 100 ms receive timeout, so a
// receive loop wakes up often enough to see the process stop flag. Receiving
// and sending each have their own mutex: one thread may wait for datagrams
// while others send on the same socket. No operation throws; a failure leaves
// its text and system error number for the caller to log.
#include <netinet/in.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class UdpSocket {
public:
    // The last failure: its text and the system error number (0 for an
    // address text that is no dotted IPv4 address).
    struct Error {
        std::string text;
        int number = 0;
    };

    // The loopback address, where every port of the server listens unless
    // its owner was told to accept traffic from other hosts.
    static constexpr const char* LOOPBACK = "127.0.0.1";

    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens the socket and binds it to `port` (host order; 0 lets the system
    // choose) on every local address when `anyAddress` is set, otherwise on
    // the dotted IPv4 `address`. A descriptor left from an earlier bind is
    // closed first. True on success.
    bool bind(uint16_t port, bool anyAddress, const std::string& address);

    // Waits up to 100 ms for one datagram of at most `size` bytes. Returns its
    // length, or a negative value on timeout or failure.
    ssize_t receive(sockaddr_in& from, void* buffer, std::size_t size);

    // Sends `count` bytes to `to` in one datagram; true when all went out.
    bool sendTo(const sockaddr_in& to, const void* data, std::size_t count);

    // One datagram gathered from `count` pieces of memory.
    struct Gathered {
        const iovec* parts;
        std::size_t count;
    };
    // Sends the datagrams to `to` in their order, as many per system call
    // as the platform takes. One that fails is not sent again and does not
    // hold back the rest. Returns how many failed (the last failure is kept
    // as the error).
    std::size_t sendEachTo(const sockaddr_in& to, const std::vector<Gathered>& datagrams);

    // Asks for a kernel receive buffer of `bytes` (beyond the system's
    // ordinary limit where the process may); returns the size granted, 0
    // when the socket is not open.
    std::size_t setReceiveBufferSize(std::size_t bytes);

    // Closes the descriptor so a later bind or the destructor does not close
    // a number the system may have handed out again.
    void close();

    bool isBound() const;
    int descriptor() const;
    // The port the socket is bound to (host order), 0 when unbound.
    uint16_t localPort() const;
    Error lastError() const;

private:
    void setError(const char* text, int number);
    void closeDescriptor();

    int m_descriptor = -1;
    std::mutex m_receiveMutex;
    std::mutex m_sendMutex;
    // Guards the descriptor and bound flag against a concurrent bind or close
    // and keeps the error text and number a consistent pair.
    mutable std::mutex m_stateMutex;
    Error m_error;
    bool m_bound = false;
};
