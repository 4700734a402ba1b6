#pragma once
// The two packet-forwarder ports as the receive loops bind them.
#include <cstdint>

class UdpSocket;

uint16_t configuredUpstreamPort();
uint16_t configuredDownstreamPort();

// Binds the socket to the port on the packet-forwarder bind address; throws
// the server's Exception, with `failureText` and the socket's error, when it
// cannot.
void bindForwarderSocket(UdpSocket& socket, uint16_t port, const char* failureText);
