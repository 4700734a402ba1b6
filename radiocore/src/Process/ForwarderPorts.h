#pragma once
// The two packet-forwarder ports as the receive loops bind them.
#include <cstddef>
#include <cstdint>

class UdpSocket;

uint16_t configuredUpstreamPort();
uint16_t configuredDownstreamPort();

// Binds the socket to the port on the packet-forwarder bind address; throws
// the server's Exception, with `failureText` and the socket's error, when it
// cannot.
void bindForwarderSocket(UdpSocket& socket, uint16_t port, const char* failureText);

// Gives the bound socket a kernel receive buffer of `bytes` (0: the system's
// default), so that a burst waits there rather than being lost; a smaller
// buffer than asked for is logged.
void applyReceiveBufferSize(UdpSocket& socket, std::size_t bytes);
