#pragma once
// The process's UDP sockets, one per role. Each role's owner binds it, runs
// its receive loop and closes it.
class UdpSocket;

UdpSocket& upstreamSocket();     // packet-forwarder PUSH_DATA (udp.upstreamPort)
UdpSocket& downstreamSocket();   // PULL_DATA, TX_ACK, PULL_RESP (udp.downstreamPort)
UdpSocket& appDataUpSocket();    // copies of published events (MQTT thread)
UdpSocket& appDataDownSocket();  // application downlink requests (udp.appPortDown)
