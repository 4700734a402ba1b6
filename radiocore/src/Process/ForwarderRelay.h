#pragma once
// While the redundancy role is not active, both receive loops pass every
// datagram between the local packet forwarder and the primary server, so
// that the primary serves this gateway.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

class UdpSocket;

enum class RelayPort { UPSTREAM, DOWNSTREAM };

void relayDatagram(RelayPort port, UdpSocket& socket, const uint8_t* datagram, std::size_t length,
                   const sockaddr_in& from);
